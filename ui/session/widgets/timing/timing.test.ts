import { describe, expect, it } from "vitest";
import {
  FALLBACK_TEAM_COLOR,
  chartLapLimit,
  favoritesFirst,
  formatLapTime,
  isRedacted,
  parseLapTime,
  teamColor,
} from "./timing";

describe("parseLapTime", () => {
  it.each<[string, number | undefined]>([
    ["1:32.456", 92_456],
    ["  1:32.456\t", 92_456],
    ["0:59.999", 59_999],
    ["12:00.000", 720_000],
    ["92.456", undefined],
    ["1:2.345", undefined],
    ["1:32.45", undefined],
    ["1:32.4567", undefined],
    ["1:32,456", undefined],
    ["1:60.000", undefined],
    ["-1:32.456", undefined],
    ["—", undefined],
    ["", undefined],
  ])("%j reads as %s", (text, ms) => {
    expect(parseLapTime(text)).toBe(ms);
  });
});

describe("formatLapTime", () => {
  it.each<[number, string]>([
    [65_123, "1:05.123"],
    [92_456, "1:32.456"],
    [59_999, "0:59.999"],
    [600_000, "10:00.000"],
    [90_000.4, "1:30.000"],
  ])("%d ms is %s", (ms, text) => {
    expect(formatLapTime(ms)).toBe(text);
  });

  it("gives back what it reads", () => {
    for (const text of ["1:05.123", "0:07.000", "2:59.999"]) {
      expect(formatLapTime(parseLapTime(text)!)).toBe(text);
    }
  });
});

describe("spoiler gates", () => {
  it.each<[string, number, "live" | "delayed", boolean]>([
    ["live, behind", 10, "live", false],
    ["delayed, behind", 10, "delayed", true],
    ["delayed, at the live lap", 24, "delayed", false],
    ["delayed, ahead of the feed", 30, "delayed", false],
  ])("%s: redacted %s", (_name, lap, mode, redacted) => {
    expect(isRedacted({ currentLap: 24 }, lap, mode)).toBe(redacted);
  });

  it.each<[number, "live" | "delayed", number | undefined]>([
    [12, "delayed", 12],
    // At lap 0 the viewer has seen no lap: nothing of a chart may show.
    [0, "delayed", 0],
    [12, "live", undefined],
  ])("charts stop at lap %d in %s mode: %s", (lap, mode, limit) => {
    expect(chartLapLimit(lap, mode)).toBe(limit);
  });
});

describe("favoritesFirst", () => {
  const field = [
    { number: 1, position: 1 },
    { number: 4, position: 3 },
    { number: 16, position: 2 },
    { number: 9, position: 0 },
    { number: 44, position: 4 },
    { number: 63, position: 5 },
    { number: 81, position: 6 },
  ];

  it.each<[string, number[], number[]]>([
    ["no favourites: running order, a car without position first", [], [9, 1, 16, 4, 44, 63]],
    ["favourites in stored order, then the field", [44, 4], [44, 4, 9, 1, 16, 63]],
    ["only the first six favourites", [81, 63, 44, 4, 16, 1, 9, 10], [81, 63, 44, 4, 16, 1]],
    ["a favourite absent from the session still counts", [77], [77, 9, 1, 16, 4, 44]],
    ["a repeated favourite counts once", [4, 4], [4, 9, 1, 16, 44, 63]],
  ])("%s", (_name, favorites, chosen) => {
    expect(favoritesFirst(favorites, field)).toEqual(chosen);
  });

  it("takes what there is in a small field", () => {
    expect(favoritesFirst([], field.slice(0, 2))).toEqual([1, 4]);
  });
});

describe("teamColor", () => {
  it.each<[string | undefined, string]>([
    ["#3671C6", "#3671C6"],
    ["#fff", "#fff"],
    ["#", FALLBACK_TEAM_COLOR],
    ["red; background: url(x)", FALLBACK_TEAM_COLOR],
    [undefined, FALLBACK_TEAM_COLOR],
  ])("%s draws as %s", (colour, shown) => {
    expect(teamColor(colour === undefined ? undefined : { teamColor: colour })).toBe(shown);
  });
});
