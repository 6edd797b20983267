/** The rows of the timing tower: one per timing line, in the live order. No React here. */
import {
  isTimedSession,
  type LiveSession,
  type LiveTimingState,
  type TireCompound,
} from "../../../lib/mv/snapshot";
import { createSessionHistory } from "./sessionHistory";
import {
  GAP_MASK,
  parseLapTime,
  LAP_TIME_MASK,
  MISSING,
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

/**
 * Practice and qualifying order the field by best lap, so a gap to the car ahead on
 * the road means nothing: the gap column shows the gap to the fastest instead.
 */
export function gapColumnOptions(session: Pick<LiveSession, "type">): readonly GapColumnOption[] {
  if (!isTimedSession(session.type)) return GAP_COLUMN_OPTIONS;
  const name =
    session.type === "qualifying" || session.type === "sprint_qualifying"
      ? "Gap to pole"
      : "Gap to fastest";
  return [
    { value: "GAP", label: "GAP", name },
    { value: "BEST", label: "BEST", name: "Best lap" },
  ];
}

/** The column shown until the user picks one; a pick the session does not offer falls back to it. */
export function shownGapColumn(
  session: Pick<LiveSession, "type">,
  picked: GapColumn | undefined,
): GapColumn {
  const options = gapColumnOptions(session);
  return options.find((o) => o.value === picked)?.value ?? options[0]!.value;
}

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
  /** Qualifying: out of the session after an earlier part; drawn dimmed. */
  knockedOut: boolean;
  /** Qualifying: would be knocked out if the part ended now. */
  dropZone: boolean;
  /** The knock-out line runs above this row. */
  knockoutLine: boolean;
  /** Practice and qualifying: laps in the current part, when the page can count them. */
  laps?: string;
}

/**
 * How many cars go through to the next part: none in the last part, before the first
 * or outside qualifying.
 */
export function knockoutCut(session: Pick<LiveSession, "part">): number | undefined {
  const part = session.part;
  if (part === undefined) return undefined;
  const next = part.entries[part.number];
  return next !== undefined && next > 0 ? next : undefined;
}

/** Laps each car had completed when the shown part began, and whether that is known. */
export interface PartLaps {
  part: number | undefined;
  /** Undefined when the page opened after the part had begun. */
  base: ReadonlyMap<number, number> | undefined;
}

const NO_PART_LAPS: PartLaps = { part: undefined, base: undefined };

/**
 * A new part starts from the laps the cars have then. The first part (and practice,
 * which has one) starts the session, so it counts from zero even when the page opened
 * late; a later part is known only when the page saw the part before it.
 */
export function recordPartLaps(history: PartLaps, state: LiveTimingState): PartLaps {
  const part = state.session.part?.number;
  if (part === history.part && history.base !== undefined) return history;
  if (part === undefined || part === 1) return { part, base: new Map() };
  if (history.part === part) return history;
  const seenBefore = history.part !== undefined && history.part < part;
  if (!seenBefore) return { part, base: undefined };
  const base = new Map<number, number>();
  for (const d of state.liveDrivers) base.set(d.number, d.lapsCompleted ?? 0);
  return { part, base };
}

/** Per session, for the whole page: a tower re-created mid-part keeps its count. */
export const PART_LAPS_HISTORY = createSessionHistory(NO_PART_LAPS, recordPartLaps);

export function lapsInPart(
  laps: PartLaps,
  d: { number: number; lapsCompleted?: number | undefined },
): string {
  if (laps.base === undefined || d.lapsCompleted === undefined) return VALUE_MASK;
  return String(Math.max(0, d.lapsCompleted - (laps.base.get(d.number) ?? 0)));
}

/**
 * "LAP 12 / 57": the lap being watched (the viewer's in delayed mode), the total shown
 * only when known.
 */
export function lapCounter(session: Pick<LiveSession, "totalLaps">, lap: number): string {
  return session.totalLaps === undefined ? `LAP ${lap}` : `LAP ${lap} / ${session.totalLaps}`;
}

/**
 * The gap cell of a line. Against the clock the leader shows its time and the others
 * their gap to it; a car out of the session keeps the time it went out with.
 */
function gapText(d: TowerLine, column: GapColumn, timed: boolean): string {
  const leader = d.position === 1;
  if (column === "BEST") return d.bestLap;
  if (timed) return leader || d.knockedOut === true ? d.bestLap : (d.gapToFastest ?? MISSING);
  if (column === "GAP" || leader) return d.gapToLeader;
  return d.intervalToAhead;
}

type TowerLine = LiveTimingState["liveDrivers"][number];

export function towerRows(
  state: Pick<LiveTimingState, "drivers" | "liveDrivers"> & {
    session?: Pick<LiveSession, "type" | "part">;
  },
  column: GapColumn,
  redacted: boolean,
  hiddenTires: ReadonlySet<number> = NO_CARS,
  partLaps?: PartLaps,
): TowerRow[] {
  const rows: TowerRow[] = [];
  const bests = state.liveDrivers.map((d) => parseLapTime(d.bestLap) ?? Infinity);
  const fastest = Math.min(...bests);
  const timed = state.session !== undefined && isTimedSession(state.session.type);
  const cut = state.session === undefined ? undefined : knockoutCut(state.session);
  for (const d of state.liveDrivers) {
    const driver = state.drivers[d.number];
    if (driver === undefined) continue;
    const leader = d.position === 1;
    const gap = gapText(d, column, timed);
    const index = rows.length;
    const knockedOut = d.knockedOut === true;
    rows.push({
      number: d.number,
      position: positionText(d.position),
      code: driver.code,
      color: teamColor(driver),
      gap: redacted ? GAP_MASK : gap,
      gapDimmed: (leader && column !== "BEST" && !timed) || (timed && knockedOut),
      gapFastest:
        column === "BEST" &&
        !redacted &&
        fastest !== Infinity &&
        parseLapTime(d.bestLap) === fastest,
      lastLap: redacted ? LAP_TIME_MASK : d.lastLap,
      compound: hiddenTires.has(d.number) ? undefined : d.tire.compound,
      tireAge: redacted ? VALUE_MASK : String(d.tire.age),
      state: rowState(d),
      knockedOut,
      dropZone: cut !== undefined && index >= cut && !knockedOut,
      knockoutLine: cut !== undefined && index === cut,
      // A page that joined a part late cannot count its laps; the tyre age stays then.
      ...(timed && partLaps?.base !== undefined
        ? { laps: redacted ? VALUE_MASK : lapsInPart(partLaps, d) }
        : {}),
    });
  }
  return rows;
}
