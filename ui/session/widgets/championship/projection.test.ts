import { readFileSync } from "node:fs";
import { z } from "zod";
import { describe, expect, it } from "vitest";
import { HAVE_FIXTURES, fixturePath, fixtureSuiteName } from "../../../test/liveTiming";
import {
  ConstructorStandingSchema,
  DriverStandingSchema,
  type ConstructorStanding,
  type DriverStanding,
} from "../../../lib/season";
import {
  pointsForPosition,
  projectChampionship,
  type ConstructorStandingInput,
  type DriverStandingInput,
  type LiveDriverCodes,
  type ProjectionCar,
} from "./projection";

function standing(
  code: string,
  number: number | undefined,
  points: number | string,
  position: number | string | undefined,
  team = `team_${code}`,
): DriverStandingInput {
  return {
    position,
    points,
    Driver: {
      driverId: code.toLowerCase(),
      permanentNumber: number === undefined ? undefined : String(number),
      code,
      givenName: `Given ${code}`,
      familyName: `Family ${code}`,
    },
    Constructors: [{ constructorId: team, name: `Team ${team}` }],
  };
}

function team(id: string, points: number, position: number): ConstructorStandingInput {
  return {
    position: String(position),
    points: String(points),
    Constructor: { constructorId: id, name: id },
  };
}

const car = (number: number, position: number, retired = false): ProjectionCar => ({
  number,
  position,
  retired,
});

describe("pointsForPosition", () => {
  it.each([
    ["race", 1, 25],
    ["race", 2, 18],
    ["race", 3, 15],
    ["race", 10, 1],
    ["race", 11, 0],
    ["sprint", 1, 8],
    ["sprint", 8, 1],
    ["sprint", 9, 0],
    ["qualifying", 1, 0],
    ["sprint_qualifying", 1, 0],
    ["practice_1", 1, 0],
    ["", 1, 0],
    ["race", 0, 0],
    ["race", -1, 0],
    ["race", 1.5, 0],
    ["race", Number.NaN, 0],
    ["race", Number.POSITIVE_INFINITY, 0],
  ])("%s P%d earns %d", (type, position, points) => {
    expect(pointsForPosition(position, type)).toBe(points);
  });
});

type Expected = Array<[code: string, projected: number, movement: "up" | "down" | "same"]>;

