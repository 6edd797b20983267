import { describe, expect, it } from "vitest";
import type { LiveSession, LiveTimingState, SectorTime } from "../../../lib/mv/snapshot";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import { driver, driversOf, line } from "../../../test/timingLines";
import {
  bestLine,
  parseSectorTime,
  recordSectors,
  sectorColour,
  sectorRows,
  sectorVisibility,
  type Lap,
  type SectorHistory,
} from "./sectorTower";

const EMPTY: SectorHistory = { cars: new Map(), best: [undefined, undefined, undefined] };

const s = (time: string | undefined, status: SectorTime["status"] = "unset"): SectorTime =>
  time === undefined ? { status } : { time, status };

function stateWith(laps: Record<number, Lap>): LiveTimingState {
  const numbers = Object.keys(laps).map(Number);
  return {
    ...OFFLINE_STATE,
    drivers: driversOf(...numbers.map((n) => driver(n, `C${n}`))),
    liveDrivers: numbers.map((n, i) => line(n, { position: i + 1, sectors: [...laps[n]!] })),
  };
}

describe("sector times and colours", () => {
  it.each([
    ["21.436", 21_436],
    ["1:02.345", 62_345],
    [" 9.001 ", 9_001],
    ["", undefined],
    ["21.4", undefined],
    ["—", undefined],
    [undefined, undefined],
  ])("%j reads as %s ms", (text, ms) => {
    expect(parseSectorTime(text)).toBe(ms);
  });

  it.each<[SectorTime, string]>([
    [s("21.436", "purple"), "purple"],
    [s("21.436", "green"), "green"],
    [s("21.436", "pb"), "green"],
    [s("21.436", "yellow"), "yellow"],
    // timed without a best: slower than the car's best
    [s("21.436"), "yellow"],
    // the feed leaves best flags on sectors it has cleared: no time, no colour
    [s(undefined, "green"), "none"],
    [s(undefined, "purple"), "none"],
  ])("%j is %s", (sector, colour) => {
    expect(sectorColour(sector)).toBe(colour);
  });
});

describe("the lap in progress and the lap before", () => {
  // One car through two laps and the start of a third, as successive snapshots.
  const steps: Array<[Lap, string[], string[] | undefined]> = [
    [[s("21.900"), s(undefined), s(undefined)], ["21.900", "", ""], undefined],
    [[s("21.900"), s("29.100"), s("22.100")], ["21.900", "29.100", "22.100"], undefined],
    // the next lap starts: the complete one becomes the lap before
    [
      [s("21.500", "green"), s(undefined, "green"), s(undefined)],
      ["21.500", "", ""],
      ["21.900", "29.100", "22.100"],
    ],
    [
      [s("21.500", "green"), s("28.900", "purple"), s("21.950")],
      ["21.500", "28.900", "21.950"],
      ["21.900", "29.100", "22.100"],
    ],
    [
      [s("22.000"), s(undefined), s(undefined)],
      ["22.000", "", ""],
      ["21.500", "28.900", "21.950"],
    ],
  ];

  it("shows the feed's lap and remembers the complete lap before it", () => {
    let history = EMPTY;
    for (const [lap, current, last] of steps) {
      const state = stateWith({ 44: lap });
      history = recordSectors(history, state);
      const [row] = sectorRows(state, history);
      expect(row!.current.map((c) => c.time)).toEqual(current);
      expect(row!.last?.map((c) => c.time)).toEqual(last);
    }
  });

  it("takes the colours the timing sends a moment after a time", () => {
    const plain: Lap = [s("21.500"), s("28.900"), s("21.950")];
    const marked: Lap = [s("21.500", "green"), s("28.900", "purple"), s("21.950")];
    let history = recordSectors(EMPTY, stateWith({ 44: plain }));
    history = recordSectors(history, stateWith({ 44: marked }));
    const next = stateWith({ 44: [s("22.000"), s(undefined), s(undefined)] });
    history = recordSectors(history, next);
    expect(sectorRows(next, history)[0]!.last?.map((c) => c.colour)).toEqual([
      "green",
      "purple",
      "yellow",
    ]);
  });
});

describe("best sectors and the ideal lap", () => {
  it("keeps the fastest sector marked fastest of the session, with its car", () => {
    let history = recordSectors(
      EMPTY,
      stateWith({
        1: [s("21.500", "purple"), s("29.000", "green"), s("22.000", "purple")],
        // Faster, but only the car's own best: an out lap timed from the pit exit, as
        // the real feed marks it (Spain 2024, Q2).
        4: [s("18.000", "green"), s("28.500", "purple"), s(undefined)],
      }),
    );
    history = recordSectors(
      history,
      stateWith({
        1: [s("21.400", "purple"), s(undefined), s(undefined)],
        4: [s("22.0"), s(undefined), s(undefined)],
      }),
    );
    const drivers = driversOf(driver(1, "VER"), driver(4, "NOR"));
    expect(bestLine(history, drivers)).toEqual({
      sectors: [
        { time: "21.400", code: "VER" },
        { time: "28.500", code: "NOR" },
        { time: "22.000", code: "VER" },
      ],
      ideal: "1:11.900",
    });
  });

  it("has no ideal lap until all three sectors are known", () => {
    const history = recordSectors(
      EMPTY,
      stateWith({ 1: [s("21.500", "purple"), s(undefined), s(undefined)] }),
    );
    expect(bestLine(history, {})).toEqual({
      sectors: [{ time: "21.500", code: "#1" }, undefined, undefined],
      ideal: undefined,
    });
  });
});

describe("sectorVisibility", () => {
  const race: Pick<LiveSession, "currentLap" | "totalLaps"> = { currentLap: 20, totalLaps: 57 };
  const quali: Pick<LiveSession, "currentLap" | "totalLaps"> = { currentLap: 0 };
  it.each<
    [string, Pick<LiveSession, "currentLap" | "totalLaps">, number, "live" | "delayed", string]
  >([
    ["live race", race, 12, "live", "shown"],
    ["race, viewer at the newest lap", race, 20, "delayed", "shown"],
    ["race, viewer behind", race, 12, "delayed", "masked"],
    ["live qualifying", quali, 0, "live", "shown"],
    ["delayed qualifying", quali, 0, "delayed", "hidden"],
  ])("%s: %j at lap %i, %s → %s", (_name, session, lap, mode, expected) => {
    expect(sectorVisibility(session, lap, mode)).toBe(expected);
  });
});
