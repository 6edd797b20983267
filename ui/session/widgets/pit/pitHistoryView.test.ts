import { describe, expect, it } from "vitest";
import {
  HAVE_FIXTURES,
  fixturePath,
  fixtureSuiteName,
  mergeArchiveFolder,
  readJsonStream,
  snapshotTopics,
  type StreamLine,
} from "../../../test/liveTiming";
import {
  mapToLiveTimingState,
  type LiveDriver,
  type LiveTimingState,
} from "../../../lib/mv/snapshot";
import { driverInfo, liveDriver, liveState } from "../../../test/liveState";
import { pitHistoryView, type PitHistoryView } from "./pitHistoryView";

const line = (
  number: number,
  position: number,
  pitStops: number,
  age: number,
  extra: Partial<LiveDriver> = {},
): LiveDriver =>
  liveDriver(number, position, { tire: { compound: "medium", age }, pitStops, ...extra });

const state = (
  cars: LiveDriver[],
  currentLap = 30,
  known = cars.map((c) => c.number),
): LiveTimingState =>
  liveState(
    cars,
    { currentLap },
    known.map((n) => driverInfo(n, { teamColor: `#${n}` })),
  );

const brief = (view: PitHistoryView) =>
  view.rows.map((r) => `${r.position} ${r.code} ${r.status} ${r.count} ${r.dim}`);

describe("pit-history", () => {
  const cars = [
    line(1, 1, 1, 10, { lastStopLap: 19 }),
    line(2, 2, 2, 3, { lastStopLap: 27 }),
    line(3, 3, 0, 30),
    line(4, 4, 2, 5, { inPit: true, lastStopLap: 25 }),
    line(5, 0, 1, 8, { lastStopLap: 22 }),
    line(6, 5, 1, 2, { retired: true, inPit: true, lastStopLap: 28 }),
    line(7, 6, 3, 1),
  ];

  it("lists the cars by stops, then by place, with their last stop or none", () => {
    const view = pitHistoryView(state(cars, 30, [1, 2, 3, 4, 5, 6]), 30, "live");
    expect(view.title).toBe("Pit history");
    expect(view.total).toBe("7 stops");
    expect(brief(view)).toEqual([
      "2 C2 Last stop · lap 27 2× none",
      "4 C4 In pit lane 2× pit",
      "1 C1 Last stop · lap 19 1× none",
      "5 C6 Retired 1× retired",
      "— C5 Last stop · lap 22 1× none",
      "3 C3 No stop 0× none",
    ]);
    expect(view.rows[0]?.teamColor).toBe("#2");
  });

  it.each<[string, Parameters<typeof line>[4], number, string, string]>([
    ["a stop", { lastStopLap: 20 }, 1, "Last stop · lap 20", "Stop · L20"],
    ["the pit lane", { inPit: true }, 1, "In pit lane", "In pit"],
    ["no stop", {}, 0, "No stop", "No stop"],
    ["a retirement", { retired: true }, 1, "Retired", "Retired"],
  ])("has a short form for a narrow tile: %s", (_case, extra, stops, status, short) => {
    const row = pitHistoryView(state([line(1, 1, stops, 10, extra)], 30), 30, "live").rows[0];
    expect([row?.status, row?.shortStatus]).toEqual([status, short]);
    const hidden = pitHistoryView(state([line(1, 1, stops, 10, extra)], 30), 12, "delayed");
    expect(hidden.rows[0]?.shortStatus).toBe("—");
  });

  it("keeps a car's last stop where it was while lap and tyre age tick apart", () => {
    // The tyre age moves on at the line a moment before (or after) the lap counter.
    const texts = [
      [30, 10],
      [30, 11],
      [31, 11],
      [31, 12],
    ].map(([lap, age]) => {
      const car = line(1, 1, 1, age!, { lastStopLap: 20 });
      return pitHistoryView(state([car], lap), lap!, "live").rows[0]?.status;
    });
    expect(new Set(texts)).toEqual(new Set(["Last stop · lap 20"]));
  });

  it("hides every count and text behind live, in race order", () => {
    const view = pitHistoryView(state(cars), 12, "delayed");
    expect(view.redacted).toBe(true);
    expect(view.total).toBe("—");
    expect(brief(view)).toEqual([
      "1 C1 — — none",
      "2 C2 — — none",
      "3 C3 — — none",
      "4 C4 — — pit",
      "5 C6 — — retired",
      "6 C7 — — none",
      "— C5 — — none",
    ]);
  });

  it("shows everything in delayed mode once the viewer is level with live", () => {
    const view = pitHistoryView(state(cars), 30, "delayed");
    expect(view.redacted).toBe(false);
    expect(view.total).toBe("10 stops");
  });

  it.each([
    ["no live state", null],
    ["no cars", state([])],
  ])("is empty with %s", (_name, s) => {
    expect(pitHistoryView(s, 0, "live")).toEqual({
      title: "Pit history",
      total: "0 stops",
      rows: [],
      redacted: false,
    });
  });
});

