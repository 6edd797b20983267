/**
 * The pace heatmap's own history of completed laps, built one snapshot at a time, and
 * the grid of the last five laps coloured against each car's personal best from the
 * feed. No React here.
 */
import type { LiveDriver, LiveSession, LiveTimingState } from "../../../lib/mv/snapshot";
import { createSessionHistory } from "./sessionHistory";
import { formatLapTime, parseLapTime, teamColor } from "./timing";

export interface LapSample {
  lap: number;
  timeMs: number;
  /** The car was in the pit lane when the time was seen. */
  inPit: boolean;
}

export interface PaceHistory {
  samples: ReadonlyMap<number, readonly LapSample[]>;
  /** The last lap time seen per car and the lap it was credited to, kept apart from the samples. */
  lastSeen: ReadonlyMap<number, { lap: number; timeMs: number }>;
}

export const EMPTY_PACE_HISTORY: PaceHistory = { samples: new Map(), lastSeen: new Map() };

export const MAX_LAP_SAMPLES = 40;
export const HEATMAP_LAPS = 5;

/** The history after one more snapshot; the same object when nothing changed. */
export function recordLaps(
  history: PaceHistory,
  state: { session: Pick<LiveSession, "currentLap">; liveDrivers: readonly LiveDriver[] },
): PaceHistory {
  const current = state.session.currentLap;
  if (!(current > 0)) return history;
  // The last lap shown belongs to the lap before the one being run.
  const lap = Math.max(1, current - 1);
  let samples: Map<number, readonly LapSample[]> | undefined;
  let lastSeen: Map<number, { lap: number; timeMs: number }> | undefined;
  for (const d of state.liveDrivers) {
    const timeMs = parseLapTime(d.lastLap);
    if (timeMs === undefined) continue;
    const seen = history.lastSeen.get(d.number);
    if (seen !== undefined && seen.lap === lap && seen.timeMs === timeMs) continue;
    lastSeen ??= new Map(history.lastSeen);
    lastSeen.set(d.number, { lap, timeMs });
    samples ??= new Map(history.samples);
    samples.set(
      d.number,
      addLapSample(samples.get(d.number) ?? [], { lap, timeMs, inPit: d.inPit }),
    );
  }
  if (samples === undefined || lastSeen === undefined) return history;
  return { samples, lastSeen };
}

/** Every pace heatmap of the page reads this one history per session. */
export const PACE_HISTORY = createSessionHistory<PaceHistory>(EMPTY_PACE_HISTORY, recordLaps);

function addLapSample(list: readonly LapSample[], sample: LapSample): readonly LapSample[] {
  const last = list[list.length - 1];
  if (last !== undefined && last.lap === sample.lap) return [...list.slice(0, -1), sample];
  // A replay sought backwards: laps after this one belong to another pass over the race.
  const kept =
    last !== undefined && last.lap > sample.lap ? list.filter((s) => s.lap < sample.lap) : list;
  const grown = [...kept, sample];
  return grown.length > MAX_LAP_SAMPLES ? grown.slice(grown.length - MAX_LAP_SAMPLES) : grown;
}

/**
 * The laps shown as columns, oldest first: up to five ending with the last lap
 * completed (as of the viewer's lap in delayed mode).
 */
export function heatmapColumns(
  sessionLap: number,
  lapLimit: number | undefined,
  maxColumns = HEATMAP_LAPS,
): number[] {
  const last = Math.max(
    0,
    (lapLimit === undefined ? sessionLap : Math.min(lapLimit, sessionLap)) - 1,
  );
  const count = Math.max(1, Math.min(HEATMAP_LAPS, maxColumns));
  const columns: number[] = [];
  for (let lap = Math.max(1, last - (count - 1)); lap <= last; lap++) columns.push(lap);
  return columns;
}

// What a column takes at the widget's own text size: the car's code with its team
// bar, and one lap time.
const CAR_COLUMN_PX = 48;
const LAP_COLUMN_PX = 40;

/**
 * How many lap columns fit a widget `widthPx` wide (0: not measured yet, so all).
 * A narrow tile drops the oldest laps rather than cutting off the newest.
 */
export function heatmapColumnsThatFit(widthPx: number): number {
  if (widthPx <= 0) return HEATMAP_LAPS;
  return Math.max(1, Math.min(HEATMAP_LAPS, Math.floor((widthPx - CAR_COLUMN_PX) / LAP_COLUMN_PX)));
}

