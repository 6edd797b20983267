import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { HAVE_FIXTURES, fixturePath, fixtureSuiteName } from "../../test/liveTiming";
import type { SeasonRace } from "./jolpica";
import { SeasonRaceSchema } from "./jolpica";
import { activeWeekend, eventStart, scheduledSessions } from "./weekend";

const HOUR = 3_600_000;

function race(
  round: number,
  date: string,
  time: string | undefined,
  extra: object = {},
): SeasonRace {
  return SeasonRaceSchema.parse({
    season: "2026",
    round: String(round),
    raceName: `Round ${round}`,
    date,
    ...(time === undefined ? {} : { time }),
    Circuit: { circuitName: "C", Location: { locality: "L", country: "X" } },
    ...extra,
  });
}

describe("eventStart", () => {
  it.each([
    [{ date: "2026-03-15", time: "07:00:00Z" }, "2026-03-15T07:00:00.000Z"],
    [{ date: "2026-03-15", time: "07:00:00" }, "2026-03-15T07:00:00.000Z"],
    [{ date: "2026-03-15" }, "2026-03-15T00:00:00.000Z"],
    [{ date: "2026-03-15", time: "later" }, null],
    [{ date: "2026-13-40", time: "07:00:00Z" }, null],
    [undefined, null],
  ])("reads %j as %s", (record, expected) => {
    expect(eventStart(record)?.toISOString() ?? null).toBe(expected);
  });
});

describe("activeWeekend", () => {
  const r1 = race(1, "2026-03-08", "04:00:00Z");
  const r2 = race(2, "2026-03-15", "07:00:00Z");
  const r3 = race(3, "2026-03-29", "05:00:00"); // no Z: still UTC
  const season = [r1, r2, r3];
  const r2Start = Date.parse("2026-03-15T07:00:00Z");

  it.each([
    ["before the season", "2026-02-01T00:00:00Z", r1],
    ["during the race weekend", "2026-03-14T07:00:00Z", r2],
    ["the Monday after, within a day of the start", "2026-03-16T06:59:59Z", r2],
    ["exactly a day after the start", "2026-03-16T07:00:00Z", r3],
    ["later that Monday", "2026-03-16T09:00:00Z", r3],
    ["a day after a start written without Z", "2026-03-30T04:59:59Z", r3],
    ["after the last race's day", "2026-03-30T05:00:00Z", null],
  ])("%s", (_name, now, expected) => {
    expect(activeWeekend(season, new Date(now))).toBe(expected);
  });

  it("takes the current time as a number too, and defaults to now", () => {
    expect(activeWeekend(season, r2Start + 23 * HOUR)).toBe(r2);
    const future = race(9, "2999-01-01", "00:00:00Z");
    expect(activeWeekend([r1, future])).toBe(future);
  });

  it("returns the first qualifying race in list order and skips unreadable dates", () => {
    const broken = race(0, "2026-02-31", "nonsense");
    expect(activeWeekend([broken, r3, r2], r2Start)).toBe(r3);
    expect(activeWeekend([], r2Start)).toBeNull();
  });
});

describe("scheduledSessions", () => {
  it("lists a conventional weekend's five sessions in start order", () => {
    const weekend = race(2, "2026-03-15", "07:00:00Z", {
      Qualifying: { date: "2026-03-14", time: "07:00:00Z" },
      ThirdPractice: { date: "2026-03-14", time: "03:30:00Z" },
      FirstPractice: { date: "2026-03-13", time: "03:30:00Z" },
      SecondPractice: { date: "2026-03-13", time: "07:00:00Z" },
    });
    expect(scheduledSessions(weekend).map((s) => [s.kind, s.label, s.start.toISOString()])).toEqual(
      [
        ["practice_1", "FP1", "2026-03-13T03:30:00.000Z"],
        ["practice_2", "FP2", "2026-03-13T07:00:00.000Z"],
        ["practice_3", "FP3", "2026-03-14T03:30:00.000Z"],
        ["qualifying", "Quali", "2026-03-14T07:00:00.000Z"],
        ["race", "Race", "2026-03-15T07:00:00.000Z"],
      ],
    );
  });

  it("orders a sprint weekend by time, not by the fixed listing order", () => {
    const weekend = race(6, "2026-05-03", "20:00:00Z", {
      FirstPractice: { date: "2026-05-01", time: "16:30:00Z" },
      SprintQualifying: { date: "2026-05-01", time: "20:30:00Z" },
      Sprint: { date: "2026-05-02", time: "16:00:00Z" },
      Qualifying: { date: "2026-05-02", time: "20:00:00Z" },
    });
    expect(scheduledSessions(weekend).map((s) => s.label)).toEqual([
      "FP1",
      "Sprint Quali",
      "Sprint",
      "Quali",
      "Race",
    ]);
  });

  it("starts a session without time at midnight UTC and keeps ties in listing order", () => {
    const weekend = race(1, "2026-03-08", undefined, {
      FirstPractice: { date: "2026-03-06" },
      Qualifying: { date: "2026-03-08" },
    });
    expect(scheduledSessions(weekend).map((s) => [s.label, s.start.toISOString()])).toEqual([
      ["FP1", "2026-03-06T00:00:00.000Z"],
      ["Quali", "2026-03-08T00:00:00.000Z"],
      ["Race", "2026-03-08T00:00:00.000Z"],
    ]);
  });

  it("gives only the race for a race without session records", () => {
    expect(scheduledSessions(race(1, "2026-03-08", "04:00:00Z")).map((s) => s.kind)).toEqual([
      "race",
    ]);
  });
});

describe.skipIf(!HAVE_FIXTURES)(fixtureSuiteName("the real 2024 calendar"), () => {
  const races = HAVE_FIXTURES
    ? SeasonRaceSchema.array().parse(
        (
          JSON.parse(readFileSync(fixturePath("ergast", "schedules", "2024.json"), "utf8")) as {
            MRData: { RaceTable: { Races: unknown } };
          }
        ).MRData.RaceTable.Races,
      )
    : [];

  it("gives Bahrain five sessions and China its sprint weekend in start order", () => {
    const bahrain = races.find((r) => r.round === "1")!;
    expect(scheduledSessions(bahrain).map((s) => s.kind)).toEqual([
      "practice_1",
      "practice_2",
      "practice_3",
      "qualifying",
      "race",
    ]);
    const china = races.find((r) => r.raceName === "Chinese Grand Prix")!;
    const sessions = scheduledSessions(china);
    expect(sessions.map((s) => s.kind)).toEqual([
      "practice_1",
      "sprint_qualifying",
      "sprint",
      "qualifying",
      "race",
    ]);
    expect(sessions.at(-1)?.start.toISOString()).toBe("2024-04-21T07:00:00.000Z");
  });

  it("keeps the Chinese weekend active until a day after its race", () => {
    const china = races.find((r) => r.raceName === "Chinese Grand Prix")!;
    const start = Date.parse("2024-04-21T07:00:00Z");
    expect(activeWeekend(races, start + 24 * HOUR - 1)).toBe(china);
    expect(activeWeekend(races, start + 24 * HOUR)?.raceName).toBe("Miami Grand Prix");
    expect(activeWeekend(races, Date.parse("2024-12-31T00:00:00Z"))).toBeNull();
  });
});
