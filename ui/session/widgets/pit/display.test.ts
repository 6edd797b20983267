import { describe, expect, it } from "vitest";
import { COMPOUND_BADGES, isBehind, positionText, rowDim } from "./display";

describe("isBehind", () => {
  it.each([
    ["delayed", 9, 10, true],
    ["delayed", 0, 10, true],
    ["delayed", 10, 10, false],
    ["delayed", 11, 10, false],
    ["live", 3, 10, false],
  ] as const)("%s at lap %d of %d → %s", (mode, lap, current, expected) => {
    expect(isBehind(mode, lap, current)).toBe(expected);
  });
});

describe("rowDim", () => {
  it.each([
    [false, false, "none"],
    [true, false, "pit"],
    [false, true, "retired"],
    [true, true, "retired"],
  ] as const)("in pit %s, retired %s → %s", (inPit, retired, dim) => {
    expect(rowDim({ inPit, retired })).toBe(dim);
  });
});

describe("compound badges and positions", () => {
  it.each([
    ["soft", "S", "#FF1801"],
    ["medium", "M", "#F2C94C"],
    ["hard", "H", "#F4F4F5"],
    ["inter", "I", "#43B02A"],
    ["wet", "W", "#0098D4"],
  ] as const)("%s → %s %s", (compound, letter, color) => {
    expect(COMPOUND_BADGES[compound]).toEqual({ letter, color, label: `${compound} tire` });
  });

  it.each([
    [1, "1"],
    [20, "20"],
    [0, "—"],
  ])("position %d → %s", (position, text) => {
    expect(positionText(position)).toBe(text);
  });
});