// The 2025 Miami sprint: a wet start on intermediates, slicks from lap 12, a safety car
// near the end and one retirement in the pit lane. The rows built from the merged
// recording are checked against deliberately simple scans of the raw topics.
describe.skipIf(!HAVE_FIXTURES)(fixtureSuiteName("pit-history over the 2025 Miami sprint"), () => {
  const FOLDER = "2025-miami-sprint";
  type Rec = Record<string, unknown>;
  const isRecord = (x: unknown): x is Rec =>
    typeof x === "object" && x !== null && !Array.isArray(x);
  // The suite is still collected when skipped; read nothing then.
  const stream = (topic: string): StreamLine[] =>
    HAVE_FIXTURES ? readJsonStream(fixturePath("livetiming", FOLDER, `${topic}.jsonStream`)) : [];

  const timingData = stream("TimingData");
  const timingAppData = stream("TimingAppData");

  /** Per car, the last value sent for `field` up to `untilMs`. */
  function lastSent(lines: StreamLine[], field: string, untilMs: number): Map<string, unknown> {
    const out = new Map<string, unknown>();
    for (const { offsetMs, value } of lines) {
      if (offsetMs > untilMs) break;
      const perCar = isRecord(value) ? value.Lines : undefined;
      if (!isRecord(perCar)) continue;
      for (const [car, data] of Object.entries(perCar)) {
        if (isRecord(data) && field in data) out.set(car, data[field]);
      }
    }
    return out;
  }

  interface SentStints {
    count: number;
    /** Per stint index, the last TotalLaps and StartLaps sent. */
    laps: Map<number, { total: number; start: number }>;
  }

  /** Per car, how many stints were sent and the lap counts last sent for each. */
  function stints(untilMs: number): Map<string, SentStints> {
    const out = new Map<string, SentStints>();
    for (const { offsetMs, value } of timingAppData) {
      if (offsetMs > untilMs) break;
      const perCar = isRecord(value) ? value.Lines : undefined;
      if (!isRecord(perCar)) continue;
      for (const [car, data] of Object.entries(perCar)) {
        const sent = isRecord(data) ? data.Stints : undefined;
        const entries: Array<[number, unknown]> = Array.isArray(sent)
          ? sent.map((s, i): [number, unknown] => [i, s])
          : isRecord(sent)
            ? Object.entries(sent).map(([i, s]): [number, unknown] => [Number(i), s])
            : [];
        if (Array.isArray(sent)) out.set(car, { count: 0, laps: new Map() });
        for (const [index, stint] of entries) {
          const known: SentStints = out.get(car) ?? { count: 0, laps: new Map() };
          if (index + 1 > known.count) known.count = index + 1;
          const laps = known.laps.get(index) ?? { total: 0, start: 0 };
          if (isRecord(stint) && "TotalLaps" in stint) laps.total = Number(stint.TotalLaps);
          if (isRecord(stint) && "StartLaps" in stint) laps.start = Number(stint.StartLaps);
          known.laps.set(index, laps);
          out.set(car, known);
        }
      }
    }
    return out;
  }

  // Lap 2 on intermediates, lap 12 and 13 during the stops for slicks, the safety car
  // at lap 15, and the end.
  it.each([
    ["lap 2", 75 * 60_000],
    ["the first stops", 92.7 * 60_000],
    ["the second stops", 96.1 * 60_000],
    ["the safety car", 100 * 60_000],
    ["the end", Number.POSITIVE_INFINITY],
  ])("agrees with the raw recording at %s", (_name, untilMs) => {
    const live = mapToLiveTimingState(
      snapshotTopics(mergeArchiveFolder(fixturePath("livetiming", FOLDER), untilMs)),
    );
    if (live === null) throw new Error("the recording normalised to nothing");
    const view = pitHistoryView(live, live.session.currentLap, "live");

    const positions = lastSent(timingData, "Position", untilMs);
    const counters = lastSent(timingData, "NumberOfPitStops", untilMs);
    const inPit = lastSent(timingData, "InPit", untilMs);
    const retired = lastSent(timingData, "Retired", untilMs);
    const stopped = lastSent(timingData, "Stopped", untilMs);
    const stintsSent = stints(untilMs);
    const cars = [...positions.keys()].map((car) => {
      const stint: SentStints = stintsSent.get(car) ?? { count: 0, laps: new Map() };
      // The timing feed's own pit-stop counter once it has sent one; before that, the
      // stints: every stint after the first began with a stop.
      const count = counters.has(car) ? Number(counters.get(car)) : Math.max(0, stint.count - 1);
      // The new tyres went on after the laps run on every earlier stint.
      let fitted = 0;
      for (let i = 0; i < stint.count - 1; i++) {
        const laps = stint.laps.get(i) ?? { total: 0, start: 0 };
        fitted += laps.total - laps.start;
      }
      const status =
        retired.get(car) === true || stopped.get(car) === true
          ? "Retired"
          : inPit.get(car) === true
            ? "In pit lane"
            : count === 0
              ? "No stop"
              : `Last stop · lap ${fitted}`;
      return { car: Number(car), position: Number(positions.get(car)), count, status };
    });
    cars.sort((a, b) => b.count - a.count || a.position - b.position);

    expect(view.rows).toHaveLength(20);
    expect(view.rows.map((r) => [r.number, r.status, r.count])).toEqual(
      cars.map((c) => [c.car, c.status, `${c.count}×`]),
    );
    expect(view.total).toBe(`${cars.reduce((sum, c) => sum + c.count, 0)} stops`);
  });

  it("covers stops, the pit lane and a retirement among the moments checked", () => {
    const end = Number.POSITIVE_INFINITY;
    const counts = [...lastSent(timingData, "NumberOfPitStops", end).values()].map(Number);
    expect(Math.max(...counts)).toBe(2);
    expect([...lastSent(timingData, "Retired", end).values()]).toContain(true);
    expect([...lastSent(timingData, "InPit", 92.7 * 60_000).values()]).toContain(true);
  });
});
