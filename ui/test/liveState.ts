/**
 * Small hand-made live states for widget tests: one car's timing line, one driver's
 * identity and a whole state, each with neutral defaults a test overrides where it
 * matters.
 */
import type { DriverInfo, LiveDriver, LiveSession, LiveTimingState } from "../lib/mv/snapshot";

export function liveDriver(
  number: number,
  position: number,
  extra: Partial<LiveDriver> = {},
): LiveDriver {
  return {
    number,
    position,
    gapToLeader: "—",
    intervalToAhead: "—",
    lastLap: "—",
    bestLap: "—",
    sectors: [{ status: "unset" }, { status: "unset" }, { status: "unset" }],
    tire: { compound: "medium", age: 0 },
    pitStops: 0,
    inPit: false,
    retired: false,
    ...extra,
  };
}

export function driverInfo(number: number, extra: Partial<DriverInfo> = {}): DriverInfo {
  return {
    number,
    code: `C${number}`,
    fullName: "",
    team: "",
    teamColor: "#888888",
    countryCode: "",
    ...extra,
  };
}

/** A live race at lap 30 in the dry, with these cars and driver entries. */
export function liveState(
  liveDrivers: LiveDriver[],
  session: Partial<LiveSession> = {},
  drivers: DriverInfo[] = liveDrivers.map((c) => driverInfo(c.number)),
): LiveTimingState {
  return {
    session: {
      id: "s",
      type: "race",
      raceName: "Test Grand Prix",
      circuitId: "Monza",
      currentLap: 30,
      flagState: "green",
      status: "live",
      weather: { airTempC: 20, trackTempC: 30, humidity: 50, windKph: 1, condition: "dry" },
      ...session,
    },
    drivers: Object.fromEntries(drivers.map((d) => [d.number, d])),
    liveDrivers,
    raceControl: [],
    telemetry: {},
  };
}
