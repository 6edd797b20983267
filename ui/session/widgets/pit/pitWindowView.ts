/** What the `pit-window` widget draws, as plain rows and texts. */
import { MISSING, type LiveTimingState } from "../../../lib/mv/snapshot";
import { visibleAtLap } from "../race-control/raceControl";
import {
  COMPOUND_BADGES,
  isBehind,
  positionText,
  rowDim,
  type CompoundBadge,
  type RowDim,
  type SpoilerMode,
} from "./display";
import { projectPitWindows, type PitWindowEntry, type PitWindowStatus } from "./pitWindows";

export const PIT_WINDOW_ROWS = 8;
export const PIT_WINDOW_EMPTY_TEXT = "No tire data yet — opens once timing data starts flowing.";
export const PIT_WINDOW_CHEQUERED_TEXT = "Chequered flag — no more pit stops in this race.";

export type PitWindowMode = "tuned" | "curated" | "estimate";

export const PIT_WINDOW_MODE_TOOLTIPS: Readonly<Record<PitWindowMode, string>> = {
  tuned:
    "Track-tuned: at least one driver’s stint range is computed from p20/p80 of recent OpenF1 stints at this circuit. Caution-aware (SC/VSC → PIT NOW), condition-aware (slicks in wet → WET RISK). Falls back to curated estimate / global heuristic where track-specific data is thin.",
  curated:
    "Curated estimate: race-engineering intuition for circuits where OpenF1 data is too SC-chaotic to produce clean percentiles (Jeddah, Miami, Baku, Austin, Las Vegas). The dataset wins automatically once it accumulates clean stints. Caution-aware and condition-aware.",
  estimate:
    "Global heuristic projection from compound + tire age — widest spread. Per-track tuning kicks in once OpenF1 has data for this circuit. Caution-aware (SC/VSC → PIT NOW), condition-aware (slicks in wet → WET RISK).",
};

/** The best source among the shown rows names the mode. */
export function pitWindowMode(entries: readonly Pick<PitWindowEntry, "source">[]): PitWindowMode {
  if (entries.some((e) => e.source === "track-tuned")) return "tuned";
  if (entries.some((e) => e.source === "curated")) return "curated";
  return "estimate";
}

/**
 * How a status is drawn: "wet-risk" a blue badge, "cheap-stop" a green badge,
 * "overdue" a red badge, "in-window" amber bold text, "plain" plain text.
 */
export type StatusTone = "wet-risk" | "cheap-stop" | "overdue" | "in-window" | "plain";

export interface StatusCell {
  text: string;
  tone: StatusTone;
  tooltip: string | undefined;
}

const TO_FLAG_TOOLTIP =
  "A stint on this compound usually lasts past the race distance: no stop expected before the flag.";
const WET_RISK_TOOLTIP =
  "Slick tires while the track is wet/damp — the dry-stint projection is invalid. Driver should switch to inters or wets.";
const CHEAP_STOP_TOOLTIP =
  " out — pit-stop time loss is much smaller than under green. Cheap-stop opportunity for in-window or near-window drivers.";

export function statusCell(status: PitWindowStatus): StatusCell {
  switch (status.kind) {
    case "unavailable":
      return { text: MISSING, tone: "plain", tooltip: undefined };
    case "condition-mismatch":
      return { text: "WET RISK", tone: "wet-risk", tooltip: WET_RISK_TOOLTIP };
    case "cheap-stop": {
      const sc = status.flag === "sc";
      return {
        text: `PIT NOW · ${sc ? "SC" : "VSC"}`,
        tone: "cheap-stop",
        tooltip: (sc ? "Safety car" : "Virtual safety car") + CHEAP_STOP_TOOLTIP,
      };
    }
    case "overdue":
      return {
        text: `OVR +${status.lapsOver}`,
        tone: "overdue",
        tooltip: `${status.lapsOver} laps past expected stint length`,
      };
    case "in-window":
      return {
        text: `STOP L${status.stopAtMin}–${status.stopAtMax}`,
        tone: "in-window",
        tooltip: undefined,
      };
    case "future":
      return {
        text: `L${status.stopAtMin}–${status.stopAtMax}`,
        tone: "plain",
        tooltip: undefined,
      };
    case "to-flag":
      return { text: "TO FLAG", tone: "plain", tooltip: TO_FLAG_TOOLTIP };
  }
}

