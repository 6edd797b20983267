/**
 * When each car's next pit stop is due: the laps between which a stint on its
 * compound usually ends, counted from the lap its tyres were fitted, with the
 * situations that change the call (a safety car makes a stop cheap; slicks on a wet
 * track make the dry estimate meaningless).
 */
import type { FlagState, LiveDriver, SessionWeather, TireCompound } from "../../../lib/mv/snapshot";
import { GLOBAL_STINTS, lookupStintStats } from "./stintStats";

export type PitWindowSource = "track-tuned" | "curated" | "global-heuristic" | "unavailable";

export type PitWindowStatus =
  | { kind: "unavailable" }
  | { kind: "condition-mismatch" }
  | { kind: "cheap-stop"; flag: "sc" | "vsc"; stopAtMin: number; stopAtMax: number }
  | { kind: "overdue"; lapsOver: number }
  | { kind: "in-window"; stopAtMin: number; stopAtMax: number }
  | { kind: "future"; stopAtMin: number; stopAtMax: number }
  | { kind: "to-flag" };

export interface PitWindowEntry {
  number: number;
  position: number;
  compound: TireCompound;
  /** Tyre age in laps. */
  age: number;
  inPit: boolean;
  retired: boolean;
  status: PitWindowStatus;
  source: PitWindowSource;
  /** Smaller sorts first; retired cars are +Infinity. */
  sortKey: number;
}

export type PitWindowCar = Pick<LiveDriver, "number" | "position" | "tire" | "inPit" | "retired">;

/** A stop this many laps before the window opens is still worth taking under caution. */
export const CHEAP_STOP_LOOKAHEAD = 5;

const CHEAP_STOP_KEY = -100;
const CONDITION_MISMATCH_KEY = -75;
// After every window still to come, before the retired cars.
const TO_FLAG_KEY = 1_000_000;

function isSlick(compound: TireCompound): boolean {
  return compound === "soft" || compound === "medium" || compound === "hard";
}

function statusOf(
  car: PitWindowCar,
  lap: number,
  caution: "sc" | "vsc" | undefined,
  wet: boolean,
  stopAtMin: number,
  stopAtMax: number,
): { status: PitWindowStatus; sortKey: number } {
  if (stopAtMin > stopAtMax) return { status: { kind: "to-flag" }, sortKey: TO_FLAG_KEY };
  if (wet && isSlick(car.tire.compound)) {
    return { status: { kind: "condition-mismatch" }, sortKey: CONDITION_MISMATCH_KEY };
  }
  if (caution !== undefined && stopAtMin - lap <= CHEAP_STOP_LOOKAHEAD) {
    return {
      status: { kind: "cheap-stop", flag: caution, stopAtMin, stopAtMax },
      sortKey: CHEAP_STOP_KEY,
    };
  }
  if (lap > stopAtMax) {
    const lapsOver = lap - stopAtMax;
    return { status: { kind: "overdue", lapsOver }, sortKey: -lapsOver };
  }
  if (lap >= stopAtMin) return { status: { kind: "in-window", stopAtMin, stopAtMax }, sortKey: 0 };
  return {
    status: { kind: "future", stopAtMin, stopAtMax },
    sortKey: Math.max(1, stopAtMin - lap),
  };
}

function compare(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

/**
 * One entry per car, most urgent first: cheap stops, slicks in the wet, overdue cars
 * (most overdue first), open windows, windows opening soonest, cars that run to the
 * flag, retired cars last. Equal urgency goes by race position; a car without a
 * position (0) comes after the placed cars instead of before them.
 *
 * With the race distance known no stop is projected past it: a stop is worth making
 * at the latest at the end of the second-to-last lap, so a window is cut there, and a
 * car whose window would open later (or any car on the last lap) runs to the flag.
 */
export function projectPitWindows(
  liveDrivers: readonly PitWindowCar[],
  lap: number,
  flagState: FlagState,
  condition: SessionWeather["condition"],
  circuitId: string | null | undefined,
  totalLaps?: number,
): PitWindowEntry[] {
  const lastStop =
    totalLaps !== undefined && totalLaps > 0 ? totalLaps - 1 : Number.POSITIVE_INFINITY;
  const caution =
    flagState === "safety_car" ? "sc" : flagState === "virtual_safety_car" ? "vsc" : undefined;
  const wet = condition === "wet" || condition === "damp";

  const entries = liveDrivers.map((car): PitWindowEntry => {
    const base = {
      number: car.number,
      position: car.position,
      compound: car.tire.compound,
      age: car.tire.age,
      inPit: car.inPit,
      retired: car.retired,
    };
    if (car.retired) {
      return {
        ...base,
        status: { kind: "unavailable" },
        source: "unavailable",
        sortKey: Number.POSITIVE_INFINITY,
      };
    }
    const known = lookupStintStats(circuitId, car.tire.compound);
    const range = known?.stats ?? GLOBAL_STINTS[car.tire.compound];
    const stintStart = Math.max(0, lap - car.tire.age);
    const stopAtMin = stintStart + range.min;
    // Past the last useful lap the window closes (an empty window reads as "to the flag").
    const stopAtMax = lap > lastStop ? -1 : Math.min(stintStart + range.max, lastStop);
    return {
      ...base,
      ...statusOf(car, lap, caution, wet, stopAtMin, stopAtMax),
      source: known?.source ?? "global-heuristic",
    };
  });

  const place = (p: number) => (p >= 1 ? p : Number.POSITIVE_INFINITY);
  return entries
    .map((entry, index) => ({ entry, index }))
    .sort(
      (a, b) =>
        compare(a.entry.sortKey, b.entry.sortKey) ||
        compare(place(a.entry.position), place(b.entry.position)) ||
        a.index - b.index,
    )
    .map(({ entry }) => entry);
}
