/**
 * The sector tower: every car's three sectors of the lap in progress and of the lap
 * before, coloured as the timing colours them, with the session's best sectors and
 * the ideal lap they add up to. No React here.
 *
 * The feed holds only the lap in progress: it clears a car's second and third sector
 * when the first of the next lap is timed. The lap before is therefore remembered
 * from earlier snapshots, for the whole page and per session.
 */
import type {
  LiveDriver,
  LiveSession,
  LiveTimingState,
  SectorTime,
  SegmentStatus,
} from "../../../lib/mv/snapshot";
import type { SpoilerMode } from "../../widgetTypes";
import { createSessionHistory } from "./sessionHistory";
import { formatLapTime, isRedacted, positionText, teamColor } from "./timing";

/** Purple: fastest of the session; green: the car's own best; yellow: slower. */
export type SectorColour = "purple" | "green" | "yellow" | "none";

/** The three sectors of one lap, as the feed gave them. */
export type Lap = readonly [SectorTime, SectorTime, SectorTime];

interface CarLaps {
  /** The newest lap seen with all three sectors timed. */
  completed?: Lap;
  /** The complete lap before it. */
  previous?: Lap;
}

export interface BestSector {
  ms: number;
  time: string;
  number: number;
}

export interface SectorHistory {
  cars: ReadonlyMap<number, CarLaps>;
  /** The fastest of each sector seen on this page, sector 1 first. */
  best: readonly [BestSector | undefined, BestSector | undefined, BestSector | undefined];
}

const EMPTY: SectorHistory = { cars: new Map(), best: [undefined, undefined, undefined] };

/** "21.436" or "1:02.345" in milliseconds; anything else is no time. */
export function parseSectorTime(text: string | undefined): number | undefined {
  const m = /^\s*(?:(\d+):)?(\d{1,2})\.(\d{3})\s*$/.exec(text ?? "");
  if (m === null) return undefined;
  return Number(m[1] ?? 0) * 60_000 + Number(m[2]) * 1000 + Number(m[3]);
}

/**
 * A timed sector is purple or green when the timing says so and yellow otherwise; a
 * sector not yet timed has no colour, whatever flags the feed left on it.
 */
export function sectorColour(s: SectorTime): SectorColour {
  if (parseSectorTime(s.time) === undefined) return "none";
  if (s.status === "purple") return "purple";
  if (s.status === "green" || s.status === "pb") return "green";
  return "yellow";
}

function isComplete(lap: Lap): boolean {
  return lap.every((s) => parseSectorTime(s.time) !== undefined);
}

const sameTimes = (a: Lap, b: Lap) => a.every((s, i) => s.time === b[i]!.time);

function recordCar(kept: CarLaps | undefined, lap: Lap): CarLaps | undefined {
  if (!isComplete(lap)) return kept;
  // The timing marks a best a moment after the time itself: the same lap seen again
  // takes its newer colours.
  if (kept?.completed !== undefined && sameTimes(kept.completed, lap)) {
    return { ...kept, completed: lap };
  }
  return kept?.completed === undefined
    ? { completed: lap }
    : { completed: lap, previous: kept.completed };
}

/**
 * The session's bests count only sectors the timing marked fastest of the session. A
 * car's own best is not enough: an out lap's first sector, timed from the pit exit, is
 * short without being fast, and the timing marks it as that car's best all the same.
 */
function recordBest(best: SectorHistory["best"], number: number, lap: Lap): SectorHistory["best"] {
  const next = [...best] as [
    BestSector | undefined,
    BestSector | undefined,
    BestSector | undefined,
  ];
  lap.forEach((s, i) => {
    const colour = sectorColour(s);
    const ms = parseSectorTime(s.time);
    if (ms === undefined || colour !== "purple") return;
    const held = next[i];
    if (held === undefined || ms < held.ms) next[i] = { ms, time: s.time!, number };
  });
  return next;
}

