/**
 * The normaliser against real live-timing recordings. Expected values are read from
 * the raw files with deliberately simple scans (the last value a car was sent, the
 * message texts in file order), not through the merge that builds the input.
 */
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import {
  HAVE_FIXTURES,
  fixtureSuiteName,
  fixturePath,
  inflateTopic,
  mergeArchiveFolder,
  mergeSubscribeAndFeed,
  readJsonStream,
  readSubscribeState,
  snapshotTopics,
  type StreamLine,
} from "../../test/liveTiming";
import { mapToLiveTimingState, type LiveTimingState } from "./snapshot";

type Rec = Record<string, unknown>;

const isRecord = (x: unknown): x is Rec => typeof x === "object" && x !== null && !Array.isArray(x);

function normalise(topics: Rec): LiveTimingState {
  const state = mapToLiveTimingState(snapshotTopics(topics));
  if (state === null) throw new Error("the recording normalised to nothing");
  return state;
}

function stream(folder: string, topic: string): StreamLine[] {
  return readJsonStream(fixturePath("livetiming", folder, `${topic}.jsonStream`));
}

/** The last value of `field` sent for each car in a topic's `Lines`. */
function lastPerCar(lines: StreamLine[], field: string, untilMs = Infinity): Map<number, unknown> {
  const out = new Map<number, unknown>();
  for (const { offsetMs, value } of lines) {
    if (offsetMs > untilMs) break;
    const perCar = isRecord(value) ? value.Lines : undefined;
    if (!isRecord(perCar)) continue;
    for (const [car, line] of Object.entries(perCar)) {
      if (isRecord(line) && field in line) out.set(Number(car), line[field]);
    }
  }
  return out;
}

/** The last `Value` sent inside `field` for each car (patches may carry only other members). */
function lastValuePerCar(lines: StreamLine[], field: string): Map<number, unknown> {
  const out = new Map<number, unknown>();
  for (const { value } of lines) {
    const perCar = isRecord(value) ? value.Lines : undefined;
    if (!isRecord(perCar)) continue;
    for (const [car, line] of Object.entries(perCar)) {
      const inner = isRecord(line) ? line[field] : undefined;
      if (isRecord(inner) && "Value" in inner) out.set(Number(car), inner.Value);
    }
  }
  return out;
}

/** The last value of a top-level member of a topic. */
function lastOf(lines: StreamLine[], field: string, untilMs = Infinity): unknown {
  let last: unknown;
  for (const { offsetMs, value } of lines) {
    if (offsetMs > untilMs) break;
    if (isRecord(value) && field in value) last = value[field];
  }
  return last;
}

/** For each car, the compound and lap count last sent for its highest stint index. */
function lastStints(
  lines: StreamLine[],
): Map<number, { count: number; compound?: unknown; laps?: unknown }> {
  const stints = new Map<number, Map<number, Rec>>();
  for (const { value } of lines) {
    const perCar = isRecord(value) ? value.Lines : undefined;
    if (!isRecord(perCar)) continue;
    for (const [car, line] of Object.entries(perCar)) {
      if (!isRecord(line) || line.Stints === undefined) continue;
      const byIndex = stints.get(Number(car)) ?? new Map<number, Rec>();
      stints.set(Number(car), byIndex);
      const entries = Array.isArray(line.Stints)
        ? line.Stints.map((s, i) => [String(i), s] as const)
        : Object.entries(isRecord(line.Stints) ? line.Stints : {});
      for (const [index, stint] of entries) {
        if (isRecord(stint))
          byIndex.set(Number(index), { ...byIndex.get(Number(index)), ...stint });
      }
    }
  }
  const out = new Map<number, { count: number; compound?: unknown; laps?: unknown }>();
  for (const [car, byIndex] of stints) {
    if (byIndex.size === 0) continue;
    const last = byIndex.get(Math.max(...byIndex.keys()))!;
    out.set(car, { count: byIndex.size, compound: last.Compound, laps: last.TotalLaps });
  }
  return out;
}

/** Every race-control message text in the order the file holds them. */
function messageTexts(folder: string): string[] {
  const raw = readFileSync(
    fixturePath("livetiming", folder, "RaceControlMessages.jsonStream"),
    "utf8",
  );
  return [...raw.matchAll(/"Message":"((?:[^"\\]|\\.)*)"/g)].map(
    (m) => JSON.parse(`"${m[1]}"`) as string,
  );
}