describe("projectChampionship: drivers", () => {
  it.each<[string, DriverStandingInput[], ProjectionCar[], string, Expected]>([
    [
      "the leaders finishing in order keep their places",
      [standing("AAA", 1, 100, 1), standing("BBB", 2, 90, 2), standing("CCC", 3, 80, 3)],
      [car(1, 1), car(2, 2), car(3, 3)],
      "race",
      [
        ["AAA", 125, "same"],
        ["BBB", 108, "same"],
        ["CCC", 95, "same"],
      ],
    ],
    [
      "a win from second overtakes a third place from first",
      [standing("AAA", 1, 100, 1), standing("BBB", 2, 95, 2)],
      [car(2, 1), car(9, 2), car(1, 3)],
      "race",
      [
        ["BBB", 120, "up"],
        ["AAA", 115, "down"],
      ],
    ],
    [
      // Listed in reverse so that the input order cannot be what decides the tie.
      "equal projected points keep the pre-session order",
      [standing("BBB", 2, 93, 2), standing("AAA", 1, 100, 1)],
      [car(2, 1), car(1, 2)],
      "race",
      [
        ["AAA", 118, "same"],
        ["BBB", 118, "same"],
      ],
    ],
    [
      "a retired car earns nothing, whatever place it holds",
      [standing("AAA", 1, 100, 1), standing("BBB", 2, 90, 2)],
      [car(1, 1, true), car(2, 2)],
      "race",
      [
        ["BBB", 108, "up"],
        ["AAA", 100, "down"],
      ],
    ],
    [
      "sprint: P8 earns 1 and P9 nothing",
      [standing("AAA", 1, 10, 1), standing("BBB", 2, 10, 2)],
      [car(2, 8), car(1, 9)],
      "sprint",
      [
        ["BBB", 11, "up"],
        ["AAA", 10, "down"],
      ],
    ],
    [
      "race: P10 earns 1 and P11 nothing",
      [standing("AAA", 1, 10, 1), standing("BBB", 2, 10, 2)],
      [car(2, 10), car(1, 11)],
      "race",
      [
        ["BBB", 11, "up"],
        ["AAA", 10, "down"],
      ],
    ],
    [
      "qualifying adds nothing and moves nobody",
      [standing("AAA", 1, 100, 1), standing("BBB", 2, 90, 2)],
      [car(2, 1), car(1, 2)],
      "qualifying",
      [
        ["AAA", 100, "same"],
        ["BBB", 90, "same"],
      ],
    ],
    [
      "a live car no standing row carries earns nothing for anybody",
      [standing("AAA", 1, 100, 1), standing("BBB", 2, 99, 2)],
      [car(77, 1), car(2, 2)],
      "race",
      [
        ["BBB", 117, "up"],
        ["AAA", 100, "down"],
      ],
    ],
    [
      "a row without a permanent number earns nothing",
      [standing("AAA", undefined, 100, 1), standing("BBB", 2, 90, 2)],
      [car(1, 1), car(2, 2)],
      "race",
      [
        ["BBB", 108, "up"],
        ["AAA", 100, "down"],
      ],
    ],
    [
      "a car without a place earns nothing",
      [standing("AAA", 1, 100, 1), standing("BBB", 2, 90, 2)],
      [car(1, 0), car(2, 1)],
      "race",
      [
        ["BBB", 115, "up"],
        ["AAA", 100, "down"],
      ],
    ],
    [
      "points and positions as numbers, fractions and junk",
      [standing("AAA", 1, "abc", 1), standing("BBB", 2, 0.5, "2"), standing("CCC", 3, "12.5", 3)],
      [car(2, 1)],
      "race",
      [
        ["BBB", 25.5, "up"],
        ["CCC", 12.5, "up"],
        ["AAA", 0, "down"],
      ],
    ],
  ])("%s", (_name, drivers, live, type, expected) => {
    const result = projectChampionship(drivers, [], live, type);
    expect(result.drivers.map((d) => [d.code, d.projectedPoints, d.movement])).toEqual(expected);
    expect(result.drivers.map((d) => d.projectedPosition)).toEqual(expected.map((_, i) => i + 1));
  });

  it("fills every member of a projected row", () => {
    const [row] = projectChampionship(
      [standing("AAA", 44, "100", "3", "mercedes")],
      [],
      [car(44, 2)],
      "race",
    ).drivers;
    expect(row).toEqual({
      driverId: "aaa",
      permanentNumber: 44,
      code: "AAA",
      givenName: "Given AAA",
      familyName: "Family AAA",
      constructorId: "mercedes",
      constructorName: "Team mercedes",
      currentPoints: 100,
      projectedDelta: 18,
      projectedPoints: 118,
      currentPosition: 3,
      projectedPosition: 1,
      movement: "up",
    });
  });

  it("leaves the constructor empty for a row without one", () => {
    const row: DriverStandingInput = { ...standing("AAA", 1, 5, 1), Constructors: [] };
    const [projected] = projectChampionship([row], [], [car(1, 1)], "race").drivers;
    expect(projected?.constructorId).toBe("");
    expect(projected?.projectedPoints).toBe(30);
  });

  it("gives the movement 'same' to a row the service gave no position, and sorts it after its tie", () => {
    const result = projectChampionship(
      [standing("NOP", 9, 10, undefined), standing("AAA", 1, 10, 1), standing("BBB", 2, 10, 2)],
      [],
      [],
      "race",
    );
    expect(result.drivers.map((d) => [d.code, d.currentPosition, d.movement])).toEqual([
      ["AAA", 1, "same"],
      ["BBB", 2, "same"],
      ["NOP", 0, "same"],
    ]);
  });

  it.each([
    ["race", [car(1, 1)], true],
    ["sprint", [car(1, 1)], true],
    ["race", [], false],
    ["qualifying", [car(1, 1)], false],
    ["practice_2", [car(1, 1)], false],
  ] as const)("isProjecting in a %s with %j", (type, live, expected) => {
    expect(projectChampionship([standing("AAA", 1, 1, 1)], [], live, type).isProjecting).toBe(
      expected,
    );
  });
});