/** The tyre at the viewer's lap is unknown; today's would give a stop away. */
export const UNKNOWN_COMPOUND: CompoundBadge = {
  letter: "?",
  color: "#8b95a1",
  label: "tire not known at this lap",
};

const HIDDEN_STATUS: StatusCell = { text: MISSING, tone: "plain", tooltip: undefined };

export interface PitWindowRow {
  number: number;
  position: string;
  code: string;
  teamColor: string;
  compound: CompoundBadge;
  /** The tyre age in parentheses, "(12)"; "(—)" behind live. */
  age: string;
  status: StatusCell;
  dim: RowDim;
}

export interface PitWindowView {
  title: "Pit Window";
  mode: PitWindowMode;
  /** The mode word and " ?", the hint that the tooltip explains it. */
  modeText: string;
  modeTooltip: string;
  /** Shown instead of rows when there are none. */
  emptyText: string | undefined;
  rows: PitWindowRow[];
  /** The lap the windows were computed for. */
  lap: number;
  redacted: boolean;
}

const place = (p: number) => (p >= 1 ? p : Number.POSITIVE_INFINITY);

/**
 * Whether the race is over as the viewer sees it: the chequered flag is among the
 * race-control messages up to the lap, or (when not behind) the session has ended.
 */
export function chequeredFlagShown(
  state: LiveTimingState,
  lap: number,
  spoilerMode: SpoilerMode,
  redacted: boolean,
): boolean {
  if (!redacted) {
    const { status, flagState } = state.session;
    if (status === "finished" || flagState === "chequered") return true;
  }
  return visibleAtLap(state.raceControl, spoilerMode, lap).some(
    (m) => m.category === "flag" && /\bCHEQUERED FLAG\b/i.test(m.text),
  );
}

/**
 * The eight most urgent cars. Behind live the windows are computed for the handed
 * lap and every status is hidden, and so is the tyre age: it is the age at the
 * newest lap, and a small one would give away a stop the viewer has not seen yet. Cars
 * the live state has no driver for are left out before the cut, so they never take one of the eight places.
 */
export function pitWindowView(
  state: LiveTimingState | null | undefined,
  lap: number,
  spoilerMode: SpoilerMode,
  hiddenTires: ReadonlySet<number> = new Set(),
): PitWindowView {
  const currentLap = state?.session.currentLap ?? 0;
  const redacted = isBehind(spoilerMode, lap, currentLap);
  const usedLap = redacted ? lap : currentLap;
  const over = state != null && chequeredFlagShown(state, usedLap, spoilerMode, redacted);
  const entries =
    state == null || over
      ? []
      : projectPitWindows(
          state.liveDrivers,
          usedLap,
          state.session.flagState,
          state.session.weather.condition,
          state.session.circuitId,
          state.session.totalLaps,
        );

  // Behind live every status is hidden, and so must be the urgency order they make
  // (an overdue car on top would tell that it has not stopped yet): race order instead.
  if (redacted)
    entries.sort((a, b) => place(a.position) - place(b.position) || a.number - b.number);

  const shown: PitWindowEntry[] = [];
  const rows: PitWindowRow[] = [];
  for (const entry of entries) {
    if (rows.length === PIT_WINDOW_ROWS) break;
    const driver = state?.drivers[entry.number];
    if (driver === undefined) continue;
    shown.push(entry);
    rows.push({
      number: entry.number,
      position: positionText(entry.position),
      code: driver.code,
      teamColor: driver.teamColor,
      compound: hiddenTires.has(entry.number) ? UNKNOWN_COMPOUND : COMPOUND_BADGES[entry.compound],
      age: `(${redacted ? MISSING : entry.age})`,
      status: redacted ? HIDDEN_STATUS : statusCell(entry.status),
      dim: rowDim(entry),
    });
  }

  const mode = pitWindowMode(shown);
  return {
    title: "Pit Window",
    mode,
    modeText: `${mode} ?`,
    modeTooltip: PIT_WINDOW_MODE_TOOLTIPS[mode],
    emptyText: over
      ? PIT_WINDOW_CHEQUERED_TEXT
      : rows.length === 0
        ? PIT_WINDOW_EMPTY_TEXT
        : undefined,
    rows,
    lap: usedLap,
    redacted,
  };
}
