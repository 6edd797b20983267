import { useCallback, useEffect, useState } from "react";
import {
  discardUnreadableText,
  onSettingsChanged,
  onUnreadableKept,
  readCredentialWarnings,
  readUnreadableTexts,
  type CredentialWarning,
  type StoreName,
  type UnreadableText,
} from "../lib/stores";
import {
  missingTemplatesIn,
  onUserTemplatesStored,
  restoreTemplates,
} from "../session/userTemplates";

const WHAT: Record<StoreName, string> = {
  userTemplates: "Saved templates",
  favorites: "Saved favorite drivers",
  focalDriver: "Saved focal-driver choices",
  settings: "Saved settings",
  onboarding: "Saved onboarding progress",
  lapHistory: "Recorded lap positions",
};

const CREDENTIAL_LABEL: Record<CredentialWarning["name"], string> = {
  aiByoKey: "Anthropic API key",
  aiSharedToken: "relay access token",
};

const START_KEYRING = "Start your desktop keyring (GNOME Keyring or KWallet)";

export function credentialWarningText({ name, kind }: CredentialWarning): string {
  const what = `Your ${CREDENTIAL_LABEL[name]}`;
  return kind === "unprotected"
    ? `${what} is stored unprotected because no keyring is available. ${START_KEYRING} and restart Vantor to move it there.`
    : `${what} could not be saved because no keyring is available; it is kept only until Vantor closes. ${START_KEYRING} and enter it again in Settings.`;
}

function useStoredDataProblems() {
  const read = useCallback(
    () => ({ texts: readUnreadableTexts(), credentials: readCredentialWarnings() }),
    [],
  );
  const [problems, setProblems] = useState(read);
  const reload = useCallback(() => setProblems(read()), [read]);
  useEffect(() => {
    const stops = [
      onUnreadableKept(reload),
      onSettingsChanged(reload),
      onUserTemplatesStored(reload),
    ];
    // Another window may replace, keep or discard the text meanwhile.
    window.addEventListener("storage", reload);
    return () => {
      for (const stop of stops) stop();
      window.removeEventListener("storage", reload);
    };
  }, [reload]);
  return { ...problems, reload };
}

/**
 * Stored data the app cannot use: text that no longer reads (kept as it was, to be
 * copied out, restored where possible, or discarded) and credentials the keyring
 * could not take.
 */
export function StoredDataNotice() {
  const { texts, credentials, reload } = useStoredDataProblems();
  if (texts.length === 0 && credentials.length === 0) return null;
  return (
    <section className="stored-data-notice" aria-label="Stored data that needs attention">
      {texts.map((entry) => (
        <UnreadableTextNotice key={entry.key} entry={entry} onChanged={reload} />
      ))}
      {credentials.map((warning) => (
        <div key={warning.name} className="notice" role="status">
          <span className="notice-icon" aria-hidden="true">
            ⚠
          </span>
          <p className="notice-text">{credentialWarningText(warning)}</p>
        </div>
      ))}
    </section>
  );
}

async function copyText(text: string): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    // Some web views keep the asynchronous clipboard to themselves; the older
    // command still copies a selection made from a click.
    const area = document.createElement("textarea");
    area.value = text;
    area.setAttribute("readonly", "");
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.append(area);
    area.select();
    const copied = document.execCommand("copy");
    area.remove();
    return copied;
  }
}

function UnreadableTextNotice({
  entry,
  onChanged,
}: {
  entry: UnreadableText;
  onChanged: () => void;
}) {
  const [copied, setCopied] = useState<boolean | null>(null);
  const restorable = entry.store === "userTemplates" ? missingTemplatesIn(entry.text).length : 0;

  const copy = () => {
    void copyText(entry.text).then(setCopied);
  };

  const restore = () => {
    // A failed save is reported by the store; the notice stays either way.
    restoreTemplates(entry.text);
    onChanged();
  };

  const discard = () => {
    const sure = window.confirm(
      `Discard this text for good? ${WHAT[entry.store]} in it cannot be recovered afterwards. Copy it first if you may still need it.`,
    );
    if (!sure) return;
    discardUnreadableText(entry);
    onChanged();
  };

  return (
    <div className="notice" role="status">
      <span className="notice-icon" aria-hidden="true">
        ⚠
      </span>
      <div className="notice-body">
        <p className="notice-title">{WHAT[entry.store]} could not be read</p>
        <p className="notice-text">
          They may come from a newer version of Vantor or be damaged. Vantor keeps the text as it
          was; copy it out to keep it safe.
          {restorable > 0 &&
            (restorable === 1
              ? " One template in it still reads on its own and can be restored."
              : ` ${restorable} templates in it still read on their own and can be restored.`)}
        </p>
        <details className="notice-details">
          <summary>Show the text</summary>
          <textarea
            readOnly
            value={entry.text}
            aria-label={`${WHAT[entry.store]} as stored`}
            rows={4}
          />
        </details>
      </div>
      <div className="notice-actions">
        {restorable > 0 && (
          <button type="button" onClick={restore}>
            Restore {restorable === 1 ? "1 template" : `${restorable} templates`}
          </button>
        )}
        <button type="button" onClick={copy}>
          {copied === true ? "Copied" : copied === false ? "Copy failed" : "Copy text"}
        </button>
        <button type="button" onClick={discard}>
          Discard
        </button>
      </div>
    </div>
  );
}
