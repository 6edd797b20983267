/**
 * What the three championship widgets draw, as plain rows and texts: the drivers'
 * panel, the constructors' panel and the two side by side. The widgets only fetch
 * the standings (see ./standings) and lay these out.
 */
import type { LiveTimingState } from "../../../lib/mv/snapshot";
import {
  projectChampionship,
  type ChampionshipProjection,
  type ConstructorStandingInput,
  type DriverStandingInput,
  type Movement,
} from "./projection";
import type { SpoilerMode } from "./standings";
import { constructorDisplayName, teamColor } from "./teams";

export interface MovementMark {
  symbol: "▲" | "▼" | "·";
  /** Up is drawn green, down red, same dim. */
  tone: Movement;
  /** The accessible label. */
  label: string;
  tooltip: string | undefined;
}

export const MOVEMENT_MARKS: Readonly<Record<Movement, MovementMark>> = {
  up: {
    symbol: "▲",
    tone: "up",
    label: "Position up",
    tooltip: "Projected to gain a championship position",
  },
  down: {
    symbol: "▼",
    tone: "down",
    label: "Position down",
    tooltip: "Projected to lose a championship position",
  },
  same: { symbol: "·", tone: "same", label: "Position unchanged", tooltip: undefined },
};

/** Arrows only mean something while a session is adding points. */
export function movementMark(movement: Movement, isProjecting: boolean): MovementMark {
  return MOVEMENT_MARKS[isProjecting ? movement : "same"];
}

/** Numbers are dotted once a viewer behind live has started watching the session. */
export function isChampionshipRedacted(spoilerMode: SpoilerMode, lap: number): boolean {
  return spoilerMode === "delayed" && lap > 0;
}

/** The right-hand header text: the season and whether the numbers are live. */
export function championshipStatus(season: number, isProjecting: boolean): string {
  return `${season} · ${isProjecting ? "live" : "post-round"}`;
}

export const LOADING_TEXT = "Loading…";
export const NO_STANDINGS_TEXT = "No standings yet.";
export const COLUMN_HEAD = ["Pre", "+", "Fin"] as const;
export const DEFAULT_ROW_LIMIT = 10;

/** The three numbers a row shows while projecting, already as texts. */
export interface PointsBreakdown {
  currentPoints: string;
  /** "+" and the delta, or "—" when the car earns nothing. */
  delta: string;
  /** Drawn green. */
  deltaPositive: boolean;
}

export interface StandingRow {
  /** `driverId` or `constructorId`. */
  key: string;
  mark: MovementMark;
  teamColor: string;
  /** The projected position. */
  position: string;
  /** A driver's code or a constructor's display name. */
  label: string;
  /** Present only while projecting. */
  breakdown: PointsBreakdown | undefined;
  /** Bold while projecting. */
  projectedPoints: string;
  /** Only the combined widget has one, and only while projecting. */
  tooltip: string | undefined;
}

export type ColumnBody =
  | { kind: "loading"; text: typeof LOADING_TEXT }
  | { kind: "empty"; text: typeof NO_STANDINGS_TEXT }
  | { kind: "rows"; rows: StandingRow[] };

export interface PanelView {
  ariaLabel: string;
  title: string;
  status: string;
  /** The "Pre / + / Fin" head over the number columns, shown while projecting. */
  columnHead: typeof COLUMN_HEAD | undefined;
  body: ColumnBody;
}

export interface CombinedView {
  ariaLabel: string;
  title: string;
  status: string;
  columns: [
    { heading: "Drivers"; body: ColumnBody },
    { heading: "Constructors"; body: ColumnBody },
  ];
}

export interface ChampionshipViewInput {
  /** Undefined until the answer has arrived; a failed request arrives as []. */
  driverStandings: readonly DriverStandingInput[] | undefined;
  constructorStandings: readonly ConstructorStandingInput[] | undefined;
  state: Pick<LiveTimingState, "session" | "liveDrivers" | "drivers"> | null | undefined;
  /** The lap and mode the page hands every widget. */
  lap: number;
  spoilerMode: SpoilerMode;
  /** The season the standings were fetched for. */
  season: number;
  limit?: number;
}

interface RowSubject {
  key: string;
  label: string;
  teamColor: string;
  currentPoints: number;
  projectedDelta: number;
  projectedPoints: number;
  projectedPosition: number;
  movement: Movement;
}

type Style = "panel" | "combined";

