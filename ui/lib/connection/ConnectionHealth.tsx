import { useEffect, useRef, useState, useSyncExternalStore, type Ref } from "react";
import {
  formatDiagnosticsForClipboard,
  readDiagnostics,
  subscribeDiagnostics,
} from "../diagnostics";
import { MV_GRAPHQL_URL } from "../mv/client";
import { APP_VERSION, checkMvVersion, type ConnectionState, type ConnectionStatus } from "./health";
import { useMvConnection } from "./useMvConnection";
import { useDismiss } from "../useDismiss";
import { useRaiseWhileOpen } from "./useRaiseWhileOpen";
import "./connection.css";

const MV_ADDRESS = "127.0.0.1:10101";
const COPIED_MS = 1500;

const LOOK: Record<ConnectionStatus, { label: string; tone: string; description: string }> = {
  connecting: {
    label: "Connecting…",
    tone: "grey",
    description: `Reaching MultiViewer at ${MV_ADDRESS}…`,
  },
  connected: {
    label: "MV connected",
    tone: "green",
    description: "MultiViewer is responding to GraphQL pings.",
  },
  degraded: {
    label: "MV degraded",
    tone: "amber",
    description: "Pings are slow or intermittent — data may lag.",
  },
  disconnected: {
    label: "MV offline",
    tone: "red",
    description: "MultiViewer is not responding. Start it, sign in to F1 TV, then click Retry.",
  },
};

function Dot({ status }: { status: ConnectionStatus }) {
  const pulsing = status === "connecting" ? " pulsing" : "";
  return <span className={`mv-dot mv-dot-${LOOK[status].tone}${pulsing}`} aria-hidden="true" />;
}

export function clipboardReport(connection: ConnectionState): string {
  const header = [
    `Vantor ${APP_VERSION}`,
    `MV: ${connection.about?.version ?? "not connected"}`,
    ...(connection.lastError !== null ? [`Last error: ${connection.lastError}`] : []),
  ];
  return [...header, "", formatDiagnosticsForClipboard(readDiagnostics())].join("\n");
}

/** The header pill: connection status at a glance, details on click. */
export function ConnectionHealth() {
  const connection = useMvConnection();
  const [open, setOpen] = useState(false);
  const pillRef = useRef<HTMLButtonElement>(null);
  const panelRef = useRef<HTMLDivElement>(null);
  useRaiseWhileOpen(open);

  useDismiss(open, () => setOpen(false), [pillRef, panelRef]);

  const { status, lastLatencyMs, lastError } = connection;
  const look = LOOK[status];
  let detail = "";
  if (status === "connected" && lastLatencyMs !== null) detail = ` · ${lastLatencyMs}ms`;
  else if (lastError !== null) detail = ` · ${lastError}`;

  return (
    <div className="mv-health">
      <button
        ref={pillRef}
        type="button"
        className="pill-button mv-pill"
        aria-label={`MultiViewer connection: ${look.label}. Click for details.`}
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <Dot status={status} />
        <span className="mv-pill-text num">
          {look.label}
          {detail}
        </span>
      </button>
      {open && <DetailsPanel ref={panelRef} connection={connection} />}
    </div>
  );
}

function DetailsPanel({
  connection,
  ref,
}: {
  connection: ReturnType<typeof useMvConnection>;
  ref: Ref<HTMLDivElement>;
}) {
  const { status, lastLatencyMs, lastError, about, consecutiveFailures, ping } = connection;
  const look = LOOK[status];
  const diagnostics = useSyncExternalStore(subscribeDiagnostics, readDiagnostics);
  const [retrying, setRetrying] = useState(false);
  const [copied, setCopied] = useState(false);
  const versionCheck = about ? checkMvVersion(about.version) : null;

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const retry = () => {
    if (retrying) return;
    setRetrying(true);
    void ping().finally(() => setRetrying(false));
  };

  const copy = () => {
    navigator.clipboard.writeText(clipboardReport(connection)).then(
      () => setCopied(true),
      () => {},
    );
  };

  return (
    <div
      ref={ref}
      className="popover mv-panel"
      role="dialog"
      aria-label="MultiViewer connection details"
    >
      <div className="mv-panel-title">
        <Dot status={status} />
        <span>{look.label}</span>
      </div>
      <p className="mv-panel-description">{look.description}</p>
      <dl className="mv-rows num">
        {/* A latency from before the failures would say MultiViewer answers quickly. */}
        <Row
          label="Latency"
          value={lastLatencyMs !== null && consecutiveFailures === 0 ? `${lastLatencyMs}ms` : "—"}
        />
        <Row label="Endpoint" value={MV_GRAPHQL_URL} />
        <Row label="App version" value={APP_VERSION} />
        {about && (
          <>
            <Row label="MV version" value={about.version} />
            <Row label="Platform" value={`${about.platform} · ${about.arch}`} />
          </>
        )}
        {versionCheck && versionCheck.kind !== "compatible" && (
          <Row label="MV check" value={versionCheck.message} tone="warning" />
        )}
        {lastError !== null && <Row label="Last error" value={lastError} tone="error" />}
        {consecutiveFailures > 0 && (
          <Row label="Failures" value={`${consecutiveFailures} in a row`} tone="warning" />
        )}
      </dl>
      <div className="mv-panel-buttons">
        <button type="button" onClick={retry} disabled={retrying}>
          {retrying ? "Retrying…" : "Retry connection"}
        </button>
        <button
          type="button"
          onClick={copy}
          title="Copies the last ~200 errors to clipboard. Paste into chat when reporting an issue."
        >
          {copied ? "Copied ✓" : `Copy diagnostic log (${diagnostics.length})`}
        </button>
      </div>
    </div>
  );
}

function Row({ label, value, tone }: { label: string; value: string; tone?: "warning" | "error" }) {
  return (
    <div className={tone ? `mv-row mv-row-${tone}` : "mv-row"}>
      <dt>{label}</dt>
      <dd>{value}</dd>
    </div>
  );
}
