import { useEffect, useRef, useState } from "react";
import { isDesktopHost, openExternal } from "../lib/bridge";
import { launchMv, mvStatus, MV_DOWNLOAD_URL, type MvStatus } from "../lib/multiviewer";

type Tone = "grey" | "green" | "amber" | "red";

interface Headline {
  tone: Tone;
  title: string;
  detail?: string;
}

// The process check is "tasklist" on Windows; elsewhere the system's process list.
const DETECTION =
  typeof navigator !== "undefined" && /Windows/i.test(navigator.userAgent)
    ? "detected via tasklist"
    : "detected in the process list";

/**
 * What the status line says. `launched` tells a real launch apart from the first
 * check, which answers "started" for an installed copy that nobody has started.
 */
export function mvHeadline(status: MvStatus | null, launched: boolean): Headline {
  if (status === null) return { tone: "grey", title: "Checking…" };
  switch (status.kind) {
    case "already-running":
      return { tone: "green", title: "MultiViewer is running.", detail: DETECTION };
    case "started":
      return launched
        ? { tone: "green", title: "MultiViewer was just launched.", detail: status.path }
        : {
            tone: "amber",
            title: "MultiViewer is installed but not running.",
            detail: status.path,
          };
    case "not-installed":
      return { tone: "amber", title: "MultiViewer not installed." };
    case "spawn-failed":
      return {
        tone: "red",
        title: "MultiViewer found but launch failed.",
        detail: `⚠ ${status.error}`,
      };
  }
}

/** MultiViewer's state as the desktop host sees it, with a launch button and install link. */
export function MultiViewerSettings() {
  if (!isDesktopHost()) {
    return (
      <p className="settings-notice">
        You’re running Vantor in browser-dev mode. MultiViewer auto-launch only works from the
        desktop app — start MV manually, then refresh.
      </p>
    );
  }
  return <MultiViewerStatus />;
}

function MultiViewerStatus() {
  const [status, setStatus] = useState<MvStatus | null>(null);
  const [launched, setLaunched] = useState(false);
  const [launching, setLaunching] = useState(false);
  const launchingRef = useRef(false);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    void mvStatus().then((s) => {
      // A launch answered meanwhile says more than the first check.
      if (mounted.current && !launchingRef.current) setStatus((old) => old ?? s);
    });
    return () => {
      mounted.current = false;
    };
  }, []);

  const launch = async () => {
    if (launchingRef.current) return;
    launchingRef.current = true;
    setLaunching(true);
    let result: MvStatus;
    try {
      result = await launchMv();
    } catch (error) {
      result = {
        kind: "spawn-failed",
        path: "",
        error: error instanceof Error ? error.message : String(error),
      };
    }
    launchingRef.current = false;
    if (!mounted.current) return;
    setLaunching(false);
    setLaunched(result.kind === "started");
    setStatus(result);
  };

  const headline = mvHeadline(status, launched);
  const installed = status !== null && status.kind !== "not-installed";
  const running = status?.kind === "already-running";

  return (
    <div className="settings-mv">
      <div className="settings-mv-status" role="status">
        <span className={`status-dot status-dot-${headline.tone}`} aria-hidden="true" />
        <div>
          <div className={`settings-mv-title tone-${headline.tone}`}>{headline.title}</div>
          {headline.detail !== undefined && (
            <div className="settings-mv-detail muted">{headline.detail}</div>
          )}
        </div>
      </div>
      <div className="settings-row">
        <button
          type="button"
          className="button-primary"
          disabled={running || launching}
          onClick={() => void launch()}
        >
          {launching ? "Launching…" : running ? "MultiViewer is running" : "Launch MultiViewer"}
        </button>
        <button
          type="button"
          className="button-ghost"
          onClick={() => void openExternal(MV_DOWNLOAD_URL).catch(() => {})}
        >
          {installed ? "Reinstall / update MultiViewer →" : "Download MultiViewer →"}
        </button>
      </div>
      {!installed && (
        <p className="settings-hint muted">
          MultiViewer wasn’t found in any of the standard install locations. Install it (link
          above), then click Launch.
        </p>
      )}
    </div>
  );
}