describe("projectChampionship: linking a car whose number is not its driver's permanent number", () => {
  // The champion races with number 1 while the service keeps his own number.
  const rows = [
    standing("VER", 33, 100, 1, "red_bull"),
    standing("PER", 11, 90, 2, "red_bull"),
    standing("HAM", 44, 95, 3, "mercedes"),
  ];
  const teams = [team("red_bull", 190, 1), team("mercedes", 95, 2)];
  const live = [car(44, 1), car(1, 2), car(11, 3)];

  it("links it by its code, for the driver and the team", () => {
    const codes = { 1: { code: "VER" }, 11: { code: "PER" }, 44: { code: "HAM" } };
    const result = projectChampionship(rows, teams, live, "race", codes);
    expect(result.drivers.map((d) => [d.code, d.projectedPoints])).toEqual([
      ["HAM", 120],
      ["VER", 118],
      ["PER", 105],
    ]);
    expect(result.constructors.map((c) => [c.constructorId, c.projectedDelta])).toEqual([
      ["red_bull", 33],
      ["mercedes", 25],
    ]);
  });

  it.each<[string, LiveDriverCodes | undefined, DriverStandingInput[]]>([
    ["without codes", undefined, []],
    ["when the code is unknown", { 1: { code: "XXX" } }, []],
    ["when two rows share the code", { 1: { code: "VER" } }, [standing("VER", 3, 0, 4)]],
    // A row already linked by its own number is not taken by a second car.
    ["when the code's row is already linked by number", { 1: { code: "PER" } }, []],
  ])("earns nothing %s", (_name, codes, extra) => {
    const result = projectChampionship([...rows, ...extra], teams, live, "race", codes);
    expect(result.drivers.find((d) => d.code === "VER")?.projectedDelta).toBe(0);
    expect(result.drivers.find((d) => d.code === "PER")?.projectedDelta).toBe(15);
    expect(result.constructors.find((c) => c.constructorId === "red_bull")?.projectedDelta).toBe(
      15,
    );
  });
});

describe("projectChampionship: constructors", () => {
  const rows = [
    standing("AAA", 1, 100, 1, "ferrari"),
    standing("BBB", 2, 50, 3, "ferrari"),
    standing("CCC", 3, 90, 2, "mclaren"),
    standing("DDD", 4, 80, 4, "mclaren"),
  ];
  const teams = [team("ferrari", 160, 2), team("mclaren", 170, 1), team("haas", 3, 3)];

  it.each<[string, ProjectionCar[], string, Array<[string, number, number, string]>]>([
    [
      "two cars of one team in P1 and P2 add 43",
      [car(1, 1), car(2, 2), car(3, 3), car(4, 4)],
      "race",
      [
        ["ferrari", 43, 203, "up"],
        ["mclaren", 27, 197, "down"],
        ["haas", 0, 3, "same"],
      ],
    ],
    [
      "a retired car adds nothing to its team",
      [car(1, 1, true), car(2, 2), car(3, 3), car(4, 4)],
      "race",
      [
        ["mclaren", 27, 197, "same"],
        ["ferrari", 18, 178, "same"],
        ["haas", 0, 3, "same"],
      ],
    ],
    [
      "a sprint adds sprint points",
      [car(3, 1), car(4, 2), car(1, 8), car(2, 9)],
      "sprint",
      [
        ["mclaren", 15, 185, "same"],
        ["ferrari", 1, 161, "same"],
        ["haas", 0, 3, "same"],
      ],
    ],
    [
      "qualifying adds nothing",
      [car(1, 1), car(2, 2)],
      "qualifying",
      [
        ["mclaren", 0, 170, "same"],
        ["ferrari", 0, 160, "same"],
        ["haas", 0, 3, "same"],
      ],
    ],
  ])("%s", (_name, live, type, expected) => {
    const result = projectChampionship(rows, teams, live, type);
    expect(
      result.constructors.map((c) => [
        c.constructorId,
        c.projectedDelta,
        c.projectedPoints,
        c.movement,
      ]),
    ).toEqual(expected);
  });

  it("gives no team live points without driver standings", () => {
    const result = projectChampionship([], teams, [car(1, 1), car(2, 2)], "race");
    expect(result.constructors.map((c) => c.projectedDelta)).toEqual([0, 0, 0]);
    expect(result.isProjecting).toBe(true);
  });

  it("counts a car once for its team even when two rows carry its number", () => {
    const result = projectChampionship(
      [standing("AAA", 1, 0, 1, "ferrari"), standing("ZZZ", 1, 0, 2, "ferrari")],
      [team("ferrari", 0, 1)],
      [car(1, 1)],
      "race",
    );
    expect(result.constructors[0]?.projectedDelta).toBe(25);
  });
});

