/** Small hand-made timing lines for the timing widgets' tests. */
import type { DriverInfo, LiveDriver } from "../../../lib/mv/snapshot";

export function line(number: number, fields: Partial<LiveDriver> = {}): LiveDriver {
  return {
    number,
    position: 0,
    gapToLeader: "—",
    intervalToAhead: "—",
    lastLap: "—",
    bestLap: "—",
    sectors: [{ status: "unset" }, { status: "unset" }, { status: "unset" }],
    tire: { compound: "medium", age: 0 },
    pitStops: 0,
    inPit: false,
    retired: false,
    ...fields,
  };
}

export function driver(number: number, code: string, teamColor = "#3671C6"): DriverInfo {
  return { number, code, fullName: code, team: "Team", teamColor, countryCode: "" };
}

export function driversOf(...list: DriverInfo[]): Record<number, DriverInfo> {
  return Object.fromEntries(list.map((d) => [d.number, d]));
}
