import { describe, expect, it } from "vitest";
import type { LiveDriver } from "../../../lib/mv/snapshot";
import {
  EMPTY_GAP_HISTORY,
  MAX_GAP_SAMPLES,
  NEED_TWO_LAPS,
  gapChartView,
  readGap,
  recordGaps,
  type GapHistory,
} from "./gapChart";
import { driver, driversOf, line } from "../../../test/timingLines";

const at = (currentLap: number, liveDrivers: LiveDriver[]) => ({
  session: { currentLap },
  liveDrivers,
});

/** Feeds one snapshot per entry: [lap, gap text of car 1]. */
function feed(readings: Array<[number, string]>, history: GapHistory = EMPTY_GAP_HISTORY) {
  return readings.reduce(
    (h, [lap, gap]) => recordGaps(h, at(lap, [line(1, { gapToLeader: gap })])),
    history,
  );
}

describe("readGap", () => {
  it.each<[string, number | undefined]>([
    ["+1.234", 1.234],
    [" +0.500 ", 0.5],
    ["12", 12],
    ["+0", 0],
    ["-0.3", undefined],
    ["1L", undefined],
    ["2 L", undefined],
    ["+1 L", undefined],
    ["", undefined],
    ["—", undefined],
    ["INTERVAL", undefined],
    ["+1.2s", undefined],
    ["abc", undefined],
    ["LAP 12", 0],
  ])("%j gives %s", (text, gap) => {
    expect(readGap(text)).toBe(gap);
  });
});

describe("recordGaps", () => {
  it("records one sample per car and lap", () => {
    const h = feed([
      [1, "+1.000"],
      [2, "+1.500"],
      [3, "1L"],
      [4, "+2.250"],
    ]);
    expect(h.get(1)).toEqual([
      { lap: 1, gap: 1 },
      { lap: 2, gap: 1.5 },
      { lap: 4, gap: 2.25 },
    ]);
  });

  it.each<[string, string, number]>([
    ["0.04 s leaves the sample", "+1.040", 1],
    ["0.05 s leaves the sample", "+1.050", 1],
    ["0.06 s replaces it", "+1.060", 1.06],
    ["0.06 s less replaces it", "+0.940", 0.94],
  ])("a second reading of the same lap off by %s", (_name, second, kept) => {
    expect(
      feed([
        [5, "+1.000"],
        [5, second],
      ]).get(1),
    ).toEqual([{ lap: 5, gap: kept }]);
  });

  it("keeps the newest 80 samples per car", () => {
    const readings = Array.from({ length: 81 }, (_, i): [number, string] => [i + 1, `+${i}.000`]);
    const h = feed(readings);
    const samples = h.get(1)!;
    expect(samples).toHaveLength(MAX_GAP_SAMPLES);
    expect(samples[0]).toEqual({ lap: 2, gap: 1 });
    expect(samples[79]).toEqual({ lap: 81, gap: 80 });
  });

  it("records nothing before the first lap and keeps the same history object", () => {
    const h = feed([[0, "+1.000"]]);
    expect(h).toBe(EMPTY_GAP_HISTORY);
    const once = feed([[3, "+1.000"]]);
    expect(feed([[3, "+1.010"]], once)).toBe(once);
  });

  it("drops laps after a replay sought backwards instead of drawing backwards", () => {
    const h = feed([
      [10, "+1.000"],
      [11, "+2.000"],
      [12, "+3.000"],
      [11, "+2.500"],
    ]);
    expect(h.get(1)).toEqual([
      { lap: 10, gap: 1 },
      { lap: 11, gap: 2.5 },
    ]);
  });

  it("does not change the history it was given", () => {
    const before = feed([[1, "+1.000"]]);
    const copy = structuredClone([...before]);
    feed(
      [
        [1, "+3.000"],
        [2, "+4.000"],
      ],
      before,
    );
    expect([...before]).toEqual(copy);
  });
});

