/**
 * The clock of practice and qualifying: which part runs and how long is left. The
 * feed sends the time left at one moment and whether it runs down from there; the
 * page counts down between polls on the feed's own time line, so a replay paused in
 * MultiViewer shows a clock that stands still.
 */
import { useEffect, useState } from "react";
import { useOptionalLiveStateMeta } from "../lib/live/LiveStateProvider";
import {
  isTimedSession,
  type LiveSession,
  type LiveTimingClock,
  type SessionClock,
} from "../lib/mv/snapshot";

const SHORT_NAMES: Readonly<Record<LiveSession["type"], string>> = {
  practice_1: "FP1",
  practice_2: "FP2",
  practice_3: "FP3",
  qualifying: "Quali",
  sprint_qualifying: "SQ",
  sprint: "Sprint",
  race: "Race",
};

/** "Q2", "SQ1"; for practice and before the first part, the session's short name. */
export function partLabel(session: Pick<LiveSession, "type" | "part">): string {
  const part = session.part?.number;
  if (part !== undefined && session.type === "qualifying") return `Q${part}`;
  if (part !== undefined && session.type === "sprint_qualifying") return `SQ${part}`;
  return SHORT_NAMES[session.type];
}

/** Time left at `nowMs` (ms since the epoch on the feed's time line), never below zero. */
export function remainingAt(clock: SessionClock, nowMs: number): number {
  const elapsed = clock.running ? Math.max(0, nowMs - clock.atMs) : 0;
  return Math.max(0, clock.remainingMs - elapsed);
}

/** "12:34", or "1:02:03" from an hour up; partial seconds count as a whole one, as a countdown does. */
export function formatRemaining(ms: number): string {
  const total = Math.ceil(Math.max(0, ms) / 1000);
  const h = Math.floor(total / 3600);
  const m = Math.floor(total / 60) % 60;
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}

/**
 * Where the feed's time line is now: the playback clock's track time moved on by the
 * time since it arrived (not while paused); the wall clock when MultiViewer gave none.
 */
export function feedNow(
  clock: LiveTimingClock | null,
  lastFetchAt: number | null,
  wallNow: number,
): number {
  if (clock === null || lastFetchAt === null) return wallNow;
  return clock.paused ? clock.trackTime : clock.trackTime + Math.max(0, wallNow - lastFetchAt);
}

export interface SessionClockView {
  /** "Q2", "SQ3", "FP1". */
  label: string;
  /** "12:34", or undefined when the feed gave no clock. */
  remaining: string | undefined;
}

/** Practice and qualifying as the clock shows them; undefined for races. */
export function sessionClockView(
  session: Pick<LiveSession, "type" | "part" | "clock">,
  nowMs: number,
): SessionClockView | undefined {
  if (!isTimedSession(session.type)) return undefined;
  return {
    label: partLabel(session),
    remaining:
      session.clock === undefined ? undefined : formatRemaining(remainingAt(session.clock, nowMs)),
  };
}

const TICK_MS = 1000;

/**
 * The session's clock, ticking every second while it runs down, on the polled
 * playback clock's time line where there is one.
 */
export function useSessionClock(
  session: Pick<LiveSession, "type" | "part" | "clock">,
): SessionClockView | undefined {
  const meta = useOptionalLiveStateMeta();
  const clock = meta?.clock ?? null;
  const lastFetchAt = meta?.lastFetchAt ?? null;
  const [wallNow, setWallNow] = useState(() => Date.now());
  const ticking = isTimedSession(session.type) && session.clock?.running === true;
  useEffect(() => {
    if (!ticking) return;
    const timer = setInterval(() => setWallNow(Date.now()), TICK_MS);
    return () => clearInterval(timer);
  }, [ticking]);
  return sessionClockView(
    session,
    feedNow(clock, lastFetchAt, Math.max(wallNow, lastFetchAt ?? 0)),
  );
}
