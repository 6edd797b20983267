/** Small hand-made timing lines for the timing widgets' tests. */
import type { DriverInfo, LiveDriver } from "../lib/mv/snapshot";
import { driverInfo, liveDriver } from "./liveState";

export function line(number: number, fields: Partial<LiveDriver> = {}): LiveDriver {
  return liveDriver(number, 0, fields);
}

export function driver(number: number, code: string, teamColor = "#3671C6"): DriverInfo {
  return driverInfo(number, { code, fullName: code, team: "Team", teamColor });
}

export function driversOf(...list: DriverInfo[]): Record<number, DriverInfo> {
  return Object.fromEntries(list.map((d) => [d.number, d]));
}
