import { describe, expect, it } from "vitest";
import { lapTimesView } from "./lapTimes";
import { driver, driversOf, line } from "../../../test/timingLines";

const drivers = driversOf(
  driver(1, "VER"),
  driver(4, "NOR"),
  driver(16, "LEC"),
  driver(44, "HAM"),
  driver(63, "RUS"),
  driver(81, "PIA"),
);

describe("lapTimesView", () => {
  const liveDrivers = [
    line(1, { position: 1, bestLap: "1:32.456", lastLap: "1:33.000" }),
    line(4, { position: 2, bestLap: "1:32.100", lastLap: "1:32.100", inPit: true }),
    line(16, { position: 3, bestLap: "92.456" }),
    line(44, { position: 4, bestLap: "1:32.456", lastLap: "1:34.500" }),
    line(63, { position: 5, bestLap: "1:31.000", retired: true }),
    line(81, { position: 6, bestLap: "—" }),
    line(7, { position: 7, bestLap: "1:30.000" }),
  ];

  it("lists running cars with a best lap, fastest first, equal times in feed order", () => {
    const view = lapTimesView({ drivers, liveDrivers }, false);
    expect(view.fastest).toBe("FL 1:32.100");
    expect(view.rows.map((r) => [r.place, r.code, r.bestLap, r.lastLap, r.inPit])).toEqual([
      [1, "NOR", "1:32.100", "1:32.100", true],
      [2, "VER", "1:32.456", "1:33.000", false],
      [3, "HAM", "1:32.456", "1:34.500", false],
    ]);
  });

  it("masks every time when redacted and keeps the handed order, not today's best laps", () => {
    const view = lapTimesView({ drivers, liveDrivers }, true);
    expect(view.fastest).toBe("FL —:——.———");
    expect(view.rows.map((r) => [r.place, r.code, r.bestLap, r.lastLap])).toEqual([
      [1, "VER", "—:——.———", "—:——.———"],
      [2, "NOR", "—:——.———", "—:——.———"],
      [3, "HAM", "—:——.———", "—:——.———"],
    ]);
  });

  it("has no fastest lap before any car has a time", () => {
    const view = lapTimesView({ drivers, liveDrivers: [line(1, { bestLap: "" })] }, false);
    expect(view).toEqual({ fastest: "FL —", rows: [] });
  });
});
