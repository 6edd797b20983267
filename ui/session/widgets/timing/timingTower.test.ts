import { describe, expect, it } from "vitest";
import { driver, driversOf, line } from "../../../test/timingLines";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { LiveSession } from "../../../lib/mv/snapshot";
import {
  gapColumnOptions,
  lapCounter,
  lapsInPart,
  recordPartLaps,
  shownGapColumn,
  showsLastLap,
  towerRows,
  type GapColumn,
  type PartLaps,
} from "./timingTower";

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

describe("the tower against the clock", () => {
  const session = (type: LiveSession["type"], part?: LiveSession["part"]) => ({
    ...OFFLINE_STATE.session,
    type,
    ...(part === undefined ? {} : { part }),
  });
  const codes = ["AAA", "BBB", "CCC", "DDD", "EEE", "FFF"];
  // Six cars, two already out: a small Q2 with three going through to Q3.
  const quali = (part: LiveSession["part"], out = 0) => ({
    session: session("qualifying", part),
    drivers: driversOf(...codes.map((c, i) => driver(i + 1, c))),
    liveDrivers: codes.map((_, i) =>
      line(i + 1, {
        position: i + 1,
        bestLap: `1:1${i}.000`,
        lapsCompleted: 10 + i,
        ...(i === 0 ? {} : { gapToFastest: `+${i}.000` }),
        ...(i >= codes.length - out ? { knockedOut: true } : {}),
      }),
    ),
  });

  it.each<[string, LiveSession["part"], number, string[], string[], string | undefined]>([
    // Q1 of three: four go through, the two slowest are in the drop zone
    ["Q1", { number: 1, entries: [6, 4, 2] }, 0, ["EEE", "FFF"], [], "EEE"],
    ["Q2", { number: 2, entries: [6, 4, 2] }, 2, ["CCC", "DDD"], ["EEE", "FFF"], "CCC"],
    // the last part knocks nobody out
    ["Q3", { number: 3, entries: [6, 4, 2] }, 4, [], ["CCC", "DDD", "EEE", "FFF"], undefined],
    // the feed said nothing of the entries
    ["no entries", { number: 1, entries: [] }, 0, [], [], undefined],
  ])("%s: drop zone, knocked-out cars and the line", (_name, part, out, drop, gone, line) => {
    const rows = towerRows(quali(part, out), "GAP", false);
    expect(rows.filter((r) => r.dropZone).map((r) => r.code)).toEqual(drop);
    expect(rows.filter((r) => r.knockedOut).map((r) => r.code)).toEqual(gone);
    expect(rows.find((r) => r.knockoutLine)?.code).toBe(line);
    expect(rows.filter((r) => r.knockoutLine).length).toBeLessThanOrEqual(1);
  });

  it("shows the gap to pole, the pole time, and the time a knocked-out car went out with", () => {
    const rows = towerRows(quali({ number: 2, entries: [6, 4, 2] }, 2), "GAP", false);
    expect(rows.map((r) => [r.gap, r.gapDimmed])).toEqual([
      ["1:10.000", false],
      ["+1.000", false],
      ["+2.000", false],
      ["+3.000", false],
      ["1:14.000", true],
      ["1:15.000", true],
    ]);
    // Redacted, every figure is masked, and the order stays.
    const counted = { part: 2, base: new Map([[1, 3]]) };
    const hidden = towerRows(
      quali({ number: 2, entries: [6, 4, 2] }, 2),
      "GAP",
      true,
      undefined,
      counted,
    );
    expect(new Set(hidden.map((r) => r.gap))).toEqual(new Set(["▒▒▒.▒▒▒"]));
    expect(new Set(hidden.map((r) => r.laps))).toEqual(new Set(["—"]));
  });

  it.each<[LiveSession["type"], string[]]>([
    ["qualifying", ["GAP", "BEST"]],
    ["practice_2", ["GAP", "BEST"]],
    ["race", ["INT", "GAP", "BEST"]],
  ])("%s offers the columns %j", (type, values) => {
    expect(gapColumnOptions({ type }).map((o) => o.value)).toEqual(values);
    // The first is the default, and a pick the session does not have falls back to it.
    expect(shownGapColumn({ type }, undefined)).toBe(values[0]);
    expect(shownGapColumn({ type }, "INT")).toBe(values[0]);
    expect(shownGapColumn({ type }, "BEST")).toBe("BEST");
  });

  it("has no laps column in a race, nor in a part the page cannot count", () => {
    const rows = towerRows({ ...state, session: session("race") }, "INT", false);
    expect(rows.every((r) => r.laps === undefined && !r.dropZone && !r.knockoutLine)).toBe(true);
    const part = { number: 2, entries: [6, 4, 2] };
    const late = towerRows(quali(part), "GAP", false, undefined, { part: 2, base: undefined });
    expect(late.every((r) => r.laps === undefined)).toBe(true);
    const counted = { part: 2, base: new Map([[1, 8]]) };
    const known = towerRows(quali(part), "GAP", false, undefined, counted);
    expect(known.map((r) => r.laps)).toEqual(["2", "11", "12", "13", "14", "15"]);
  });

  describe("laps in the part", () => {
    type Step = [LiveSession["part"], Record<number, number>, Record<number, string>];
    const stateOf = (id: string, part: LiveSession["part"], laps: Record<number, number>) => ({
      ...quali(part),
      session: { ...session("qualifying", part), id },
      liveDrivers: Object.entries(laps).map(([n, l]) => line(Number(n), { lapsCompleted: l })),
      raceControl: [],
      telemetry: {},
    });
    const run = (id: string, steps: Step[]) => {
      let history: PartLaps = { part: undefined, base: undefined };
      for (const [part, laps, expected] of steps) {
        const s = stateOf(id, part, laps);
        history = recordPartLaps(history, s);
        const shown = Object.fromEntries(
          s.liveDrivers.map((d) => [d.number, lapsInPart(history, d)]),
        );
        expect(shown).toEqual(expected);
      }
    };
    const q = (number: number) => ({ number, entries: [20, 15, 10] });

    it("counts the first part from the start of the session, later parts from their start", () => {
      run("a", [
        [undefined, { 1: 0, 2: 0 }, { 1: "0", 2: "0" }],
        [q(1), { 1: 5, 2: 3 }, { 1: "5", 2: "3" }],
        [q(2), { 1: 6, 2: 3 }, { 1: "0", 2: "0" }],
        [q(2), { 1: 9, 2: 5 }, { 1: "3", 2: "2" }],
        [q(3), { 1: 10, 2: 5 }, { 1: "0", 2: "0" }],
        [q(3), { 1: 12, 2: 5 }, { 1: "2", 2: "0" }],
      ]);
    });

    it("does not guess for a later part the page joined after it began", () => {
      run("b", [
        [q(2), { 1: 9 }, { 1: "—" }],
        [q(2), { 1: 11 }, { 1: "—" }],
        // the next part is seen from its start
        [q(3), { 1: 12 }, { 1: "0" }],
        [q(3), { 1: 14 }, { 1: "2" }],
      ]);
    });

    it("counts practice from the start of the session, whenever the page opened", () => {
      run("c", [[undefined, { 7: 23 }, { 7: "23" }]]);
    });
  });
});
