/**
 * A synthetic race state for the timing widgets' tests and benchmark: a full field
 * at a given lap, with a leader, lapped cars, a car in the pit lane, a retired car
 * and car data. Values are deterministic in the lap so that successive laps form a
 * plausible history.
 */
import type {
  CarTelemetry,
  DriverInfo,
  LiveDriver,
  LiveTimingState,
  TireCompound,
} from "../lib/mv/snapshot";

const FIELD: ReadonlyArray<[number, string, string, string]> = [
  [1, "VER", "Red Bull Racing", "3671C6"],
  [4, "NOR", "McLaren", "FF8000"],
  [16, "LEC", "Ferrari", "E8002D"],
  [81, "PIA", "McLaren", "FF8000"],
  [44, "HAM", "Ferrari", "E8002D"],
  [63, "RUS", "Mercedes", "27F4D2"],
  [12, "ANT", "Mercedes", "27F4D2"],
  [14, "ALO", "Aston Martin", "229971"],
  [18, "STR", "Aston Martin", "229971"],
  [10, "GAS", "Alpine", "FF87BC"],
  [43, "COL", "Alpine", "FF87BC"],
  [23, "ALB", "Williams", "64C4FF"],
  [55, "SAI", "Williams", "64C4FF"],
  [22, "TSU", "Red Bull Racing", "3671C6"],
  [30, "LAW", "Racing Bulls", "6692FF"],
  [6, "HAD", "Racing Bulls", "6692FF"],
  [27, "HUL", "Kick Sauber", "52E252"],
  [5, "BOR", "Kick Sauber", "52E252"],
  [31, "OCO", "Haas F1 Team", "B6BABD"],
  [87, "BEA", "Haas F1 Team", "B6BABD"],
];

const COMPOUNDS: readonly TireCompound[] = ["medium", "hard", "soft", "inter", "wet"];

function lapTimeText(ms: number): string {
  const minutes = Math.floor(ms / 60_000);
  return `${minutes}:${((ms - minutes * 60_000) / 1000).toFixed(3).padStart(6, "0")}`;
}

export interface RaceFixtureOptions {
  lap?: number;
  totalLaps?: number;
}

/** The race at `lap` (default 24 of 57). */
export function syntheticRace({
  lap = 24,
  totalLaps = 57,
}: RaceFixtureOptions = {}): LiveTimingState {
  const drivers: Record<number, DriverInfo> = {};
  const liveDrivers: LiveDriver[] = [];
  const telemetry: Record<number, CarTelemetry> = {};
  FIELD.forEach(([number, code, team, colour], i) => {
    drivers[number] = {
      number,
      code,
      fullName: `Driver ${code}`,
      team,
      teamColor: `#${colour}`,
      countryCode: "",
    };
    const position = i + 1;
    const gap = i * (1.1 + lap * 0.05) + (lap % 3) * 0.01 * i;
    const lapped = position >= 18;
    const base = 92_000 + i * 180 + ((lap * 37 + i * 11) % 900);
    liveDrivers.push({
      number,
      position,
      gapToLeader:
        position === 1 ? `LAP ${lap}` : lapped ? `${position - 17}L` : `+${gap.toFixed(3)}`,
      intervalToAhead:
        position === 1 ? `LAP ${lap}` : lapped ? "1L" : `+${(1.1 + lap * 0.05).toFixed(3)}`,
      lastLap: lap > 1 ? lapTimeText(base) : "—",
      bestLap: lap > 1 ? lapTimeText(91_500 + i * 170) : "—",
      sectors: [{ status: "unset" }, { status: "unset" }, { status: "unset" }],
      tire: { compound: COMPOUNDS[i % 3]!, age: (lap + i) % 25 },
      pitStops: i % 3,
      inPit: position === 7,
      retired: position === 20,
    });
    if (i < 12) {
      telemetry[number] = {
        rpm: 9_000 + i * 300,
        speedKph: 250 + i * 3,
        gear: i === 5 ? 0 : 1 + (i % 8),
        throttlePct: (i * 17) % 101,
        brakePct: i % 4 === 0 ? 60 : 0,
        drs: i % 2 === 0,
      };
    }
  });
  return {
    session: {
      id: "synthetic-race",
      type: "race",
      raceName: "Synthetic Grand Prix",
      circuitId: "silverstone",
      year: 2026,
      round: 9,
      totalLaps,
      currentLap: lap,
      flagState: "green",
      status: "live",
      weather: {
        airTempC: 21.6,
        trackTempC: 38.4,
        humidity: 54.5,
        windKph: 11.5,
        condition: "dry",
      },
    },
    drivers,
    liveDrivers,
    raceControl: [],
    telemetry,
  };
}
