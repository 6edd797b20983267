/**
 * The gap chart's own history of gaps to the leader, built one snapshot at a time,
 * and the plot drawn from it. No React here.
 */
import type { DriverInfo, LiveDriver, LiveSession } from "../../../lib/mv/snapshot";
import { createSessionHistory } from "./sessionHistory";
import { MISSING, carCode, teamColor } from "./timing";

export interface GapSample {
  lap: number;
  /** Seconds behind the leader. */
  gap: number;
}

/** Samples per car number, oldest first. Never changed in place. */
export type GapHistory = ReadonlyMap<number, readonly GapSample[]>;

export const EMPTY_GAP_HISTORY: GapHistory = new Map();

export const MAX_GAP_SAMPLES = 80;

/** A second reading of the same lap has to move this much to replace the first. */
export const GAP_REPLACE_THRESHOLD_S = 0.05;

// "1L", "2 L", "+1 LAP"-style texts: a lapped car has no gap in seconds.
const LAPPED = /L\b/;
// The leader's own line reads "LAP 12": its lap counter, not a gap.
const LEADER_LAP = /^LAP \d+$/;
const DECIMAL = /^(?:\d+\.?\d*|\.\d+)$/;

/** A gap-to-leader text in seconds, or nothing when it holds no gap. */
export function readGap(text: string): number | undefined {
  const t = text.trim();
  if (t === "" || t === MISSING || t === "INTERVAL") return undefined;
  // Without this the leader would never have a sample and drop out of its own chart.
  if (LEADER_LAP.test(t)) return 0;
  if (LAPPED.test(t)) return undefined;
  const rest = t.startsWith("+") ? t.slice(1) : t;
  if (!DECIMAL.test(rest)) return undefined;
  return Math.max(0, Number(rest));
}

/** The history after one more snapshot; the same object when nothing changed. */
export function recordGaps(
  history: GapHistory,
  state: { session: Pick<LiveSession, "currentLap">; liveDrivers: readonly LiveDriver[] },
): GapHistory {
  const lap = state.session.currentLap;
  if (!(lap > 0)) return history;
  let next: Map<number, readonly GapSample[]> | undefined;
  for (const d of state.liveDrivers) {
    const gap = readGap(d.gapToLeader);
    if (gap === undefined) continue;
    const before = history.get(d.number) ?? [];
    const after = addGapSample(before, { lap, gap });
    if (after === before) continue;
    next ??= new Map(history);
    next.set(d.number, after);
  }
  return next ?? history;
}

/** Every gap chart of the page reads this one history per session. */
export const GAP_HISTORY = createSessionHistory<GapHistory>(EMPTY_GAP_HISTORY, recordGaps);

function addGapSample(samples: readonly GapSample[], sample: GapSample): readonly GapSample[] {
  const last = samples[samples.length - 1];
  if (last !== undefined && last.lap === sample.lap) {
    // Compared in whole milliseconds, the feed's precision: in binary floating point
    // 1.05 − 1 is a little more than 0.05.
    const moved = Math.round(Math.abs(sample.gap - last.gap) * 1000);
    if (moved <= Math.round(GAP_REPLACE_THRESHOLD_S * 1000)) return samples;
    return [...samples.slice(0, -1), sample];
  }
  // A replay sought backwards brings laps already recorded: the later ones belong to
  // another pass over the race, and keeping them would draw the line backwards.
  const kept =
    last !== undefined && last.lap > sample.lap
      ? samples.filter((s) => s.lap < sample.lap)
      : samples;
  const grown = [...kept, sample];
  return grown.length > MAX_GAP_SAMPLES ? grown.slice(grown.length - MAX_GAP_SAMPLES) : grown;
}

export interface GapLine {
  number: number;
  color: string;
  code: string;
  /** SVG polyline points on a 100 × 100 plot, two decimals. */
  points: string;
  /** The second car of a team shown twice: same colour, dashed, so the two differ. */
  dashed: boolean;
}

/** A labelled mark on an axis, at a position from 0 to 100 along the plot. */
export interface AxisTick {
  at: number;
  label: string;
}

export interface GapChartView {
  /** "Lap 3–17", or "awaiting laps". */
  range: string;
  /** Set when there is not enough to draw. */
  message?: string;
  lines: GapLine[];
  /** Gap marks from the top (the leader, 0 s) down. */
  gapTicks: AxisTick[];
  /** Lap marks from left to right. */
  lapTicks: AxisTick[];
}

export const NEED_TWO_LAPS =
  "Need at least two laps of polling data. Leave the dashboard open during a live session — points accumulate as laps progress.";

const coord = (n: number) => n.toFixed(2);

/**
 * The chart for the chosen cars. `lapLimit` hides samples after the viewer's lap;
 * cars without samples are left out.
 */
export function gapChartView(
  history: GapHistory,
  selection: readonly number[],
  drivers: Readonly<Record<number, DriverInfo>>,
  lapLimit: number | undefined,
): GapChartView {
  const shown: Array<{ number: number; samples: readonly GapSample[] }> = [];
  for (const n of selection) {
    const all = history.get(n) ?? [];
    const samples = lapLimit === undefined ? all : all.filter((s) => s.lap <= lapLimit);
    if (samples.length > 0) shown.push({ number: n, samples });
  }
  if (shown.length === 0) {
    return {
      range: "awaiting laps",
      message: NEED_TWO_LAPS,
      lines: [],
      gapTicks: [],
      lapTicks: [],
    };
  }

  let first = Infinity;
  let last = -Infinity;
  let largest = 0;
  for (const { samples } of shown) {
    for (const s of samples) {
      first = Math.min(first, s.lap);
      last = Math.max(last, s.lap);
      largest = Math.max(largest, s.gap);
    }
  }
  const range = `Lap ${first}–${last}`;
  if (first === last)
    return { range, message: NEED_TWO_LAPS, lines: [], gapTicks: [], lapTicks: [] };

  const scale = Math.max(1, largest);
  const span = last - first;
  const teamsSeen = new Set<string>();
  const lines = shown.map(({ number, samples }) => {
    const team = drivers[number]?.team;
    const dashed = team !== undefined && teamsSeen.has(team);
    if (team !== undefined) teamsSeen.add(team);
    return {
      number,
      color: teamColor(drivers[number]),
      code: carCode(drivers, number),
      points: samples
        .map((s) => `${coord(((s.lap - first) / span) * 100)},${coord((s.gap / scale) * 100)}`)
        .join(" "),
      dashed,
    };
  });
  return { range, lines, gapTicks: gapTicks(scale), lapTicks: lapTicks(first, last) };
}

/** Seconds written as the axis needs them: "0s", "2.5s", "14s". */
function seconds(value: number): string {
  const rounded = Math.round(value * 10) / 10;
  return `${Number.isInteger(rounded) ? rounded.toFixed(0) : rounded.toFixed(1)}s`;
}

/** The leader's line at the top, then quarters of the largest gap down to the bottom. */
export function gapTicks(scale: number): AxisTick[] {
  return [0, 25, 50, 75, 100].map((at) => ({ at, label: seconds((scale * at) / 100) }));
}

/** The first and last lap, and up to three whole laps evenly between them. */
export function lapTicks(first: number, last: number): AxisTick[] {
  const span = last - first;
  const laps = new Set<number>([first, last]);
  const steps = Math.min(4, span);
  for (let i = 1; i < steps; i++) laps.add(Math.round(first + (span * i) / steps));
  return [...laps]
    .sort((a, b) => a - b)
    .map((lap) => ({ at: ((lap - first) / span) * 100, label: `L${lap}` }));
}
