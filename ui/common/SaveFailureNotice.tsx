import { useEffect, useState } from "react";
import { onSaveFailed, saveFailureText } from "../lib/stores";

/**
 * Says so whenever something the user changed could not be saved. It stays until
 * dismissed: a lost change is worth more than a moment's attention.
 */
export function SaveFailureNotice() {
  const [message, setMessage] = useState<string | null>(null);

  useEffect(() => onSaveFailed((failure) => setMessage(saveFailureText(failure))), []);

  if (message === null) return null;
  return (
    <div className="save-failure" role="alert">
      <span aria-hidden="true">⚠</span>
      <span className="save-failure-text">
        <strong>{message}</strong>
        <span className="save-failure-detail">What you see is what is still stored.</span>
      </span>
      <button type="button" onClick={() => setMessage(null)}>
        Dismiss
      </button>
    </div>
  );
}