export function recordSectors(history: SectorHistory, state: LiveTimingState): SectorHistory {
  const cars = new Map(history.cars);
  let best = history.best;
  for (const d of state.liveDrivers) {
    const kept = cars.get(d.number);
    const next = recordCar(kept, d.sectors);
    if (next !== undefined && next !== kept) cars.set(d.number, next);
    best = recordBest(best, d.number, d.sectors);
  }
  return { cars, best };
}

export const SECTOR_HISTORY = createSessionHistory(EMPTY, recordSectors);

export interface SectorCell {
  time: string;
  colour: SectorColour;
  /** Mini-sectors of the lap in progress; empty where the feed has none. */
  segments: readonly SegmentStatus[];
}

export interface SectorRow {
  number: number;
  position: string;
  code: string;
  color: string;
  /** The lap in progress, or the lap just completed until the next one starts. */
  current: readonly [SectorCell, SectorCell, SectorCell];
  /** The complete lap before `current`, when this page saw it. */
  last: readonly [SectorCell, SectorCell, SectorCell] | undefined;
  inPit: boolean;
  knockedOut: boolean;
}

const BLANK = "";

function cell(s: SectorTime, withSegments: boolean): SectorCell {
  const colour = sectorColour(s);
  return {
    time: colour === "none" ? BLANK : s.time!,
    colour,
    segments: withSegments ? (s.segments ?? []) : [],
  };
}

const cells = (lap: Lap, withSegments: boolean) =>
  [cell(lap[0], withSegments), cell(lap[1], withSegments), cell(lap[2], withSegments)] as const;

function lastLapOf(d: LiveDriver, kept: CarLaps | undefined): Lap | undefined {
  if (kept === undefined) return undefined;
  // While the lap just completed is still on show, the lap before is the one before it.
  if (
    isComplete(d.sectors) &&
    kept.completed !== undefined &&
    sameTimes(kept.completed, d.sectors)
  ) {
    return kept.previous;
  }
  return kept.completed;
}

export function sectorRows(
  state: Pick<LiveTimingState, "drivers" | "liveDrivers">,
  history: SectorHistory,
): SectorRow[] {
  const rows: SectorRow[] = [];
  for (const d of state.liveDrivers) {
    const driver = state.drivers[d.number];
    if (driver === undefined) continue;
    const last = lastLapOf(d, history.cars.get(d.number));
    rows.push({
      number: d.number,
      position: positionText(d.position),
      code: driver.code,
      color: teamColor(driver),
      current: cells(d.sectors, true),
      last: last === undefined ? undefined : cells(last, false),
      inPit: d.inPit,
      knockedOut: d.knockedOut === true,
    });
  }
  return rows;
}

export interface BestLine {
  sectors: ReadonlyArray<{ time: string; code: string } | undefined>;
  /** The three best sectors added up, once all three are known. */
  ideal: string | undefined;
}

export function bestLine(history: SectorHistory, drivers: LiveTimingState["drivers"]): BestLine {
  const sectors = history.best.map((b) =>
    b === undefined ? undefined : { time: b.time, code: drivers[b.number]?.code ?? `#${b.number}` },
  );
  const [s1, s2, s3] = history.best;
  const ideal =
    s1 !== undefined && s2 !== undefined && s3 !== undefined
      ? formatLapTime(s1.ms + s2.ms + s3.ms)
      : undefined;
  return { sectors, ideal };
}

/**
 * What the viewer may see: everything live; behind the newest lap, the rows with no
 * times (every sector shown is of a later lap); in delayed mode in a session that
 * counts no laps, nothing, since there is no telling where the viewer is.
 */
export type SectorVisibility = "shown" | "masked" | "hidden";

export function sectorVisibility(
  session: Pick<LiveSession, "currentLap" | "totalLaps">,
  viewerLap: number,
  spoilerMode: SpoilerMode,
): SectorVisibility {
  if (spoilerMode !== "delayed") return "shown";
  if (session.currentLap === 0 && session.totalLaps === undefined) return "hidden";
  return isRedacted(session, viewerLap, spoilerMode) ? "masked" : "shown";
}