function toRow(
  subject: RowSubject,
  isProjecting: boolean,
  redacted: boolean,
  style: Style,
): StandingRow {
  const current = String(subject.currentPoints);
  const delta = subject.projectedDelta > 0 ? `+${subject.projectedDelta}` : "—";
  const projected = String(subject.projectedPoints);
  const breakdown: PointsBreakdown | undefined = !isProjecting
    ? undefined
    : redacted
      ? {
          currentPoints: style === "combined" ? "·" : "··",
          delta: "·",
          deltaPositive: false,
        }
      : { currentPoints: current, delta, deltaPositive: subject.projectedDelta > 0 };
  return {
    key: subject.key,
    mark: movementMark(subject.movement, isProjecting),
    teamColor: subject.teamColor,
    position: redacted ? "·" : String(subject.projectedPosition),
    label: subject.label,
    breakdown,
    projectedPoints: redacted ? "··" : projected,
    // The tooltip spells out the numbers the dots hide, so a redacted row has none.
    tooltip:
      style === "combined" && isProjecting && !redacted
        ? `PRE ${current} · race +${subject.projectedDelta} · FIN ${projected}`
        : undefined,
  };
}

function project(input: ChampionshipViewInput): ChampionshipProjection {
  const state = input.state ?? undefined;
  return projectChampionship(
    input.driverStandings ?? [],
    input.constructorStandings ?? [],
    state?.liveDrivers ?? [],
    state?.session.type ?? "",
    state?.drivers,
  );
}

function driverRows(
  projection: ChampionshipProjection,
  input: ChampionshipViewInput,
  style: Style,
): StandingRow[] {
  const redacted = isChampionshipRedacted(input.spoilerMode, input.lap);
  return projection.drivers.slice(0, input.limit ?? DEFAULT_ROW_LIMIT).map((d) =>
    toRow(
      {
        ...d,
        key: d.driverId,
        label: d.code !== "" ? d.code : d.familyName,
        teamColor: teamColor(d.constructorId),
      },
      projection.isProjecting,
      redacted,
      style,
    ),
  );
}

function constructorRows(
  projection: ChampionshipProjection,
  input: ChampionshipViewInput,
  style: Style,
): StandingRow[] {
  const redacted = isChampionshipRedacted(input.spoilerMode, input.lap);
  return projection.constructors.slice(0, input.limit ?? DEFAULT_ROW_LIMIT).map((c) =>
    toRow(
      {
        ...c,
        key: c.constructorId,
        label: constructorDisplayName(c.name),
        teamColor: teamColor(c.constructorId),
      },
      projection.isProjecting,
      redacted,
      style,
    ),
  );
}

function panelBody(arrived: boolean, rows: StandingRow[]): ColumnBody {
  if (!arrived) return { kind: "loading", text: LOADING_TEXT };
  if (rows.length === 0) return { kind: "empty", text: NO_STANDINGS_TEXT };
  return { kind: "rows", rows };
}

function panel(
  input: ChampionshipViewInput,
  ariaLabel: string,
  title: string,
  arrived: boolean,
  rowsOf: (p: ChampionshipProjection) => StandingRow[],
): PanelView {
  const projection = project(input);
  const body = panelBody(arrived, arrived ? rowsOf(projection) : []);
  return {
    ariaLabel,
    title,
    status: championshipStatus(input.season, projection.isProjecting),
    columnHead: body.kind === "rows" && projection.isProjecting ? COLUMN_HEAD : undefined,
    body,
  };
}

/** `championship-panel`: the drivers, waiting for the driver standings only. */
export function driversPanelView(input: ChampionshipViewInput): PanelView {
  return panel(
    input,
    "Drivers' Championship",
    "Drivers",
    input.driverStandings !== undefined,
    (p) => driverRows(p, input, "panel"),
  );
}

/**
 * `constructors-panel`: the constructors, waiting for the constructor standings only;
 * until the driver standings are in, no team receives live points.
 */
export function constructorsPanelView(input: ChampionshipViewInput): PanelView {
  return panel(
    input,
    "Constructors' Championship",
    "Constructors",
    input.constructorStandings !== undefined,
    (p) => constructorRows(p, input, "panel"),
  );
}

/**
 * `championships-combined`: both tables in compact form. Both columns load until
 * either list arrives; an empty list then stays an empty column.
 */
export function combinedView(input: ChampionshipViewInput): CombinedView {
  const projection = project(input);
  const arrived = input.driverStandings !== undefined || input.constructorStandings !== undefined;
  const body = (rows: () => StandingRow[]): ColumnBody =>
    arrived ? { kind: "rows", rows: rows() } : { kind: "loading", text: LOADING_TEXT };
  return {
    ariaLabel: "Championships",
    title: "Championships",
    status: championshipStatus(input.season, projection.isProjecting),
    columns: [
      { heading: "Drivers", body: body(() => driverRows(projection, input, "combined")) },
      {
        heading: "Constructors",
        body: body(() => constructorRows(projection, input, "combined")),
      },
    ],
  };
}
