import { useState } from "react";
import { isDesktopHost } from "../lib/bridge";

export const BROWSER_WARNING_DISMISSED_KEY = "vantor:browser-warning-dismissed";

const FIREFOX =
  "Firefox is missing the Web Speech API (VantorChat voice input) and lags Chromium on streaming. Use Chrome, Edge, or the Vantor desktop app.";
const SAFARI =
  "Safari ships a partial Web Speech API and mishears driver names. Use Chrome, Edge, or the Vantor desktop app.";

/** Why this browser serves the dashboard badly, or null when it serves it well. */
export function browserWarningReason(userAgent: string): string | null {
  if (/firefox/i.test(userAgent)) return FIREFOX;
  // Chrome, Edge and Android browsers all mention Safari after their own name.
  const safari = /^((?!chrome|android).)*safari/i.test(userAgent);
  if (safari && !/Edg\//.test(userAgent)) return SAFARI;
  return null;
}

function wasDismissed(): boolean {
  try {
    return localStorage.getItem(BROWSER_WARNING_DISMISSED_KEY) === "1";
  } catch {
    return false;
  }
}

/** A banner for plain browsers that lack what the dashboard leans on. */
export function BrowserWarning() {
  const [reason, setReason] = useState<string | null>(() =>
    isDesktopHost() || wasDismissed() ? null : browserWarningReason(navigator.userAgent),
  );

  if (reason === null) return null;

  const dismiss = () => {
    try {
      localStorage.setItem(BROWSER_WARNING_DISMISSED_KEY, "1");
    } catch (error) {
      // Hidden for this visit all the same; it returns on the next one.
      console.warn("browser warning: could not remember the dismissal", error);
    }
    setReason(null);
  };

  return (
    <div className="browser-warning" role="status">
      <span aria-hidden="true">⚠</span>
      <span className="browser-warning-text">{reason}</span>
      <button type="button" onClick={dismiss}>
        Dismiss
      </button>
    </div>
  );
}
