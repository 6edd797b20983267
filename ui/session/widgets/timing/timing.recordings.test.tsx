/**
 * The timing tower and the tire table over the real 2025 Miami sprint, merged up to
 * several moments of the race. Expected values come from plain scans of the raw
 * TimingData, TimingAppData, DriverList and LapCount lines (the last value each car
 * was sent), not from the merge and normaliser that build the widgets' input.
 */
import { render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import {
  HAVE_FIXTURES,
  fixturePath,
  fixtureSuiteName,
  mergeArchiveFolder,
  readJsonStream,
  snapshotTopics,
  type StreamLine,
} from "../../../test/liveTiming";
import { mapToLiveTimingState, type LiveTimingState } from "../../../lib/mv/snapshot";
import {
  GapChart,
  LapTimesList,
  PaceHeatmap,
  TelemetryPanel,
  TimingTower,
  TireTable,
  WeatherSnapshot,
} from "./index";
import { isRedacted } from "./timing";
import { tireRows } from "./tireTable";
import { lapCounter, towerRows, type GapColumn } from "./timingTower";

type Rec = Record<string, unknown>;
const isRecord = (x: unknown): x is Rec => typeof x === "object" && x !== null && !Array.isArray(x);

const FOLDER = "2025-miami-sprint";
const stream = (topic: string) =>
  readJsonStream(fixturePath("livetiming", FOLDER, `${topic}.jsonStream`));

/** What the raw lines say about one car up to a moment. */
interface RawCar {
  position?: string;
  gap?: string;
  interval?: string;
  lastLap?: string;
  bestLap?: string;
  pitStops?: number;
  stints: Array<{ compound?: string; laps?: number }>;
  code?: string;
}

function carOf(cars: Map<number, RawCar>, key: string): RawCar {
  const n = Number(key);
  let car = cars.get(n);
  if (car === undefined) {
    car = { stints: [] };
    cars.set(n, car);
  }
  return car;
}

const valueOf = (x: unknown): string | undefined =>
  isRecord(x) && typeof x.Value === "string" ? x.Value : undefined;

function scan(untilMs: number) {
  const cars = new Map<number, RawCar>();
  const until = (lines: StreamLine[]) => lines.filter((l) => l.offsetMs <= untilMs);

  for (const { value } of until(stream("TimingData"))) {
    const lines = isRecord(value) ? value.Lines : undefined;
    if (!isRecord(lines)) continue;
    for (const [key, raw] of Object.entries(lines)) {
      if (!isRecord(raw)) continue;
      const car = carOf(cars, key);
      if (typeof raw.Position === "string") car.position = raw.Position;
      if (typeof raw.GapToLeader === "string") car.gap = raw.GapToLeader;
      car.interval = valueOf(raw.IntervalToPositionAhead) ?? car.interval;
      car.lastLap = valueOf(raw.LastLapTime) ?? car.lastLap;
      car.bestLap = valueOf(raw.BestLapTime) ?? car.bestLap;
      if (typeof raw.NumberOfPitStops === "number") car.pitStops = raw.NumberOfPitStops;
    }
  }

  for (const { value } of until(stream("TimingAppData"))) {
    const lines = isRecord(value) ? value.Lines : undefined;
    if (!isRecord(lines)) continue;
    for (const [key, raw] of Object.entries(lines)) {
      if (!isRecord(raw)) continue;
      const car = carOf(cars, key);
      const stints = raw.Stints;
      // A full list replaces the stints; a record patches them by index.
      if (Array.isArray(stints)) car.stints = [];
      const entries: Array<[string, unknown]> = Array.isArray(stints)
        ? stints.map((s, i) => [String(i), s])
        : isRecord(stints)
          ? Object.entries(stints)
          : [];
      for (const [index, stint] of entries) {
        if (!isRecord(stint)) continue;
        const slot = (car.stints[Number(index)] ??= {});
        if (typeof stint.Compound === "string") slot.compound = stint.Compound;
        if (typeof stint.TotalLaps === "number") slot.laps = stint.TotalLaps;
      }
    }
  }

  for (const { value } of until(stream("DriverList"))) {
    if (!isRecord(value)) continue;
    for (const [key, raw] of Object.entries(value)) {
      if (isRecord(raw) && typeof raw.Tla === "string") carOf(cars, key).code = raw.Tla;
    }
  }

  let currentLap = 0;
  let totalLaps: number | undefined;
  for (const { value } of until(stream("LapCount"))) {
    if (!isRecord(value)) continue;
    if (typeof value.CurrentLap === "number") currentLap = value.CurrentLap;
    if (typeof value.TotalLaps === "number") totalLaps = value.TotalLaps;
  }
  return { cars, currentLap, totalLaps };
}

const shown = (text: string | undefined) => (text === undefined || text === "" ? "—" : text);
const COMPOUND_LETTER: Rec = {
  SOFT: "soft",
  MEDIUM: "medium",
  HARD: "hard",
  INTERMEDIATE: "inter",
  WET: "wet",
};

function expectedRows(raw: ReturnType<typeof scan>, column: GapColumn) {
  const known = [...raw.cars.entries()].filter(([, car]) => car.code !== undefined);
  known.sort(([, a], [, b]) => Number(a.position ?? 999) - Number(b.position ?? 999));
  return known.map(([, car]) => {
    const last = car.stints[car.stints.length - 1];
    const leader = car.position === "1";
    const gap =
      column === "BEST" ? car.bestLap : column === "GAP" || leader ? car.gap : car.interval;
    return {
      position: car.position ?? "—",
      code: car.code,
      gap: shown(gap),
      lastLap: shown(car.lastLap),
      compound: (last?.compound && COMPOUND_LETTER[last.compound]) ?? "medium",
      tireAge: String(last?.laps ?? 0),
      stops: car.pitStops ?? Math.max(0, car.stints.length - 1),
    };
  });
}

function stateAt(untilMs: number): LiveTimingState {
  const state = mapToLiveTimingState(
    snapshotTopics(mergeArchiveFolder(fixturePath("livetiming", FOLDER), untilMs)),
  );
  if (state === null) throw new Error("the recording normalised to nothing");
  return state;
}

// Early in the race, mid-race under the wet-to-dry pit stops, late, and the end.
const MOMENTS: Array<[string, number]> = [
  ["01:17:00 (lap 3)", 4_620_000],
  ["01:26:00 (lap 8)", 5_160_000],
  ["01:38:00 (lap 15)", 5_880_000],
  ["the end", Infinity],
];

describe.skipIf(!HAVE_FIXTURES)(
  fixtureSuiteName("timing widgets over the 2025 Miami sprint"),
  () => {
    it.each(MOMENTS)("tower and tire table at %s agree with the raw lines", (_name, untilMs) => {
      const raw = scan(untilMs);
      const state = stateAt(untilMs);
      expect(raw.cars.size).toBe(20);

      for (const column of ["INT", "GAP", "BEST"] as const) {
        const expected = expectedRows(raw, column);
        const rows = towerRows(state, column, false);
        expect(rows.map((r) => [r.position, r.code, r.gap])).toEqual(
          expected.map((e) => [e.position, e.code, e.gap]),
        );
        if (column === "INT") {
          expect(rows.map((r) => [r.code, r.lastLap, r.compound, r.tireAge])).toEqual(
            expected.map((e) => [e.code, e.lastLap, e.compound, e.tireAge]),
          );
        }
      }
      expect(lapCounter(state.session, state.session.currentLap)).toBe(
        `LAP ${raw.currentLap}${raw.totalLaps === undefined ? "" : ` / ${raw.totalLaps}`}`,
      );

      const tires = tireRows(state, false);
      expect(tires.map((r) => [r.code, r.compound, r.stops, r.age])).toEqual(
        expectedRows(raw, "INT").map((e) => [
          e.code,
          e.compound,
          e.stops === 1 ? "1 stop" : `${e.stops} stops`,
          `${e.tireAge}L`,
        ]),
      );
    });

    it("masks the real race behind the live lap and keeps its order", () => {
      const state = stateAt(5_880_000);
      const lap = state.session.currentLap;
      expect(lap).toBeGreaterThan(1);
      const redacted = isRedacted(state.session, lap - 1, "delayed");
      expect(redacted).toBe(true);
      const live = towerRows(state, "INT", false);
      const masked = towerRows(state, "INT", redacted);
      expect(masked.map((r) => r.code)).toEqual(live.map((r) => r.code));
      expect(new Set(masked.map((r) => `${r.gap}|${r.lastLap}|${r.tireAge}`))).toEqual(
        new Set(["▒▒▒.▒▒▒|—:——.———|—"]),
      );
      expect(new Set(tireRows(state, true).map((r) => `${r.stops}|${r.age}`))).toEqual(
        new Set(["—|—"]),
      );
    });

    it("every timing widget draws the real race, live and behind it", () => {
      const errors = vi.spyOn(console, "error");
      const states = [stateAt(5_160_000), stateAt(5_880_000)];
      const page = (state: LiveTimingState, currentLap: number, mode: "live" | "delayed") => (
        <>
          <TimingTower state={state} currentLap={currentLap} spoilerMode={mode} />
          <LapTimesList state={state} currentLap={currentLap} spoilerMode={mode} />
          <GapChart state={state} currentLap={currentLap} spoilerMode={mode} />
          <PaceHeatmap state={state} currentLap={currentLap} spoilerMode={mode} />
          <TireTable state={state} currentLap={currentLap} spoilerMode={mode} />
          <WeatherSnapshot state={state} />
          <TelemetryPanel state={state} currentLap={currentLap} spoilerMode={mode} />
        </>
      );
      const { rerender } = render(page(states[0]!, states[0]!.session.currentLap, "live"));
      rerender(page(states[1]!, states[1]!.session.currentLap, "live"));
      const chart = () => screen.getByRole("region", { name: "Gap chart" });
      expect(within(chart()).getByText("Lap 8–15")).toBeInTheDocument();
      rerender(page(states[1]!, 9, "delayed"));
      // Polled on laps 8 and 15 only: lap 15 is beyond the viewer.
      expect(within(chart()).getByText("Lap 8–8")).toBeInTheDocument();
      const tower = screen.getByRole("region", { name: "Timing tower" });
      expect(within(tower).getAllByText("▒▒▒.▒▒▒")).toHaveLength(20);
      // This recording has no car data: the panel waits.
      expect(screen.getByText(/^Waiting for car data/)).toBeInTheDocument();
      expect(errors).not.toHaveBeenCalled();
      // Merging the 2 MB recording twice takes seconds on a busy machine.
    }, 60_000);
  },
);
