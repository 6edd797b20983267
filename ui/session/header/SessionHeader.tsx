import { memo, useEffect, useState } from "react";
import { useLiveState, useLiveStateMeta } from "../../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../../lib/live/offlineState";
import { MISSING } from "../../lib/mv/snapshot";
import { isGated } from "../spoiler/gate";
import { ReplayScrubber } from "../spoiler/ReplayScrubber";
import { SpoilerToggle } from "../spoiler/SpoilerToggle";
import { useSpoilerStore } from "../spoiler/spoilerStore";
import { useHandedLap } from "../spoiler/useViewerLap";
import { useSessionClock } from "../sessionClock";
import { hasFocalOnboard, type Template } from "../templates";
import {
  ApplyLayoutButton,
  FeedStatusButton,
  PinLayoutButton,
  RaceReadyButton,
} from "../video/PlayerControls";
import { AudioAnchorButton, SyncStatusButton } from "../video/SyncControls";
import { FocalDriverPicker } from "./FocalDriverPicker";
import {
  NO_FLAG,
  flagBanner,
  flagPill,
  formatAge,
  lapText,
  sourcePill,
  weatherText,
  type Tone,
} from "./headerModel";

const Dot = memo(function Dot({ tone }: { tone: Tone }) {
  return <span className={`dot dot-${tone}`} aria-hidden="true" />;
});

/** The session's facts, or nothing before MultiViewer has sent a session. */
function useShownSession() {
  const state = useLiveState();
  return state === OFFLINE_STATE ? null : state.session;
}

/**
 * The lap being watched: the viewer's in delayed mode, else the session's. Practice
 * and qualifying run against the clock, so there the chip is the session clock.
 */
function LapChip() {
  const session = useShownSession();
  const lap = useHandedLap();
  const mode = useSpoilerStore((s) => s.spoilerMode);
  const clock = useSessionClock(session ?? OFFLINE_STATE.session);
  const shown = session === null || mode !== "delayed" ? session : { ...session, currentLap: lap };
  if (session !== null && clock !== undefined) {
    return (
      <span className="chip" title={`Time left in ${clock.label}`}>
        <span className="chip-caption">{clock.label}</span>
        <span className="chip-value num">{clock.remaining ?? MISSING}</span>
      </span>
    );
  }
  return (
    <span className="chip">
      <span className="chip-caption">Lap</span>
      <span className="chip-value num">{shown === null ? MISSING : lapText(shown)}</span>
    </span>
  );
}

function FlagPill() {
  const session = useShownSession();
  const lap = useHandedLap();
  const mode = useSpoilerStore((s) => s.spoilerMode);
  const pill = session === null ? NO_FLAG : flagPill(session, isGated(session, lap, mode));
  return (
    <span className="chip" role="status" aria-label={`Flag: ${pill.long}`} title={pill.long}>
      <Dot tone={pill.tone} />
      <span className="chip-value">{pill.short}</span>
    </span>
  );
}

/** Safety car, virtual safety car or red flag, across the whole page. */
export function FlagBanner() {
  const session = useLiveState().session;
  const lap = useHandedLap();
  const mode = useSpoilerStore((s) => s.spoilerMode);
  const banner = flagBanner(session, isGated(session, lap, mode));
  if (banner === undefined) return null;
  return (
    <div className={`flag-banner flag-banner-${banner.tone}`} role="status">
      <strong className="flag-banner-title">{banner.title}</strong>
      <span className="flag-banner-detail">{banner.detail}</span>
    </div>
  );
}

function WeatherChip() {
  const session = useShownSession();
  return (
    <span className="chip">
      <span className="chip-caption">Weather</span>
      <span className="chip-value num">
        {session === null ? MISSING : weatherText(session.weather)}
      </span>
    </span>
  );
}

/** The current time, refreshed every second while `active`. */
function useNow(active: boolean): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    // Until the first tick the age may read a little low ("just now"), never wrong.
    if (!active) return;
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [active]);
  return now;
}

function DataSourcePill() {
  const { source, lastFetchAt } = useLiveStateMeta();
  const { status } = useLiveState().session;
  const now = useNow(lastFetchAt !== null);
  const pill = sourcePill(source, status);
  const age = lastFetchAt === null ? null : formatAge(now - lastFetchAt);
  const tooltip = age === null ? pill.tooltip : `${pill.tooltip}\nLast update: ${age}`;
  const label =
    age === null ? `Data source: ${pill.label}` : `Data source: ${pill.label}, last update ${age}`;
  return (
    <span className="chip" role="status" aria-label={label} title={tooltip}>
      <span className="chip-caption">Data</span>
      <Dot tone={pill.tone} />
      <span className="chip-value">{pill.label}</span>
    </span>
  );
}

function FullscreenToggle() {
  const on = useSpoilerStore((s) => s.presentationMode);
  const toggle = useSpoilerStore((s) => s.togglePresentation);
  return (
    <button
      type="button"
      className={`chip chip-button${on ? " chip-accent" : ""}`}
      aria-label={on ? "Exit fullscreen" : "Enter fullscreen (edge to edge, for a TV)"}
      title={on ? "Exit fullscreen" : "The dashboard edge to edge, for a TV. Esc to exit."}
      onClick={toggle}
    >
      <span className="chip-caption">Fullscreen</span>
      <span className="chip-value">{on ? "ON" : "OFF"}</span>
    </button>
  );
}

/** Session facts and the dashboard's controls, one compact row above the grid. */
export function SessionHeader({ template }: { template: Template }) {
  return (
    <section className="session-header" aria-label="Session header">
      <div className="session-facts">
        <LapChip />
        <FlagPill />
        <WeatherChip />
        <DataSourcePill />
      </div>
      <div className="session-controls">
        <RaceReadyButton template={template} />
        <FeedStatusButton template={template} />
        {hasFocalOnboard(template) && <FocalDriverPicker templateId={template.id} />}
        <ApplyLayoutButton template={template} />
        <PinLayoutButton template={template} />
        <SyncStatusButton />
        <AudioAnchorButton />
        <ReplayScrubber />
        <SpoilerToggle />
        <FullscreenToggle />
        <a
          className="back-link"
          href="/"
          aria-label="Back to template picker"
          title="Back to template picker"
        >
          ← Templates
        </a>
      </div>
    </section>
  );
}
