/**
 * The championships as they would stand if the session ended now: the standings from
 * before the session plus the points each car's current position would earn.
 *
 * The standings come from the season service and the positions from live timing; the
 * only thing the two sources share is the car number, which the service calls the
 * driver's permanent number. Pure: the widgets and the assistant call it again on
 * every live-state update.
 */

/** A live timing line, as far as the projection reads it. */
export interface ProjectionCar {
  number: number;
  /** 1 upward; 0 or anything else that is not a place earns nothing. */
  position: number;
  retired: boolean;
}

/** A live driver's three-letter code by car number (the live state's `drivers`). */
export type LiveDriverCodes = Readonly<Record<number, { code: string } | undefined>>;

/** A driver standing row as the season service sends it (numbers as text or numbers). */
export interface DriverStandingInput {
  position?: string | number | undefined;
  points: string | number;
  Driver: {
    driverId: string;
    permanentNumber?: string | number | undefined;
    code?: string | undefined;
    givenName: string;
    familyName: string;
  };
  Constructors?: ReadonlyArray<{ constructorId: string; name: string }> | undefined;
}

export interface ConstructorStandingInput {
  position?: string | number | undefined;
  points: string | number;
  Constructor: { constructorId: string; name: string };
}

export type Movement = "up" | "down" | "same";

export interface ProjectedDriver {
  driverId: string;
  permanentNumber: number | undefined;
  code: string;
  givenName: string;
  familyName: string;
  /** Empty when the row names no constructor. */
  constructorId: string;
  constructorName: string;
  currentPoints: number;
  projectedDelta: number;
  projectedPoints: number;
  /** 0 when the service gave no position. */
  currentPosition: number;
  projectedPosition: number;
  movement: Movement;
}

export interface ProjectedConstructor {
  constructorId: string;
  name: string;
  currentPoints: number;
  projectedDelta: number;
  projectedPoints: number;
  currentPosition: number;
  projectedPosition: number;
  movement: Movement;
}

export interface ChampionshipProjection {
  drivers: ProjectedDriver[];
  constructors: ProjectedConstructor[];
  /** A race or sprint with at least one live car. */
  isProjecting: boolean;
}

const RACE_POINTS: readonly number[] = [25, 18, 15, 12, 10, 8, 6, 4, 2, 1];
const SPRINT_POINTS: readonly number[] = [8, 7, 6, 5, 4, 3, 2, 1];

/** Points a classified place earns in a session of this type; no bonus points. */
export function pointsForPosition(position: number, sessionType: string): number {
  const table =
    sessionType === "race" ? RACE_POINTS : sessionType === "sprint" ? SPRINT_POINTS : undefined;
  if (table === undefined || !Number.isInteger(position) || position < 1) return 0;
  return table[position - 1] ?? 0;
}

/** A number from the service's text or number; undefined for anything else. */
function toNumber(x: unknown): number | undefined {
  if (typeof x === "number") return Number.isFinite(x) ? x : undefined;
  if (typeof x !== "string" || x.trim() === "") return undefined;
  const n = Number(x.trim());
  return Number.isFinite(n) ? n : undefined;
}

/** A place in the standings; 0 when there is none. */
function toPosition(x: unknown): number {
  const n = toNumber(x);
  return n !== undefined && Number.isInteger(n) && n >= 1 ? n : 0;
}

function toCarNumber(x: unknown): number | undefined {
  const n = toNumber(x);
  return n !== undefined && Number.isInteger(n) && n >= 0 ? n : undefined;
}

interface Ranked {
  projectedPoints: number;
  currentPosition: number;
  projectedPosition: number;
  movement: Movement;
}

/**
 * Sorts by projected points, a tie keeping the pre-session order, then numbers the
 * rows. A row the service gave no position goes after the placed rows of its tie:
 * reading "no position" as 0 would put it ahead of all of them.
 */
function rank<T extends Ranked>(rows: T[]): T[] {
  const place = (p: number) => (p === 0 ? Number.POSITIVE_INFINITY : p);
  const sorted = rows
    .map((row, index) => ({ row, index }))
    .sort(
      (a, b) =>
        b.row.projectedPoints - a.row.projectedPoints ||
        compare(place(a.row.currentPosition), place(b.row.currentPosition)) ||
        a.index - b.index,
    )
    .map(({ row }) => row);
  sorted.forEach((row, i) => {
    row.projectedPosition = i + 1;
    row.movement = movementOf(row.currentPosition, row.projectedPosition);
  });
  return sorted;
}

