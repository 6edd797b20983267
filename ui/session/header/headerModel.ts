/** What the session header's chips and pills say, as plain functions of the live state. */
import type { LiveStateSource } from "../../lib/live/LiveStateProvider";
import {
  MISSING,
  type DriverInfo,
  type LiveSession,
  type LiveTimingState,
  type SessionWeather,
} from "../../lib/mv/snapshot";

export type Tone = "green" | "amber" | "red" | "grey" | "sky" | "dim";

export function lapText(session: Pick<LiveSession, "currentLap" | "totalLaps">): string {
  return session.totalLaps !== undefined
    ? `${session.currentLap} / ${session.totalLaps}`
    : String(session.currentLap);
}

export interface FlagPill {
  long: string;
  short: string;
  tone: Tone;
}

const FLAG_PILLS: Record<LiveSession["flagState"], FlagPill> = {
  green: { long: "Green flag", short: "GRN", tone: "green" },
  yellow: { long: "Yellow flag", short: "YEL", tone: "amber" },
  red: { long: "Red flag", short: "RED", tone: "red" },
  safety_car: { long: "Safety car", short: "SC", tone: "amber" },
  virtual_safety_car: { long: "Virtual safety car", short: "VSC", tone: "amber" },
  chequered: { long: "Chequered flag", short: "CHQ", tone: "grey" },
};

/** Shown instead of the flag while the viewer is behind it: a red flag is news. */
export const HIDDEN_FLAG_PILL: FlagPill = {
  long: "Flag hidden in delayed mode",
  short: "—",
  tone: "dim",
};

export function flagPill(
  session: Pick<LiveSession, "status" | "flagState">,
  hidden = false,
): FlagPill {
  if (session.status === "finished")
    return { long: "Session finished", short: "FIN", tone: "grey" };
  if (session.status === "inactive") return { long: "No session loaded", short: "—", tone: "dim" };
  // That a replay is over tells nothing; the flag of the newest lap may.
  return hidden ? HIDDEN_FLAG_PILL : FLAG_PILLS[session.flagState];
}

/** Before any snapshot there is no session: its facts read as missing, never as zeros. */
export const NO_FLAG: FlagPill = { long: "No session data", short: MISSING, tone: "dim" };

/** "24° / 38° dry": air and track temperature in whole degrees, then the condition. */
export function weatherText(weather: SessionWeather): string {
  const degrees = (celsius: number) => `${Math.round(celsius) || 0}°`;
  return `${degrees(weather.airTempC)} / ${degrees(weather.trackTempC)} ${weather.condition}`;
}

export interface SourcePill {
  label: string;
  tone: Tone;
  tooltip: string;
}

const SOURCE_PILLS: Record<string, SourcePill> = {
  live: { label: "LIVE", tone: "green", tooltip: "Streaming live state from MultiViewer" },
  replay: {
    label: "REPLAY",
    tone: "sky",
    tooltip:
      "MV is sourcing data but the session is FINISHED — dashboard reflects the frozen end state. Widgets will not update because nothing in the session is changing.",
  },
  fixture: {
    label: "DEMO",
    tone: "dim",
    tooltip: "Forced demo state — caller passed an explicit LiveTimingState (onboarding / tests)",
  },
  unreachable: {
    label: "OFFLINE",
    tone: "red",
    tooltip: "MultiViewer is not reachable. Start MV and load a session to see live data.",
  },
  stale: {
    label: "STALE",
    tone: "amber",
    tooltip: "MV stopped responding within the expected window — data may be old",
  },
  "no-session": {
    label: "NO SESSION",
    tone: "amber",
    tooltip:
      "MultiViewer is running but has no session loaded. Open a session (live or replay) in MultiViewer to see its data here.",
  },
  unreadable: {
    label: "UNREADABLE",
    tone: "red",
    tooltip:
      "MultiViewer answers, but not with live timing Vantor can read — what is shown may be old. The connection pill's diagnostic log has the details.",
  },
};

/** A live source describing a finished session is a replay: nothing will change. */
export function sourcePill(source: LiveStateSource, status: LiveSession["status"]): SourcePill {
  const key = source === "live" && status === "finished" ? "replay" : source;
  const known = Object.hasOwn(SOURCE_PILLS, key) ? SOURCE_PILLS[key] : undefined;
  return known ?? { label: source.toUpperCase(), tone: "dim", tooltip: "" };
}

/** How long ago, for the data pill: "just now", "12s ago", "3m ago", "2h ago". */
export function formatAge(ms: number): string {
  const seconds = Math.round(ms / 1000);
  if (ms < 0 || seconds < 1) return "just now";
  if (seconds < 60) return `${seconds}s ago`;
  const minutes = Math.round(seconds / 60);
  if (minutes < 60) return `${minutes}m ago`;
  return `${Math.round(minutes / 60)}h ago`;
}

/**
 * The cars the focal picker offers: every car in the driver list, in running order
 * (cars without a timing line last, ties by number), or by number before the timing
 * lines arrive.
 */
export function pickerDrivers(
  state: Pick<LiveTimingState, "drivers" | "liveDrivers">,
): DriverInfo[] {
  const order = new Map<number, number>();
  state.liveDrivers.forEach((line, index) => {
    if (!order.has(line.number)) order.set(line.number, index);
  });
  const rank = (n: number) => order.get(n) ?? Number.POSITIVE_INFINITY;
  return Object.values(state.drivers).sort(
    (a, b) => rank(a.number) - rank(b.number) || a.number - b.number,
  );
}

export interface FlagBanner {
  title: string;
  detail: string;
  tone: "amber" | "red";
}

const FLAG_BANNERS: Partial<Record<LiveSession["flagState"], FlagBanner>> = {
  safety_car: {
    title: "Safety car",
    detail: "The field is held behind the safety car. No overtaking.",
    tone: "amber",
  },
  virtual_safety_car: {
    title: "Virtual safety car",
    detail: "Every car slows to a set delta. No overtaking.",
    tone: "amber",
  },
  red: {
    title: "Red flag",
    detail: "The session is suspended. Cars return to the pit lane.",
    tone: "red",
  },
};

/**
 * The full-width banner a fan on the sofa cannot miss: only while the session runs
 * under a safety car, a virtual safety car or a red flag, and never while the
 * viewer is held behind the newest lap (the flag itself is news).
 */
export function flagBanner(
  session: Pick<LiveSession, "status" | "flagState">,
  hidden: boolean,
): FlagBanner | undefined {
  if (hidden || session.status === "finished" || session.status === "inactive") return undefined;
  return FLAG_BANNERS[session.flagState];
}
