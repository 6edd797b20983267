import { describe, expect, it } from "vitest";
import type { LiveDriver } from "../../../lib/mv/snapshot";
import {
  EMPTY_PACE_HISTORY,
  MAX_LAP_SAMPLES,
  NEED_ONE_LAP,
  heatCell,
  heatmapColumns,
  heatmapColumnsThatFit,
  heatmapView,
  personalBest,
  recordLaps,
  type LapSample,
  type PaceHistory,
} from "./paceHeatmap";
import { driver, driversOf, line } from "../../../test/timingLines";
import { formatLapTime } from "./timing";

const at = (currentLap: number, liveDrivers: LiveDriver[]) => ({
  session: { currentLap },
  liveDrivers,
});

/** One snapshot per entry: [session lap, last lap text of car 1, in pit]. */
function feed(readings: Array<[number, string, boolean?]>, history = EMPTY_PACE_HISTORY) {
  return readings.reduce(
    (h, [lap, lastLap, inPit = false]) => recordLaps(h, at(lap, [line(1, { lastLap, inPit })])),
    history,
  );
}

describe("heatmapColumns", () => {
  it.each<[string, number, number | undefined, number[]]>([
    ["lap 1 of a live session", 1, undefined, []],
    ["lap 0", 0, undefined, []],
    ["lap 3", 3, undefined, [1, 2]],
    ["lap 9", 9, undefined, [4, 5, 6, 7, 8]],
    ["lap 9, viewer on lap 6", 9, 6, [1, 2, 3, 4, 5]],
    ["lap 9, viewer on lap 1", 9, 1, []],
    ["lap 9, viewer ahead of the feed", 9, 20, [4, 5, 6, 7, 8]],
  ])("%s", (_name, sessionLap, limit, columns) => {
    expect(heatmapColumns(sessionLap, limit)).toEqual(columns);
  });

  it.each<[number, number, number[]]>([
    // A narrow tile keeps the newest laps and drops the oldest.
    [3, 9, [6, 7, 8]],
    [1, 9, [8]],
    [0, 9, [8]],
    [3, 3, [1, 2]],
    [12, 9, [4, 5, 6, 7, 8]],
  ])("at most %i columns on lap %i: %j", (max, sessionLap, columns) => {
    expect(heatmapColumns(sessionLap, undefined, max)).toEqual(columns);
  });
});

describe("heatmapColumnsThatFit", () => {
  it.each([
    [0, 5],
    [207, 3],
    [247, 4],
    [248, 5],
    [600, 5],
    [60, 1],
  ])("%i px wide holds %i lap columns", (width, count) => {
    expect(heatmapColumnsThatFit(width)).toBe(count);
  });
});

describe("heatCell", () => {
  const best = 90_000;
  const cell = (deltaMs: number, inPit = false) =>
    heatCell(5, { lap: 5, timeMs: best + deltaMs, inPit }, best);

  it.each<[number, string, string]>([
    [0, "PB", "pb"],
    [1, "+0.0", "green"],
    [200, "+0.2", "green"],
    [299, "+0.3", "green"],
    [300, "+0.3", "pale"],
    [799, "+0.8", "pale"],
    [800, "+0.8", "amber"],
    [1499, "+1.5", "amber"],
    [1500, "+1.5", "red"],
    [9_940, "+9.9", "red"],
    [10_000, "+10", "red"],
    [12_300, "+12", "red"],
    [12_600, "+13", "red"],
  ])("%d ms off the best shows %s (%s)", (delta, text, tone) => {
    expect(cell(delta)).toMatchObject({ text, tone });
  });

  it("tells the time and the difference in the tooltip", () => {
    expect(cell(200).title).toBe("1:30.200 (Δ 0.20s vs PB)");
    expect(cell(0).title).toBe("1:30.000 (personal best)");
  });

  it.each<[string, LapSample | undefined, number | undefined, object]>([
    ["no sample", undefined, best, { text: "·", tone: "none" }],
    [
      "a pit-lane sample",
      { lap: 5, timeMs: 111_222, inPit: true },
      best,
      { text: "PIT", tone: "pit", title: "Pit lap (1:51.222)" },
    ],
    [
      "no best to compare",
      { lap: 5, timeMs: 91_000, inPit: false },
      undefined,
      { text: "1:31.000", tone: "plain" },
    ],
    [
      // The stewards delete a lap for track limits; the feed's best never held it.
      "a time below the best",
      { lap: 5, timeMs: 89_000, inPit: false },
      best,
      { text: "1:29.000", tone: "plain" },
    ],
  ])("%s", (_name, sample, pb, expected) => {
    expect(heatCell(5, sample, pb)).toEqual({ lap: 5, ...expected });
  });

  it("colours the personal best purple when it is the session's fastest lap", () => {
    const sample = { lap: 5, timeMs: best, inPit: false };
    expect(heatCell(5, sample, best, best)).toMatchObject({ text: "PB", tone: "fastest" });
    expect(heatCell(5, sample, best, best - 1)).toMatchObject({ text: "PB", tone: "pb" });
  });
});

describe("personalBest", () => {
  const samples: LapSample[] = [
    { lap: 3, timeMs: 91_000, inPit: false },
    { lap: 4, timeMs: 89_500, inPit: true },
    { lap: 5, timeMs: 89_000, inPit: false },
  ];

  it.each<[string, string, number | undefined, number | undefined]>([
    ["the feed's best, not the fastest lap seen", "1:29.500", undefined, 89_500],
    ["the feed's best when it was set before the page saw any lap", "1:28.000", 5, 88_000],
    ["no best from the feed: none", "—", undefined, undefined],
    ["in delayed mode, a best set after the viewer's lap: none", "1:29.000", 4, undefined],
    ["in delayed mode, a best at or before the viewer's lap", "1:29.500", 4, 89_500],
  ])("%s", (_name, feedBest, upToLap, expected) => {
    expect(personalBest(feedBest, samples, upToLap)).toBe(expected);
  });
});