function compare(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

function movementOf(current: number, projected: number): Movement {
  if (current === 0 || projected === 0) return "same";
  if (projected < current) return "up";
  if (projected > current) return "down";
  return "same";
}

/**
 * Which live car each driver row stands for. A row is linked through its permanent
 * number. A reigning champion races with number 1 while the service keeps his own
 * permanent number, so a car whose number no row carries is linked by its
 * three-letter code instead, when exactly one row with that code is still unlinked;
 * without this the race leader of a whole season would earn nothing.
 */
function linkCars(
  driverStandings: readonly DriverStandingInput[],
  liveByNumber: ReadonlyMap<number, ProjectionCar>,
  codes: LiveDriverCodes | undefined,
): Map<DriverStandingInput, ProjectionCar> {
  const links = new Map<DriverStandingInput, ProjectionCar>();
  const numbered = new Set<number>();
  for (const row of driverStandings) {
    const number = toCarNumber(row.Driver.permanentNumber);
    if (number === undefined) continue;
    numbered.add(number);
    const car = liveByNumber.get(number);
    if (car !== undefined) links.set(row, car);
  }
  if (codes === undefined) return links;
  for (const car of liveByNumber.values()) {
    if (numbered.has(car.number)) continue;
    const code = codes[car.number]?.code.trim().toUpperCase();
    if (code === undefined || code === "") continue;
    const candidates = driverStandings.filter(
      (row) => !links.has(row) && row.Driver.code?.trim().toUpperCase() === code,
    );
    if (candidates.length === 1 && candidates[0] !== undefined) links.set(candidates[0], car);
  }
  return links;
}

/**
 * Drivers' and constructors' standings as if the session ended now. Outside races
 * and sprints, and without live cars, the standings come back as they are.
 *
 * `codes` (the live state's `drivers`) lets a car whose number is not its driver's
 * permanent number still be found; without it cars are linked by number alone.
 */
export function projectChampionship(
  driverStandings: readonly DriverStandingInput[],
  constructorStandings: readonly ConstructorStandingInput[],
  liveDrivers: readonly ProjectionCar[],
  sessionType: string,
  codes?: LiveDriverCodes,
): ChampionshipProjection {
  const projecting = sessionType === "race" || sessionType === "sprint";
  const liveByNumber = new Map<number, ProjectionCar>();
  for (const car of liveDrivers) liveByNumber.set(car.number, car);
  const links = linkCars(driverStandings, liveByNumber, codes);

  const earned = (car: ProjectionCar | undefined) =>
    projecting && car !== undefined && !car.retired
      ? pointsForPosition(car.position, sessionType)
      : 0;

  const drivers = driverStandings.map((row): ProjectedDriver => {
    const team = row.Constructors?.[0];
    const delta = earned(links.get(row));
    const currentPoints = toNumber(row.points) ?? 0;
    return {
      driverId: row.Driver.driverId,
      permanentNumber: toCarNumber(row.Driver.permanentNumber),
      code: row.Driver.code ?? "",
      givenName: row.Driver.givenName,
      familyName: row.Driver.familyName,
      constructorId: team?.constructorId ?? "",
      constructorName: team?.name ?? "",
      currentPoints,
      projectedDelta: delta,
      projectedPoints: currentPoints + delta,
      currentPosition: toPosition(row.position),
      projectedPosition: 0,
      movement: "same",
    };
  });

  // Each live car counts once for the team its linked row names, however many rows
  // happen to carry its number.
  const teamOfCar = new Map<number, string>();
  for (const [row, car] of links) {
    const team = row.Constructors?.[0];
    if (team !== undefined) teamOfCar.set(car.number, team.constructorId);
  }
  const teamDelta = new Map<string, number>();
  for (const car of liveByNumber.values()) {
    const team = teamOfCar.get(car.number);
    if (team !== undefined) teamDelta.set(team, (teamDelta.get(team) ?? 0) + earned(car));
  }

  const constructors = constructorStandings.map((row): ProjectedConstructor => {
    const currentPoints = toNumber(row.points) ?? 0;
    const delta = projecting ? (teamDelta.get(row.Constructor.constructorId) ?? 0) : 0;
    return {
      constructorId: row.Constructor.constructorId,
      name: row.Constructor.name,
      currentPoints,
      projectedDelta: delta,
      projectedPoints: currentPoints + delta,
      currentPosition: toPosition(row.position),
      projectedPosition: 0,
      movement: "same",
    };
  });

  return {
    drivers: rank(drivers),
    constructors: rank(constructors),
    isProjecting: projecting && liveDrivers.length > 0,
  };
}