const COMPOUND: Record<string, string> = {
  SOFT: "soft",
  MEDIUM: "medium",
  HARD: "hard",
  INTERMEDIATE: "inter",
  WET: "wet",
};

/** The checks every archive recording with timing lines must pass. */
function checkTimingAgainstRaw(folder: string, state: LiveTimingState) {
  const firstDriverList = stream(folder, "DriverList")[0]?.value as Rec;
  const carNumbers = Object.keys(firstDriverList)
    .filter((k) => /^\d+$/.test(k))
    .map(Number);
  expect(
    Object.keys(state.drivers)
      .map(Number)
      .sort((a, b) => a - b),
  ).toEqual([...carNumbers].sort((a, b) => a - b));
  const codes = lastPerCar([{ offsetMs: 0, value: { Lines: firstDriverList } }], "Tla");
  for (const [car, code] of codes) expect(state.drivers[car]?.code).toBe(code);

  const timing = stream(folder, "TimingData");
  const positions = lastPerCar(timing, "Position");
  const pitStops = lastPerCar(timing, "NumberOfPitStops");
  const retired = lastPerCar(timing, "Retired");
  const stopped = lastPerCar(timing, "Stopped");
  const stints = lastStints(stream(folder, "TimingAppData"));

  expect(state.liveDrivers.map((d) => d.number).sort((a, b) => a - b)).toEqual(
    [...positions.keys()].sort((a, b) => a - b),
  );
  for (const d of state.liveDrivers) {
    expect(d.position, `position of car ${d.number}`).toBe(Number(positions.get(d.number)));
    const stint = stints.get(d.number);
    const expectedStops = pitStops.has(d.number)
      ? Number(pitStops.get(d.number))
      : Math.max(0, (stint?.count ?? 1) - 1);
    expect(d.pitStops, `pit stops of car ${d.number}`).toBe(expectedStops);
    expect(d.tire.compound, `compound of car ${d.number}`).toBe(
      COMPOUND[String(stint?.compound)] ?? "medium",
    );
    expect(d.tire.age, `tyre age of car ${d.number}`).toBe(Number(stint?.laps ?? 0));
    // Only in races does a stopped car count as out.
    const race = state.session.type === "race" || state.session.type === "sprint";
    expect(d.retired, `retired: car ${d.number}`).toBe(
      retired.get(d.number) === true || (race && stopped.get(d.number) === true),
    );
  }
  const order = state.liveDrivers.map((d) => (d.position === 0 ? 999 : d.position));
  expect(order).toEqual([...order].sort((a, b) => a - b));

  expect(state.raceControl.map((m) => m.text)).toEqual(
    messageTexts(folder).filter((t) => t !== ""),
  );
}