// The 2023 standings after rounds 4 and 5 as the service answered them. Round 5 was a
// race without a sprint, so the points each driver gained between the two answers are
// that race's result (plus one point for the fastest lap, which the projection does
// not award). Replaying the result onto the round-4 standings must give the round-5
// table. Expectations are worked out here from the raw answers alone.
describe.skipIf(!HAVE_FIXTURES)(
  fixtureSuiteName("projectChampionship with the real 2023 standings"),
  () => {
    const RACE = [25, 18, 15, 12, 10, 8, 6, 4, 2, 1];

    function standingsList(file: string, member: string): unknown[] {
      // The suite is still collected when skipped; read nothing then.
      if (!HAVE_FIXTURES) return [];
      const body = JSON.parse(readFileSync(fixturePath("ergast", file), "utf8")) as {
        MRData: { StandingsTable: { StandingsLists: Array<Record<string, unknown[]>> } };
      };
      return body.MRData.StandingsTable.StandingsLists[0]?.[member] ?? [];
    }
    const drivers = (file: string): DriverStanding[] =>
      z
        .array(DriverStandingSchema)
        .parse(standingsList(`driverstandings/${file}`, "DriverStandings"));
    const constructors = (file: string): ConstructorStanding[] =>
      z
        .array(ConstructorStandingSchema)
        .parse(standingsList(`constructorstandings/${file}`, "ConstructorStandings"));

    const before = drivers("2023@4@driverStandings.json");
    const after = drivers("2023@5@driverstandings.json");
    const pointsAfter = new Map(after.map((r) => [r.Driver.code, Number(r.points)]));
    const gained = before
      .map((r) => ({ row: r, gain: (pointsAfter.get(r.Driver.code) ?? 0) - Number(r.points) }))
      .sort((a, b) => b.gain - a.gain);
    // Scorers in order of points gained, then the rest in their pre-race order. The
    // champion races as number 1, not his permanent number; the live code links him.
    const liveNumber = (r: DriverStanding) =>
      r.Driver.code === "VER" ? 1 : Number(r.Driver.permanentNumber);
    const live = gained.map(({ row }, i) => car(liveNumber(row), i + 1));
    const codes = Object.fromEntries(
      gained.map(({ row }) => [liveNumber(row), { code: row.Driver.code ?? "" }]),
    );

    it("has a real race to replay", () => {
      expect(gained.filter((g) => g.gain > 0)).toHaveLength(10);
      expect(codes[1]).toEqual({ code: "VER" });
    });

    it("adds the race result to the round-4 standings and re-sorts them", () => {
      const result = projectChampionship(before, [], live, "race", codes);
      const expected = gained
        .map(({ row }, i) => ({
          code: row.Driver.code,
          points: Number(row.points) + (RACE[i] ?? 0),
          was: Number(row.position),
        }))
        .sort((a, b) => b.points - a.points || a.was - b.was);
      expect(result.drivers.map((d) => [d.code, d.projectedPoints])).toEqual(
        expected.map((e) => [e.code, e.points]),
      );
      expect(result.drivers.map((d) => d.movement)).toEqual(
        expected.map((e, i) => (i + 1 < e.was ? "up" : i + 1 > e.was ? "down" : "same")),
      );
    });

    it("lands on the real round-5 points, short only of the fastest-lap point", () => {
      const result = projectChampionship(before, [], live, "race", codes);
      const short = result.drivers
        .map((d) => ({ code: d.code, diff: (pointsAfter.get(d.code) ?? 0) - d.projectedPoints }))
        .filter((d) => d.diff !== 0);
      expect(short).toEqual([{ code: gained[0]?.row.Driver.code, diff: 1 }]);
    });

    it("folds both cars of each team into the final 2023 constructors' table", () => {
      const final = drivers("2023@22@driverstandings.json");
      const teams = constructors("2023@22@constructorstandings.json");
      // An imagined last race with the twenty drivers who started the real one,
      // finishing in the reverse order of the final table.
      const order = final
        .filter((r) => r.Driver.code !== "DEV" && r.Driver.code !== "LAW")
        .reverse();
      const raceLive = order.map((r, i) => car(Number(r.Driver.permanentNumber), i + 1));
      const result = projectChampionship(final, teams, raceLive, "race");

      const gain = new Map<string, number>();
      order.forEach((r, i) => {
        const id = r.Constructors[0]?.constructorId ?? "";
        gain.set(id, (gain.get(id) ?? 0) + (RACE[i] ?? 0));
      });
      const expected = teams
        .map((t) => ({
          id: t.Constructor.constructorId,
          points: Number(t.points) + (gain.get(t.Constructor.constructorId) ?? 0),
          was: Number(t.position),
        }))
        .sort((a, b) => b.points - a.points || a.was - b.was);
      expect(result.constructors.map((c) => [c.constructorId, c.projectedPoints])).toEqual(
        expected.map((e) => [e.id, e.points]),
      );
      // The case is only worth having if the order changes.
      expect(result.constructors.some((c) => c.movement !== "same")).toBe(true);
    });
  },
);
