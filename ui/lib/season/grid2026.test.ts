import { describe, expect, it } from "vitest";
import {
  HAVE_FIXTURES,
  fixturePath,
  fixtureSuiteName,
  readJsonStream,
} from "../../test/liveTiming";
import { SEASON_2026_GRID } from "./grid2026";

const drivers = Object.entries(SEASON_2026_GRID.drivers);

describe("SEASON_2026_GRID", () => {
  it("holds 22 drivers in 11 teams of two, each team in one colour", () => {
    expect(drivers).toHaveLength(22);
    const teams = new Map<string, Set<string>>();
    const counts = new Map<string, number>();
    for (const [, d] of drivers) {
      teams.set(d.team, (teams.get(d.team) ?? new Set()).add(d.teamColor));
      counts.set(d.team, (counts.get(d.team) ?? 0) + 1);
    }
    expect(teams.size).toBe(11);
    for (const [team, colours] of teams) {
      expect(counts.get(team), team).toBe(2);
      expect(colours.size, team).toBe(1);
    }
    expect([...teams.keys()]).toEqual(expect.arrayContaining(["Cadillac", "Audi"]));
    expect([...teams.keys()]).not.toContain("Kick Sauber");
  });

  it("keys every entry by its number and keeps every field well formed", () => {
    for (const [key, d] of drivers) {
      expect(Number(key)).toBe(d.number);
      expect(Number.isInteger(d.number)).toBe(true);
      expect(d.code).toMatch(/^[A-Z]{3}$/);
      expect(d.teamColor).toMatch(/^#[0-9A-F]{6}$/);
      expect(d.countryCode).toMatch(/^[A-Z]{2}$/);
      expect(d.fullName.split(" ").length).toBeGreaterThanOrEqual(2);
    }
    expect(new Set(drivers.map(([, d]) => d.code)).size).toBe(22);
  });

  it("cannot be changed by a caller", () => {
    expect(Object.isFrozen(SEASON_2026_GRID.drivers)).toBe(true);
    expect(Object.isFrozen(SEASON_2026_GRID.drivers[1])).toBe(true);
  });
});

describe.skipIf(!HAVE_FIXTURES)(
  fixtureSuiteName("SEASON_2026_GRID against the 2026 Chinese GP feed"),
  () => {
    it("agrees with the feed's numbers, codes, teams and colours", () => {
      const file = fixturePath(
        "livetiming",
        "2026-china-race-no-timingdata",
        "DriverList.jsonStream",
      );
      const list = readJsonStream(file)[0]?.value as Record<string, Record<string, string>>;
      const fromFeed = Object.entries(list)
        .filter(([k]) => /^\d+$/.test(k))
        .map(([k, d]) => [Number(k), d.Tla, d.TeamName, `#${d.TeamColour}`])
        .sort((a, b) => Number(a[0]) - Number(b[0]));
      const fromGrid = drivers
        .map(([, d]) => [d.number, d.code, d.team, d.teamColor])
        .sort((a, b) => Number(a[0]) - Number(b[0]));
      expect(fromGrid).toEqual(fromFeed);
    });
  },
);