describe.skipIf(!HAVE_FIXTURES)(fixtureSuiteName("real live-timing recordings"), () => {
  describe("2025 Miami sprint, merged to the end", () => {
    const folder = "2025-miami-sprint";
    const state = HAVE_FIXTURES
      ? normalise(mergeArchiveFolder(fixturePath("livetiming", folder)))
      : null!;

    it("is a sprint although the feed's Type says Race", () => {
      const info = stream(folder, "SessionInfo")[0]?.value as Rec;
      expect([info.Type, info.Name]).toEqual(["Race", "Sprint"]);
      expect(state.session.type).toBe("sprint");
    });

    it("reads the session from the raw topics", () => {
      const lapCount = stream(folder, "LapCount");
      expect(state.session).toMatchObject({
        id: "10028",
        raceName: "Miami Grand Prix",
        circuitId: "Miami",
        year: 2025,
        round: 6,
        totalLaps: Number(lastOf(lapCount, "TotalLaps")),
        currentLap: Number(lastOf(lapCount, "CurrentLap")),
        status: "finished",
      });
      expect(state.session.totalLaps).toBe(18);
    });

    it("matches drivers, positions, pit stops, tyres and race control", () => {
      expect(state.liveDrivers).toHaveLength(20);
      expect(state.raceControl).toHaveLength(107);
      checkTimingAgainstRaw(folder, state);
    });

    it("keeps the feed's gaps and intervals", () => {
      const timing = stream(folder, "TimingData");
      const gaps = lastPerCar(timing, "GapToLeader");
      const intervals = lastValuePerCar(timing, "IntervalToPositionAhead");
      for (const d of state.liveDrivers) {
        const gap = gaps.get(d.number);
        expect(d.gapToLeader).toBe(typeof gap === "string" && gap !== "" ? gap : "—");
        const interval = intervals.get(d.number);
        expect(d.intervalToAhead).toBe(
          typeof interval === "string" && interval !== "" ? interval : "—",
        );
      }
      expect(state.liveDrivers[1]?.gapToLeader).toMatch(/^\+\d+\.\d{3}$/);
    });

    it("shows the red flag before the start and the safety car late in the sprint", () => {
      const redAt = 47 * 60_000; // 00:47:00, red flag out since 00:46:50
      const red = normalise(mergeArchiveFolder(fixturePath("livetiming", folder), redAt)).session;
      expect(red).toMatchObject({ flagState: "red", status: "inactive" });

      const scAt = (60 + 45) * 60_000; // 01:45:00, safety car deployed at 01:37:28
      const sc = normalise(mergeArchiveFolder(fixturePath("livetiming", folder), scAt));
      expect(sc.session).toMatchObject({
        flagState: "safety_car",
        status: "live",
        currentLap: Number(lastOf(stream(folder, "LapCount"), "CurrentLap", scAt)),
      });
      expect(sc.session.currentLap).toBe(17);
      expect(sc.raceControl.filter((m) => m.category === "safety_car").map((m) => m.text)).toEqual([
        "FORMATION LAP WILL BE STARTED BEHIND THE SAFETY CAR",
        "SAFETY CAR DEPLOYED",
      ]);
      const positions = lastPerCar(stream(folder, "TimingData"), "Position", scAt);
      for (const d of sc.liveDrivers) expect(d.position).toBe(Number(positions.get(d.number)));
    });
  });

  describe("2024 Chinese sprint qualifying", () => {
    const folder = "2024-china-sprint-qualifying";
    const state = HAVE_FIXTURES
      ? normalise(mergeArchiveFolder(fixturePath("livetiming", folder)))
      : null!;

    it("is a sprint qualifying although the feed's Type says Qualifying", () => {
      const info = stream(folder, "SessionInfo")[0]?.value as Rec;
      expect([info.Type, info.Name]).toEqual(["Qualifying", "Sprint Qualifying"]);
      expect(state.session).toMatchObject({
        type: "sprint_qualifying",
        year: 2024,
        status: "finished",
      });
      expect(state.session).not.toHaveProperty("totalLaps");
    });

    it("matches drivers, positions, pit stops, tyres and race control", () => {
      checkTimingAgainstRaw(folder, state);
    });

    it("keeps the cars that parked after the flag in the classification", () => {
      // Leclerc and Bottas stopped on track minutes after the session had finished.
      for (const car of [16, 77]) {
        const d = state.liveDrivers.find((x) => x.number === car)!;
        expect(d.retired, `car ${car}`).toBe(false);
      }
      expect(state.liveDrivers.some((d) => d.retired)).toBe(false);
    });

    it("is finished from the moment it is finalised", () => {
      const statuses = stream(folder, "SessionStatus");
      const finalised = statuses.find((l) => (l.value as Rec).Status === "Finalised")!;
      const ends = statuses.find((l) => (l.value as Rec).Status === "Ends")!;
      expect(finalised.offsetMs).toBeLessThan(ends.offsetMs);
      const at = finalised.offsetMs;
      expect(
        normalise(mergeArchiveFolder(fixturePath("livetiming", folder), at)).session.status,
      ).toBe("finished");
    });
  });

  describe("2024 Spanish qualifying", () => {
    const folder = "2024-spain-qualifying";

    it("is qualifying, has no lap count and matches the raw timing", () => {
      const state = normalise(mergeArchiveFolder(fixturePath("livetiming", folder)));
      expect(state.session).toMatchObject({
        type: "qualifying",
        circuitId: "Catalunya",
        currentLap: 0,
      });
      expect(state.session.totalLaps).toBeUndefined();
      checkTimingAgainstRaw(folder, state);
      // Qualifying marks personal and overall bests on the sectors, not in their status.
      const coloured = state.liveDrivers
        .flatMap((d) => d.sectors)
        .filter((s) => s.status !== "unset");
      expect(coloured.length).toBeGreaterThan(0);
    });
  });

  describe("2026 Chinese race without TimingData", () => {
    const folder = "2026-china-race-no-timingdata";

    it("has the drivers but no timing lines", () => {
      const state = normalise(mergeArchiveFolder(fixturePath("livetiming", folder)));
      const first = stream(folder, "DriverList")[0]?.value as Rec;
      const cars = Object.keys(first).filter((k) => /^\d+$/.test(k));
      expect(cars).toHaveLength(22);
      expect(Object.keys(state.drivers).sort()).toEqual(cars.sort());
      expect(state.drivers[12]).toMatchObject({
        code: "ANT",
        team: "Mercedes",
        teamColor: "#00D7B6",
      });
      expect(state.liveDrivers).toEqual([]);
      expect(state.session).toMatchObject({
        type: "race",
        year: 2026,
        round: 2,
        totalLaps: Number(lastOf(stream(folder, "LapCount"), "TotalLaps")),
        currentLap: Number(lastOf(stream(folder, "LapCount"), "CurrentLap")),
        status: "finished",
      });
      expect(state.raceControl.map((m) => m.text)).toEqual(
        messageTexts(folder).filter((t) => t !== ""),
      );
    });
  });

  describe("2024 Emilia-Romagna race, Subscribe state with compressed car data", () => {
    const file = fixturePath("livetiming", "2024-imola-race-state", "subscribe_w_z.txt");
    const raw = HAVE_FIXTURES
      ? (JSON.parse(readFileSync(file, "utf8").replace(/^\uFEFF/, "")) as Rec)
      : {};
    const state = HAVE_FIXTURES ? normalise(readSubscribeState(file)) : null!;

    it("reads the session at its end", () => {
      expect(state.session).toMatchObject({
        id: "9515",
        type: "race",
        raceName: "Emilia Romagna Grand Prix",
        circuitId: "Imola",
        year: 2024,
        currentLap: 63,
        totalLaps: 63,
        flagState: "green",
        weather: { airTempC: 26.1, trackTempC: 41.3, humidity: 42, windKph: 0.8, condition: "dry" },
      });
    });

    it("has the timing lines of the raw state, in position order", () => {
      const lines = (raw.TimingData as Rec).Lines as Record<string, Rec>;
      expect(state.liveDrivers).toHaveLength(Object.keys(lines).length);
      for (const d of state.liveDrivers) {
        const line = lines[String(d.number)]!;
        expect(d.position).toBe(Number(line.Position));
        expect(d.bestLap).toBe((line.BestLapTime as Rec).Value);
        expect(d.retired).toBe(line.Retired === true || line.Stopped === true);
      }
      expect(state.liveDrivers[0]).toMatchObject({ number: 1, position: 1, gapToLeader: "—" });
      expect(state.raceControl).toHaveLength(98);
    });

    it("gives telemetry for every running car from the newest car-data entry", () => {
      const carData = inflateTopic(raw["CarData.z"] as string) as {
        Entries: Array<{ Cars: Record<string, { Channels: Record<string, number> }> }>;
      };
      const newest = carData.Entries[carData.Entries.length - 1]!.Cars;
      const running = state.liveDrivers.filter((d) => !d.retired).map((d) => d.number);
      expect(running.length).toBeGreaterThanOrEqual(19);
      for (const car of running) {
        const ch = newest[String(car)]!.Channels;
        expect(state.telemetry[car], `telemetry of car ${car}`).toEqual({
          rpm: ch["0"],
          speedKph: ch["2"],
          gear: ch["3"],
          throttlePct: Math.min(100, ch["4"]!),
          brakePct: Math.min(100, ch["5"]!),
          drs: ch["45"]! > 7,
        });
      }
    });
  });

  describe("2024 Emilia-Romagna qualifying, Subscribe state and feed", () => {
    it("ends as qualifying with the feed's race-control messages and final order", () => {
      const folder = fixturePath("livetiming", "2024-imola-qualifying-feed");
      const state = normalise(
        mergeSubscribeAndFeed(`${folder}/subscribe.txt`, `${folder}/live.txt`),
      );
      expect(state.session).toMatchObject({ id: "9511", type: "qualifying", circuitId: "Imola" });
      expect(state.raceControl).toHaveLength(27);
      expect(state.raceControl[0]).toMatchObject({
        category: "flag",
        text: "GREEN LIGHT - PIT EXIT OPEN",
      });
      expect(state.liveDrivers).toHaveLength(20);
      expect(state.liveDrivers.map((d) => d.position)).toEqual(
        Array.from({ length: 20 }, (_, i) => i + 1),
      );
    });
  });
});
