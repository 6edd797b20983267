import { describe, expect, it } from "vitest";
import { driver, driversOf, line } from "../../../test/timingLines";
import { lapCounter, showsLastLap, towerRows, type GapColumn } from "./timingTower";

const state = {
  drivers: driversOf(driver(4, "NOR", "#FF8000"), driver(1, "VER"), driver(16, "LEC", "bad")),
  liveDrivers: [
    line(4, {
      position: 1,
      gapToLeader: "LAP 12",
      intervalToAhead: "LAP 12",
      lastLap: "1:33.100",
      bestLap: "1:32.900",
      tire: { compound: "soft", age: 7 },
    }),
    line(1, {
      position: 2,
      gapToLeader: "+3.456",
      intervalToAhead: "+3.456",
      bestLap: "1:32.800",
      inPit: true,
    }),
    line(16, { position: 3, gapToLeader: "+5.000", intervalToAhead: "+1.544", retired: true }),
    // No driver-list entry: drawn nowhere.
    line(99, { position: 4, gapToLeader: "+9.000" }),
  ],
};

const column = (choice: GapColumn) =>
  towerRows(state, choice, false).map((r) => [r.code, r.gap, r.gapDimmed]);

describe("towerRows", () => {
  it.each<[GapColumn, Array<[string, string, boolean]>]>([
    [
      "INT",
      [
        ["NOR", "LAP 12", true],
        ["VER", "+3.456", false],
        ["LEC", "+1.544", false],
      ],
    ],
    [
      "GAP",
      [
        ["NOR", "LAP 12", true],
        ["VER", "+3.456", false],
        ["LEC", "+5.000", false],
      ],
    ],
    [
      "BEST",
      [
        ["NOR", "1:32.900", false],
        ["VER", "1:32.800", false],
        ["LEC", "—", false],
      ],
    ],
  ])("%s column", (choice, expected) => {
    expect(column(choice)).toEqual(expected);
  });

  it("keeps live order, team colours and row states", () => {
    const rows = towerRows(state, "INT", false);
    expect(rows.map((r) => [r.position, r.code, r.color, r.state])).toEqual([
      ["1", "NOR", "#FF8000", "running"],
      ["2", "VER", "#3671C6", "pit"],
      ["3", "LEC", "#888", "retired"],
    ]);
    expect(rows[0]).toMatchObject({ lastLap: "1:33.100", compound: "soft", tireAge: "7" });
  });

  it("masks gaps, last laps and tire ages when redacted, keeping the rest", () => {
    for (const choice of ["INT", "GAP", "BEST"] as const) {
      const rows = towerRows(state, choice, true);
      expect(
        rows.map((r) => [r.position, r.code, r.gap, r.lastLap, r.tireAge, r.compound]),
      ).toEqual([
        ["1", "NOR", "▒▒▒.▒▒▒", "—:——.———", "—", "soft"],
        ["2", "VER", "▒▒▒.▒▒▒", "—:——.———", "—", "medium"],
        ["3", "LEC", "▒▒▒.▒▒▒", "—:——.———", "—", "medium"],
      ]);
    }
  });

  it("shows a car without a position as the missing mark", () => {
    const rows = towerRows({ drivers: state.drivers, liveDrivers: [line(1)] }, "INT", false);
    expect(rows[0]?.position).toBe("—");
  });
});

describe("lapCounter", () => {
  it.each<[number, number | undefined, string]>([
    [12, 57, "LAP 12 / 57"],
    [12, undefined, "LAP 12"],
    [0, undefined, "LAP 0"],
  ])("lap %d of %s: %s", (lap, totalLaps, text) => {
    expect(lapCounter({ totalLaps }, lap)).toBe(text);
  });
});

describe("showsLastLap", () => {
  it.each<[number, boolean]>([
    [0, false],
    [259.5, false],
    [260, true],
    [420, true],
  ])("%d px: %s", (width, shown) => {
    expect(showsLastLap(width)).toBe(shown);
  });
});