describe("gapChartView", () => {
  const drivers = driversOf(
    { ...driver(1, "VER", "#3671C6"), team: "Red Bull Racing" },
    { ...driver(4, "NOR", "#FF8000"), team: "McLaren" },
    { ...driver(81, "PIA", "#FF8000"), team: "McLaren" },
  );
  const history: GapHistory = new Map([
    [
      4,
      [
        { lap: 10, gap: 0 },
        { lap: 12, gap: 0 },
        { lap: 14, gap: 0 },
      ],
    ],
    [
      1,
      [
        { lap: 10, gap: 2 },
        { lap: 12, gap: 4 },
        { lap: 14, gap: 1.5 },
      ],
    ],
    [9, [{ lap: 11, gap: 8 }]],
  ]);

  it("plots each car on a 100 × 100 plot scaled to the largest gap", () => {
    const view = gapChartView(history, [4, 1], drivers, undefined);
    expect(view.range).toBe("Lap 10–14");
    expect(view.message).toBeUndefined();
    expect(view.lines).toEqual([
      {
        number: 4,
        color: "#FF8000",
        code: "NOR",
        points: "0.00,0.00 50.00,0.00 100.00,0.00",
        dashed: false,
      },
      {
        number: 1,
        color: "#3671C6",
        code: "VER",
        points: "0.00,50.00 50.00,100.00 100.00,37.50",
        dashed: false,
      },
    ]);
  });

  it("dashes the second car of a team so team-mates in one colour differ", () => {
    const withMate: GapHistory = new Map([
      ...history,
      [
        81,
        [
          { lap: 10, gap: 1 },
          { lap: 14, gap: 3 },
        ],
      ],
    ]);
    const view = gapChartView(withMate, [81, 1, 4], drivers, undefined);
    expect(view.lines.map((l) => [l.code, l.color, l.dashed])).toEqual([
      ["PIA", "#FF8000", false],
      ["VER", "#3671C6", false],
      ["NOR", "#FF8000", true],
    ]);
  });

  it("labels the gap axis from the leader down and the lap axis end to end", () => {
    const view = gapChartView(history, [4, 1], drivers, undefined);
    expect(view.gapTicks).toEqual([
      { at: 0, label: "0s" },
      { at: 25, label: "1s" },
      { at: 50, label: "2s" },
      { at: 75, label: "3s" },
      { at: 100, label: "4s" },
    ]);
    expect(view.lapTicks).toEqual([
      { at: 0, label: "L10" },
      { at: 25, label: "L11" },
      { at: 50, label: "L12" },
      { at: 75, label: "L13" },
      { at: 100, label: "L14" },
    ]);
  });

  it("never scales below one second and names unknown cars by number", () => {
    const small: GapHistory = new Map([
      [
        7,
        [
          { lap: 1, gap: 0.25 },
          { lap: 2, gap: 0.5 },
        ],
      ],
    ]);
    const view = gapChartView(small, [7], drivers, undefined);
    expect(view.lines).toEqual([
      { number: 7, color: "#888", code: "#7", points: "0.00,25.00 100.00,50.00", dashed: false },
    ]);
    expect(view.gapTicks.map((t) => t.label)).toEqual(["0s", "0.3s", "0.5s", "0.8s", "1s"]);
    expect(view.lapTicks).toEqual([
      { at: 0, label: "L1" },
      { at: 100, label: "L2" },
    ]);
  });

  it("leaves out samples after the viewer's lap and cars without samples", () => {
    const view = gapChartView(history, [4, 1, 16], drivers, 12);
    expect(view.range).toBe("Lap 10–12");
    expect(view.lines.map((l) => [l.code, l.points])).toEqual([
      ["NOR", "0.00,0.00 100.00,0.00"],
      ["VER", "0.00,50.00 100.00,100.00"],
    ]);
  });

  it.each<[string, readonly number[], number | undefined, string]>([
    ["no samples at all", [16], undefined, "awaiting laps"],
    ["samples of one lap only", [9], undefined, "Lap 11–11"],
    ["the viewer's lap before the first sample", [4, 1], 9, "awaiting laps"],
    ["one lap left under the viewer's lap", [4, 1], 11, "Lap 10–10"],
  ])("asks for two laps with %s", (_name, selection, limit, range) => {
    expect(gapChartView(history, selection, drivers, limit)).toEqual({
      range,
      message: NEED_TWO_LAPS,
      lines: [],
      gapTicks: [],
      lapTicks: [],
    });
  });
});
