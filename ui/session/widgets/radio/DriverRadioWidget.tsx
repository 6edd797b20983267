import { useEffect, useState } from "react";
import { isDesktopHost } from "../../../lib/bridge";
import { useRadioStatus } from "../../../lib/radioStatusStore";
import { useRadioTranscripts } from "../../../lib/radioTranscripts";
import { useAudibleCarSampler } from "../../radio/audibleCar";
import { AUDIO_SAMPLE_INTERVAL_MS } from "../../radio/radioSession";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { clockTime, shownTranscripts } from "./driverRadio";
import "./driverRadio.css";

function MicOffIcon() {
  return (
    <svg viewBox="0 0 16 16" width="14" height="14" aria-hidden="true" className="dr-icon">
      <rect
        x="6"
        y="2"
        width="4"
        height="8"
        rx="2"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.3"
      />
      <path d="M4 8a4 4 0 0 0 8 0M8 12v2" fill="none" stroke="currentColor" strokeWidth="1.3" />
      <path d="M2.5 2.5l11 11" stroke="currentColor" strokeWidth="1.5" />
    </svg>
  );
}

function RadioIcon() {
  return (
    <svg viewBox="0 0 24 24" width="28" height="28" aria-hidden="true" className="dr-icon">
      <rect
        x="3"
        y="9"
        width="18"
        height="12"
        rx="2"
        fill="none"
        stroke="currentColor"
        strokeWidth="1.5"
      />
      <path d="M7 9l10-5" stroke="currentColor" strokeWidth="1.5" />
      <circle cx="15.5" cy="15" r="3" fill="none" stroke="currentColor" strokeWidth="1.5" />
      <path d="M6 13h4M6 16h4" stroke="currentColor" strokeWidth="1.5" />
    </svg>
  );
}

/** The loudest stream's car while no car is fixed; polled every 1.5 s. */
function useFollowedCar(active: boolean): number | null {
  const sample = useAudibleCarSampler();
  const [car, setCar] = useState<number | null>(null);
  useEffect(() => {
    if (!active || sample === null) return;
    let stopped = false;
    const poll = () => {
      sample().then(
        (next) => {
          if (!stopped) setCar(next);
        },
        () => {
          if (!stopped) setCar(null);
        },
      );
    };
    poll();
    const timer = setInterval(poll, AUDIO_SAMPLE_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [active, sample]);
  return active && sample !== null ? car : null;
}

function DesktopOnly() {
  return (
    <WidgetFrame label="Driver Radio" title="Driver Radio" meta="desktop only">
      <div className="dr-desktop-only">
        <RadioIcon />
        <p>AI Radio runs only inside the Vantor desktop app.</p>
        <p className="dr-muted">
          The browser version cannot capture F1 TV’s audio. Open Vantor from your Start menu (or run{" "}
          <code>make run</code>) to use this widget.
        </p>
      </div>
    </WidgetFrame>
  );
}

/** The `driver-radio` widget: transcripts of one car, or of whichever car is heard. */
export function DriverRadioWidget(props: WidgetProps & { driverNumber?: number }) {
  if (!isDesktopHost()) return <DesktopOnly />;
  return <DriverRadio {...props} />;
}

function DriverRadio({
  state,
  currentLap,
  spoilerMode,
  driverNumber,
}: WidgetProps & { driverNumber?: number }) {
  const fixedCar = typeof driverNumber === "number" ? driverNumber : null;
  const followedCar = useFollowedCar(fixedCar === null);
  const status = useRadioStatus();
  const transcripts = useRadioTranscripts();
  const rows = shownTranscripts(transcripts, fixedCar, {
    spoilerMode,
    currentLap,
    sessionLap: state?.session.currentLap ?? 0,
  });

  const shownCar = fixedCar ?? followedCar;
  const known = shownCar === null ? undefined : state?.drivers[shownCar];
  const meta =
    known !== undefined
      ? `${known.code} · #${known.number}`
      : fixedCar === null
        ? "follows audio"
        : `#${fixedCar}`;
  const carLabel = (car: number) => state?.drivers[car]?.code ?? `#${car}`;

  return (
    <WidgetFrame label="Driver Radio" title="Driver Radio" meta={meta}>
      {!status.running && (
        <p className="dr-off" role="status">
          <MicOffIcon />
          Radio off — turn on in Settings → AI Radio.
        </p>
      )}
      {rows.length === 0 ? (
        <p className="widget-empty">
          {status.running
            ? "Listening… transcripts appear ~5 s after a radio call."
            : "AI Radio is off. Enable in Settings → AI Radio."}
        </p>
      ) : (
        <ol className="dr-list">
          {rows.map((t, index) => (
            <li key={`${t.capturedStartedAtMs}|${index}`} className="dr-card">
              <div className="dr-card-head">
                <span className="dr-time num">{clockTime(t.capturedStartedAtMs)}</span>
                {fixedCar === null && t.driverNumber !== null && (
                  <span className="dr-car">{carLabel(t.driverNumber)}</span>
                )}
              </div>
              <p className="dr-text">{t.text}</p>
            </li>
          ))}
        </ol>
      )}
    </WidgetFrame>
  );
}