/**
 * A car's best for the colouring: the personal best the feed names. The first lap
 * the page happened to see is no personal best (it may be a slow lap behind the
 * safety car), so without the feed's best the times are shown plain. In delayed mode
 * a best that the history places after `upToLap` is not used either: its colours
 * would show that a faster lap is still to come.
 */
export function personalBest(
  feedBest: string,
  samples: readonly LapSample[],
  upToLap: number | undefined,
): number | undefined {
  const best = parseLapTime(feedBest);
  if (best === undefined || upToLap === undefined) return best;
  const setLater = samples.some((s) => s.timeMs === best && s.lap > upToLap);
  const seenBefore = samples.some((s) => s.timeMs === best && s.lap <= upToLap);
  return setLater && !seenBefore ? undefined : best;
}

export type HeatTone =
  "none" | "pit" | "plain" | "fastest" | "pb" | "green" | "pale" | "amber" | "red";

export interface HeatCell {
  lap: number;
  text: string;
  tone: HeatTone;
  title?: string;
}

function deltaText(deltaMs: number): string {
  const seconds = deltaMs / 1000;
  return deltaMs >= 10_000 ? `+${Math.round(seconds)}` : `+${seconds.toFixed(1)}`;
}

function toneOf(deltaMs: number): HeatTone {
  if (deltaMs <= 0) return "pb";
  if (deltaMs < 300) return "green";
  if (deltaMs < 800) return "pale";
  if (deltaMs < 1500) return "amber";
  return "red";
}

/**
 * One cell. `fastest` is the session's fastest lap: a personal best that is also the
 * fastest of all is purple, as on every timing screen.
 */
export function heatCell(
  lap: number,
  sample: LapSample | undefined,
  best: number | undefined,
  fastest?: number,
): HeatCell {
  if (sample === undefined) return { lap, text: "·", tone: "none" };
  const time = formatLapTime(sample.timeMs);
  if (sample.inPit) return { lap, text: "PIT", tone: "pit", title: `Pit lap (${time})` };
  // A time below the best is one the stewards deleted; it is no personal best.
  if (best === undefined || sample.timeMs < best) return { lap, text: time, tone: "plain" };
  const delta = sample.timeMs - best;
  if (delta === 0) {
    const overall = fastest !== undefined && best === fastest;
    return {
      lap,
      text: "PB",
      tone: overall ? "fastest" : "pb",
      title: overall ? `${time} (fastest lap)` : `${time} (personal best)`,
    };
  }
  return {
    lap,
    text: deltaText(delta),
    tone: toneOf(delta),
    title: `${time} (Δ ${(delta / 1000).toFixed(2)}s vs PB)`,
  };
}

export interface HeatRow {
  number: number;
  code: string;
  color: string;
  cells: HeatCell[];
}

export interface HeatmapView {
  /** "L4–L8", or "awaiting laps". */
  range: string;
  columns: number[];
  rows: HeatRow[];
  /** Set instead of the table when there is nothing to show. */
  message?: string;
}

export const NEED_ONE_LAP = "Need at least one completed lap of polling data.";

export function heatmapView(
  history: PaceHistory,
  selection: readonly number[],
  state: Pick<LiveTimingState, "drivers" | "liveDrivers">,
  sessionLap: number,
  lapLimit: number | undefined,
  maxColumns = HEATMAP_LAPS,
): HeatmapView {
  const { drivers } = state;
  const columns = heatmapColumns(sessionLap, lapLimit, maxColumns);
  const last = columns[columns.length - 1];
  const bests = new Map<number, number>();
  for (const d of state.liveDrivers) {
    const best = personalBest(d.bestLap, history.samples.get(d.number) ?? [], lapLimit);
    if (best !== undefined) bests.set(d.number, best);
  }
  const fastest = bests.size === 0 ? undefined : Math.min(...bests.values());
  const rows: HeatRow[] = [];
  for (const n of selection) {
    const driver = drivers[n];
    if (driver === undefined) continue;
    const samples = history.samples.get(n) ?? [];
    const best = bests.get(n);
    rows.push({
      number: n,
      code: driver.code,
      color: teamColor(driver),
      cells: columns.map((lap) =>
        heatCell(
          lap,
          samples.find((s) => s.lap === lap),
          best,
          fastest,
        ),
      ),
    });
  }
  const range = last === undefined ? "awaiting laps" : `L${columns[0]}–L${last}`;
  if (columns.length === 0 || rows.length === 0)
    return { range, columns, rows: [], message: NEED_ONE_LAP };
  return { range, columns, rows };
}
