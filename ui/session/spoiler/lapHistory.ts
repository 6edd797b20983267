/**
 * Where every car stood at the end of each lap, for showing a race as of the lap the
 * viewer has reached. The feed's lap series gives positions when it has one; the
 * page also records positions, pit stops and tyres itself as it sees cars complete
 * laps. No React here.
 */
import type { LiveDriver, LiveTimingState } from "../../lib/mv/snapshot";
import {
  LAP_HISTORY_LIMITS,
  type CarLaps,
  type LapEntry,
  type LapHistory,
  type SessionLapHistory,
} from "../../lib/stores";

/** What the recorder remembers between snapshots of one page load; never stored. */
export interface RecorderMemory {
  sessionId: string | null;
  /** Laps completed per car in the previous snapshot. */
  laps: ReadonlyMap<number, number>;
  /** Whether each car was retired in the previous snapshot. */
  retired: ReadonlyMap<number, boolean>;
}

export const EMPTY_MEMORY: RecorderMemory = Object.freeze({
  sessionId: null,
  laps: new Map(),
  retired: new Map(),
});

const clampInt = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, Math.round(n)));

function entryOf(d: LiveDriver): LapEntry {
  return [
    clampInt(d.position, 1, 99),
    clampInt(d.pitStops, 0, 99),
    d.tire.compound,
    clampInt(d.tire.age, 0, 999),
  ];
}

/** The history of one session, or undefined when nothing was recorded for it. */
export function sessionHistory(
  history: LapHistory,
  sessionId: string,
): SessionLapHistory | undefined {
  return history.sessions.find((s) => s.sessionId === sessionId);
}

/**
 * Records what one more snapshot shows. A lap is recorded for a car only when this
 * page saw the car complete it (its lap count rose by exactly one since the previous
 * snapshot): a car first seen mid-lap, or after a jump through a replay, has been
 * somewhere else since it crossed the line. A lap already recorded is kept. Returns
 * the same history object when nothing new was recorded.
 */
export function recordSnapshot(
  history: LapHistory,
  memory: RecorderMemory,
  state: Pick<LiveTimingState, "session" | "liveDrivers">,
  now: number,
): { history: LapHistory; memory: RecorderMemory } {
  const sessionId = state.session.id;
  const previous = memory.sessionId === sessionId ? memory : EMPTY_MEMORY;
  const stored = sessionHistory(history, sessionId);
  let cars: Record<string, CarLaps> | undefined;
  const carOf = (key: string) => (cars ?? stored?.cars)?.[key];
  const hasRoom = (key: string) =>
    carOf(key) !== undefined ||
    Object.keys(cars ?? stored?.cars ?? {}).length < LAP_HISTORY_LIMITS.cars;
  const put = (key: string, car: CarLaps) => {
    cars ??= { ...(stored?.cars ?? {}) };
    cars[key] = car;
  };

  const laps = new Map<number, number>();
  const retired = new Map<number, boolean>();
  for (const d of state.liveDrivers) {
    const key = String(d.number);
    retired.set(d.number, d.retired);
    if (d.lapsCompleted !== undefined) laps.set(d.number, d.lapsCompleted);
    if (!hasRoom(key)) continue;

    const car = carOf(key);
    if (d.retired && previous.retired.get(d.number) === false && car?.retiredAtLap === undefined) {
      const lap = clampInt(state.session.currentLap, 0, LAP_HISTORY_LIMITS.laps);
      put(key, { laps: car?.laps ?? [], retiredAtLap: lap });
    }

    const done = d.lapsCompleted;
    const seen = previous.laps.get(d.number);
    if (done === undefined || seen === undefined || done !== seen + 1) continue;
    if (done > LAP_HISTORY_LIMITS.laps || d.position < 1) continue;
    const latest = carOf(key);
    if (latest?.laps[done] != null) continue;
    const list: Array<LapEntry | null> = (latest?.laps ?? []).slice();
    while (list.length < done) list.push(null);
    list[done] = entryOf(d);
    put(key, { ...latest, laps: list });
  }

  const nextMemory: RecorderMemory = { sessionId, laps, retired };
  if (cars === undefined) return { history, memory: nextMemory };
  const updated: SessionLapHistory = { sessionId, updatedAt: Math.max(0, Math.floor(now)), cars };
  // The newest sessions are kept; the one being watched is always the newest.
  const others = history.sessions
    .filter((s) => s.sessionId !== sessionId)
    .sort((a, b) => b.updatedAt - a.updatedAt)
    .slice(0, LAP_HISTORY_LIMITS.sessions - 1);
  return { history: { ...history, sessions: [updated, ...others] }, memory: nextMemory };
}

/** A car's place at a lap and the lap it was actually known for. */
export interface KnownPlace {
  position: number;
  /** The lap the position belongs to: the asked lap, or a little earlier for a lapped car. */
  lap: number;
  /** Pit stops and tyres at that lap, when the page recorded them. */
  entry: LapEntry | undefined;
}

/**
 * A lapped car completes the leader's lap some while after the leader: its previous
 * lap stands in. Only one: a car two laps short of the leader has more often stopped
 * than been lapped twice, and must not be placed among the running.
 */
export const LAPPED_LOOKBACK = 1;

function placeAtExactLap(
  d: Pick<LiveDriver, "number" | "gridPosition">,
  lap: number,
  lapPositions: LiveTimingState["lapPositions"],
  history: SessionLapHistory | undefined,
  grid: boolean,
): KnownPlace | undefined {
  const entry = history?.cars[String(d.number)]?.laps[lap] ?? undefined;
  const fromFeed = lapPositions?.[d.number]?.[lap] ?? undefined;
  const position = fromFeed ?? entry?.[0] ?? (grid ? d.gridPosition : undefined);
  return position === undefined ? undefined : { position, lap, entry };
}

/**
 * Where a car stood at the end of `lap` (the grid for lap 0): from the feed's lap
 * series first, then from what the page recorded; a lapped car's previous lap stands
 * in, but never the grid (a start order is no order for lap 2). Undefined when nobody
 * knows.
 */
export function placeAtLap(
  d: Pick<LiveDriver, "number" | "gridPosition">,
  lap: number,
  lapPositions: LiveTimingState["lapPositions"],
  history: SessionLapHistory | undefined,
): KnownPlace | undefined {
  for (let l = lap; l >= Math.max(0, lap - LAPPED_LOOKBACK); l--) {
    const place = placeAtExactLap(d, l, lapPositions, history, lap === 0);
    if (place !== undefined) return place;
  }
  return undefined;
}

/**
 * The lap from which a car that is retired now counts as retired: when the page saw
 * it retire, that session lap; otherwise the lap after the last one it completed (a
 * car that never crossed the line has no lap count at all: out from lap 1).
 */
export function retiredFromLap(
  d: Pick<LiveDriver, "number" | "retired" | "lapsCompleted">,
  history: SessionLapHistory | undefined,
): number | undefined {
  if (!d.retired) return undefined;
  return history?.cars[String(d.number)]?.retiredAtLap ?? (d.lapsCompleted ?? 0) + 1;
}
