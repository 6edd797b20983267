/** The tire table: compound, stops and tire age per car, in running order. No React here. */
import type { LiveTimingState, TireCompound } from "../../../lib/mv/snapshot";
import {
  NO_CARS,
  VALUE_MASK,
  byPosition,
  positionText,
  rowState,
  teamColor,
  type RowState,
} from "./timing";

export interface TireRow {
  number: number;
  position: string;
  code: string;
  color: string;
  /** Undefined when the tyre at the viewer's lap is unknown. */
  compound: TireCompound | undefined;
  stops: string;
  age: string;
  state: RowState;
}

/** "1 stop", "0 stops", "2 stops". */
export function stopsText(count: number): string {
  return count === 1 ? "1 stop" : `${count} stops`;
}

/** The tire's age in laps: "12L". */
export function ageText(laps: number): string {
  return `${laps}L`;
}

export function tireRows(
  state: Pick<LiveTimingState, "drivers" | "liveDrivers">,
  redacted: boolean,
  hiddenTires: ReadonlySet<number> = NO_CARS,
): TireRow[] {
  const rows: TireRow[] = [];
  // Behind live the cars come in their order at the viewer's lap, where a car without
  // a known place belongs last, not first.
  for (const d of redacted ? state.liveDrivers : byPosition(state.liveDrivers)) {
    const driver = state.drivers[d.number];
    if (driver === undefined) continue;
    rows.push({
      number: d.number,
      position: positionText(d.position),
      code: driver.code,
      color: teamColor(driver),
      compound: hiddenTires.has(d.number) ? undefined : d.tire.compound,
      stops: redacted ? VALUE_MASK : stopsText(d.pitStops),
      age: redacted ? VALUE_MASK : ageText(d.tire.age),
      state: rowState(d),
    });
  }
  return rows;
}
