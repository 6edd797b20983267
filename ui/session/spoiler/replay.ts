/**
 * Where the viewer is in a session they may be watching behind live: replay detection,
 * the lap estimate from MultiViewer's playback clock, and the scrubber's bounds.
 */
import type { LiveSession, LiveTimingClock, SessionStatus } from "../../lib/mv/snapshot";
import type { SessionType } from "../../lib/sessionType";
import type { SpoilerMode } from "./spoilerStore";

/** A typical lap of each session type, in seconds, for turning clock time into laps. */
export const TYPICAL_LAP_SECONDS: Readonly<Record<SessionType, number>> = Object.freeze({
  race: 92,
  sprint: 88,
  qualifying: 85,
  sprint_qualifying: 85,
  practice_1: 90,
  practice_2: 90,
  practice_3: 90,
});

const FALLBACK_LAP_SECONDS = 90;

export function typicalLapMs(type: string): number {
  const seconds = (TYPICAL_LAP_SECONDS as Record<string, number | undefined>)[type];
  return (seconds ?? FALLBACK_LAP_SECONDS) * 1000;
}

export const REPLAY_TOLERANCE_MS = 5000;

/**
 * Whether the viewer is behind the newest timing: always for a finished session;
 * otherwise only with a clock that is paused or whose system time has run ahead of
 * its track time by more than the tolerance.
 */
export function isReplayish(
  clock: LiveTimingClock | null,
  status: SessionStatus,
  toleranceMs: number = REPLAY_TOLERANCE_MS,
): boolean {
  if (status === "finished") return true;
  if (clock === null) return false;
  return clock.paused || clock.systemTime - clock.trackTime > toleranceMs;
}

export interface ViewerLapInputs {
  viewerLap: number | null;
  spoilerMode: SpoilerMode;
  clock: LiveTimingClock | null;
  session: Pick<LiveSession, "status" | "type" | "totalLaps" | "currentLap">;
}

/**
 * The lap the viewer has reached, or null when it is simply the session's current lap.
 * A hand-picked lap always wins. The clock estimate applies only in delayed mode while
 * replaying, and never runs ahead of the lap the timing data has reached.
 */
export function estimateViewerLap({
  viewerLap,
  spoilerMode,
  clock,
  session,
}: ViewerLapInputs): number | null {
  if (viewerLap !== null) return viewerLap;
  if (spoilerMode !== "delayed" || clock === null || !isReplayish(clock, session.status)) {
    return null;
  }
  const elapsed = clock.trackTime - clock.liveTimingStartTime;
  if (!(elapsed > 0)) return 0;
  const reached = Math.max(session.currentLap, 1);
  const cap = session.totalLaps === undefined ? reached : Math.min(session.totalLaps, reached);
  const estimate = Math.floor(elapsed / typicalLapMs(session.type)) + 1;
  return Math.max(1, Math.min(estimate, cap));
}

/** The lap every widget is handed: the viewer's lap, else the session's current lap. */
export function handedLap(viewerLap: number | null, currentLap: number): number {
  return viewerLap ?? currentLap;
}

export interface ScrubberModel {
  /** The session's length in laps, or the current lap when it gives none. */
  total: number;
  /** The lap on display. */
  shown: number;
  /** True while a hand-picked lap holds. */
  manual: boolean;
  /** The lap a step back picks, or null when the step is not possible. */
  back: number | null;
  /** The lap a step forward picks, or null when the step is not possible. */
  forward: number | null;
}

function clamp(n: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, n));
}

export function scrubberModel(
  estimate: number | null,
  viewerLap: number | null,
  session: Pick<LiveSession, "totalLaps" | "currentLap">,
): ScrubberModel {
  const total = session.totalLaps ?? session.currentLap;
  const shown = estimate ?? session.currentLap;
  return {
    total,
    shown,
    manual: viewerLap !== null,
    back: shown <= 0 ? null : clamp(shown - 1, 0, total),
    forward: shown >= total ? null : clamp(shown + 1, 0, total),
  };
}

/**
 * A typed lap: whole laps only, kept within 0 and the total; null for text that is no
 * lap at all (the field then shows the lap on display again).
 */
export function clampLap(text: string, total: number): number | null {
  const trimmed = text.trim();
  if (!/^\d{1,4}$/.test(trimmed)) return null;
  return clamp(Number(trimmed), 0, Math.max(0, total));
}
