/** The rows of the timing tower: one per timing line, in the live order. No React here. */
import type { LiveSession, LiveTimingState, TireCompound } from "../../../lib/mv/snapshot";
import {
  GAP_MASK,
  parseLapTime,
  LAP_TIME_MASK,
  NO_CARS,
  VALUE_MASK,
  positionText,
  rowState,
  teamColor,
  type RowState,
} from "./timing";

export type GapColumn = "INT" | "GAP" | "BEST";

export interface GapColumnOption {
  value: GapColumn;
  /** What the selector shows. */
  label: string;
  /** The option's tooltip. */
  name: string;
}

export const GAP_COLUMN_OPTIONS: readonly GapColumnOption[] = Object.freeze([
  { value: "INT", label: "INT", name: "Interval" },
  { value: "GAP", label: "GAP", name: "Gap to leader" },
  { value: "BEST", label: "BEST", name: "Best lap" },
]);

export const DEFAULT_GAP_COLUMN: GapColumn = "INT";

export function isGapColumn(value: string): value is GapColumn {
  return GAP_COLUMN_OPTIONS.some((o) => o.value === value);
}

/** Narrower than this, the tower drops its last-lap column to keep the gaps readable. */
export const LAST_LAP_MIN_WIDTH = 260;

export function showsLastLap(widthPx: number): boolean {
  return widthPx >= LAST_LAP_MIN_WIDTH;
}

export interface TowerRow {
  number: number;
  position: string;
  code: string;
  color: string;
  gap: string;
  /** The leader's own figure in a gap column is no gap; it is drawn dimmed. */
  gapDimmed: boolean;
  /** In the best-lap column, the session's fastest lap: drawn purple. */
  gapFastest: boolean;
  lastLap: string;
  /** Undefined when the tyre at the viewer's lap is unknown. */
  compound: TireCompound | undefined;
  tireAge: string;
  state: RowState;
}

/**
 * "LAP 12 / 57": the lap being watched (the viewer's in delayed mode), the total shown
 * only when known.
 */
export function lapCounter(session: Pick<LiveSession, "totalLaps">, lap: number): string {
  return session.totalLaps === undefined ? `LAP ${lap}` : `LAP ${lap} / ${session.totalLaps}`;
}

export function towerRows(
  state: Pick<LiveTimingState, "drivers" | "liveDrivers">,
  column: GapColumn,
  redacted: boolean,
  hiddenTires: ReadonlySet<number> = NO_CARS,
): TowerRow[] {
  const rows: TowerRow[] = [];
  const bests = state.liveDrivers.map((d) => parseLapTime(d.bestLap) ?? Infinity);
  const fastest = Math.min(...bests);
  for (const d of state.liveDrivers) {
    const driver = state.drivers[d.number];
    if (driver === undefined) continue;
    const leader = d.position === 1;
    let gap: string;
    if (column === "BEST") gap = d.bestLap;
    else if (column === "GAP" || leader) gap = d.gapToLeader;
    else gap = d.intervalToAhead;
    rows.push({
      number: d.number,
      position: positionText(d.position),
      code: driver.code,
      color: teamColor(driver),
      gap: redacted ? GAP_MASK : gap,
      gapDimmed: leader && column !== "BEST",
      gapFastest:
        column === "BEST" &&
        !redacted &&
        fastest !== Infinity &&
        parseLapTime(d.bestLap) === fastest,
      lastLap: redacted ? LAP_TIME_MASK : d.lastLap,
      compound: hiddenTires.has(d.number) ? undefined : d.tire.compound,
      tireAge: redacted ? VALUE_MASK : String(d.tire.age),
      state: rowState(d),
    });
  }
  return rows;
}
