import { useState, useSyncExternalStore } from "react";
import {
  onSaveFailed,
  readLatestSaveFailure,
  saveFailureText,
  type SaveFailure,
} from "../lib/stores";

/**
 * Says so whenever something the user changed could not be saved. It stays until
 * dismissed: a lost change is worth more than a moment's attention. It reads the
 * latest failure from the store, so one that came before the page finished starting
 * is shown too.
 */
export function SaveFailureNotice() {
  const failure = useSyncExternalStore(onSaveFailed, readLatestSaveFailure);
  const [dismissed, setDismissed] = useState<SaveFailure | null>(null);

  if (failure === null || failure === dismissed) return null;
  return (
    <div className="save-failure" role="alert">
      <span aria-hidden="true">⚠</span>
      <span className="save-failure-text">
        <strong>{saveFailureText(failure)}</strong>
        <span className="save-failure-detail">What you see is what is still stored.</span>
      </span>
      <button type="button" onClick={() => setDismissed(failure)}>
        Dismiss
      </button>
    </div>
  );
}
