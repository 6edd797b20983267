import { describe, expect, it } from "vitest";
import { driver, driversOf, line } from "../../../test/timingLines";
import { stopsText, tireRows } from "./tireTable";

describe("stopsText", () => {
  it.each<[number, string]>([
    [0, "0 stops"],
    [1, "1 stop"],
    [2, "2 stops"],
    [11, "11 stops"],
  ])("%d: %s", (count, text) => {
    expect(stopsText(count)).toBe(text);
  });
});

describe("tireRows", () => {
  const state = {
    drivers: driversOf(driver(1, "VER"), driver(4, "NOR"), driver(16, "LEC"), driver(44, "HAM")),
    liveDrivers: [
      line(4, { position: 2, tire: { compound: "hard", age: 14 }, pitStops: 1, inPit: true }),
      line(1, { position: 1, tire: { compound: "soft", age: 3 }, pitStops: 2 }),
      line(16, { position: 0, tire: { compound: "inter", age: 0 }, retired: true }),
      line(55, { position: 3 }),
      line(44, { position: 4, tire: { compound: "wet", age: 21 } }),
    ],
  };

  it("orders by position with a car without one first, and skips unknown cars", () => {
    expect(
      tireRows(state, false).map((r) => [r.position, r.code, r.compound, r.stops, r.age, r.state]),
    ).toEqual([
      ["—", "LEC", "inter", "0 stops", "0L", "retired"],
      ["1", "VER", "soft", "2 stops", "3L", "running"],
      ["2", "NOR", "hard", "1 stop", "14L", "pit"],
      ["4", "HAM", "wet", "0 stops", "21L", "running"],
    ]);
  });

  it("masks stops and ages when redacted, keeping the handed order and the known compounds", () => {
    // Behind live the rows come already in the order of the viewer's lap.
    expect(
      tireRows(state, true, new Set([44])).map((r) => [r.code, r.compound, r.stops, r.age]),
    ).toEqual([
      ["NOR", "hard", "—", "—"],
      ["VER", "soft", "—", "—"],
      ["LEC", "inter", "—", "—"],
      ["HAM", undefined, "—", "—"],
    ]);
  });
});