describe("recordLaps", () => {
  it("credits a last lap to the lap before the one being run", () => {
    const h = feed([
      [1, "—"],
      [2, "1:35.000"],
      [3, "1:32.000"],
    ]);
    expect(h.samples.get(1)).toEqual([
      { lap: 1, timeMs: 95_000, inPit: false },
      { lap: 2, timeMs: 92_000, inPit: false },
    ]);
  });

  it("credits a time seen on lap 1 to lap 1", () => {
    expect(feed([[1, "1:40.000"]]).samples.get(1)).toEqual([
      { lap: 1, timeMs: 100_000, inPit: false },
    ]);
  });

  it("ignores the same time for the same lap, even when the pit flag changes", () => {
    const once = feed([[5, "1:32.000", false]]);
    expect(feed([[5, "1:32.000", true]], once)).toBe(once);
  });

  it("replaces the sample of a lap when its time changes", () => {
    const h = feed([
      [5, "1:32.000"],
      [5, "1:31.500", true],
    ]);
    expect(h.samples.get(1)).toEqual([{ lap: 4, timeMs: 91_500, inPit: true }]);
  });

  it("keeps the newest 40 samples per car", () => {
    const readings = Array.from({ length: 42 }, (_, i): [number, string] => [
      i + 2,
      formatLapTime(90_000 + i),
    ]);
    const samples = feed(readings).samples.get(1)!;
    expect(samples).toHaveLength(MAX_LAP_SAMPLES);
    expect(samples[0]).toEqual({ lap: 3, timeMs: 90_002, inPit: false });
    expect(samples[39]?.lap).toBe(42);
  });

  it("records nothing without a lap or a readable time", () => {
    expect(feed([[0, "1:32.000"]])).toBe(EMPTY_PACE_HISTORY);
    expect(feed([[4, "92.000"]])).toBe(EMPTY_PACE_HISTORY);
  });
});

describe("heatmapView", () => {
  const drivers = driversOf(driver(1, "VER", "#3671C6"), driver(4, "NOR", "#FF8000"));
  // VER's first lap seen is a slow one behind the safety car; the feed knows his best.
  const history: PaceHistory = {
    lastSeen: new Map(),
    samples: new Map([
      [
        1,
        [
          { lap: 4, timeMs: 104_000, inPit: false },
          { lap: 5, timeMs: 91_800, inPit: true },
          { lap: 6, timeMs: 92_100, inPit: false },
          { lap: 8, timeMs: 91_900, inPit: false },
          { lap: 10, timeMs: 91_000, inPit: false },
        ],
      ],
      [4, [{ lap: 8, timeMs: 91_500, inPit: false }]],
    ]),
  };
  const state = (verBest: string, norBest = "1:31.500") => ({
    drivers,
    liveDrivers: [line(1, { bestLap: verBest }), line(4, { bestLap: norBest })],
  });

  it("colours against the feed's personal best, never the first lap seen", () => {
    const view = heatmapView(history, [1, 4, 33], state("1:31.900"), 9, undefined);
    expect(view.range).toBe("L4–L8");
    expect(view.columns).toEqual([4, 5, 6, 7, 8]);
    expect(view.rows.map((r) => [r.code, ...r.cells.map((c) => c.text)])).toEqual([
      ["VER", "+12", "PIT", "+0.2", "·", "PB"],
      ["NOR", "·", "·", "·", "·", "PB"],
    ]);
    // NOR's best is the fastest of all: purple; VER's is his own: green.
    expect(view.rows[0]?.cells[4]?.tone).toBe("pb");
    expect(view.rows[1]?.cells[4]?.tone).toBe("fastest");
  });

  it("shows plain times for a car whose best the feed has not sent", () => {
    const view = heatmapView(history, [1], state("—"), 9, undefined);
    expect(view.rows[0]?.cells.map((c) => c.text)).toEqual([
      "1:44.000",
      "PIT",
      "1:32.100",
      "·",
      "1:31.900",
    ]);
  });

  it("in delayed mode shows laps up to the viewer's and keeps later bests out", () => {
    // The best of 1:31.000 comes on lap 10; the viewer is on lap 9.
    const view = heatmapView(history, [1], state("1:31.000"), 12, 9);
    expect(view.range).toBe("L4–L8");
    expect(view.rows[0]?.cells.map((c) => c.text)).toEqual([
      "1:44.000",
      "PIT",
      "1:32.100",
      "·",
      "1:31.900",
    ]);
    const live = heatmapView(history, [1], state("1:31.000"), 12, undefined);
    expect(live.rows[0]?.cells.map((c) => c.text)).toEqual(["·", "+0.9", "·", "PB", "·"]);
  });

  it.each<[string, number, readonly number[], string]>([
    ["on lap 1", 1, [1], "awaiting laps"],
    ["without rows", 9, [33], "L4–L8"],
  ])("asks for a completed lap %s", (_name, lap, selection, range) => {
    expect(heatmapView(history, selection, state("1:31.900"), lap, undefined)).toEqual({
      range,
      columns: lap === 1 ? [] : [4, 5, 6, 7, 8],
      rows: [],
      message: NEED_ONE_LAP,
    });
  });
});
