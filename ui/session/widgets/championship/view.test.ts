import { describe, expect, it } from "vitest";
import type { LiveDriver, LiveTimingState } from "../../../lib/mv/snapshot";
import type { SessionType } from "../../../lib/sessionType";
import type { ConstructorStandingInput, DriverStandingInput } from "./projection";
import {
  combinedView,
  constructorsPanelView,
  driversPanelView,
  isChampionshipRedacted,
  movementMark,
  type ChampionshipViewInput,
  type StandingRow,
} from "./view";
import { liveDriver } from "../../../test/liveState";

function standing(
  code: string,
  number: number,
  points: number,
  position: number,
  team: string,
  name = team,
): DriverStandingInput {
  return {
    position: String(position),
    points: String(points),
    Driver: {
      driverId: code.toLowerCase(),
      permanentNumber: String(number),
      code,
      givenName: "G",
      familyName: `Fam${code}`,
    },
    Constructors: [{ constructorId: team, name }],
  };
}

const DRIVERS = [
  standing("AAA", 1, 100, 1, "haas", "Haas F1 Team"),
  standing("BBB", 2, 95, 2, "aston_martin", "Aston Martin"),
  standing("CCC", 3, 10, 3, "haas", "Haas F1 Team"),
];
const CONSTRUCTORS: ConstructorStandingInput[] = [
  { position: "1", points: "110", Constructor: { constructorId: "haas", name: "Haas F1 Team" } },
  {
    position: "2",
    points: "95",
    Constructor: { constructorId: "aston_martin", name: "Aston Martin" },
  },
];

const line = (number: number, position: number): LiveDriver =>
  liveDriver(number, position, { tire: { compound: "medium", age: 3 } });

/** B leads, A is third, C twelfth. */
function state(type: SessionType, cars = [line(2, 1), line(9, 2), line(1, 3), line(3, 12)]) {
  const s: Pick<LiveTimingState, "session" | "liveDrivers" | "drivers"> = {
    session: {
      id: "s",
      type,
      raceName: "Test Grand Prix",
      circuitId: "Miami",
      year: 2025,
      round: 6,
      currentLap: 12,
      flagState: "green",
      status: "live",
      weather: { airTempC: 20, trackTempC: 30, humidity: 50, windKph: 1, condition: "dry" },
    },
    liveDrivers: cars,
    drivers: {},
  };
  return s;
}

function input(overrides: Partial<ChampionshipViewInput> = {}): ChampionshipViewInput {
  return {
    driverStandings: DRIVERS,
    constructorStandings: CONSTRUCTORS,
    state: state("race"),
    lap: 12,
    spoilerMode: "live",
    season: 2025,
    ...overrides,
  };
}

const rowsOf = (body: { kind: string; rows?: StandingRow[] }): StandingRow[] => {
  if (body.kind !== "rows" || body.rows === undefined) throw new Error(`no rows: ${body.kind}`);
  return body.rows;
};

/** A row as one compact line of text, for readable tables of expectations. */
const brief = (r: StandingRow) =>
  [
    r.mark.symbol,
    r.position,
    r.label,
    r.breakdown?.currentPoints,
    r.breakdown?.delta,
    r.projectedPoints,
  ]
    .filter((x) => x !== undefined)
    .join(" ");

describe("movement marks", () => {
  it.each([
    ["up", true, "▲", "Position up", "Projected to gain a championship position"],
    ["down", true, "▼", "Position down", "Projected to lose a championship position"],
    ["same", true, "·", "Position unchanged", undefined],
    ["up", false, "·", "Position unchanged", undefined],
    ["down", false, "·", "Position unchanged", undefined],
  ] as const)("%s while projecting=%s → %s", (movement, projecting, symbol, label, tooltip) => {
    expect(movementMark(movement, projecting)).toMatchObject({ symbol, label, tooltip });
  });
});

describe("isChampionshipRedacted", () => {
  it.each([
    ["live", 12, false],
    ["delayed", 0, false],
    ["delayed", 1, true],
    ["delayed", 40, true],
  ] as const)("%s at lap %d → %s", (mode, lap, expected) => {
    expect(isChampionshipRedacted(mode, lap)).toBe(expected);
  });
});

describe("championship-panel", () => {
  it("projects the race: marks, bars, codes and the three number columns", () => {
    const view = driversPanelView(input());
    expect(view).toMatchObject({
      ariaLabel: "Drivers' Championship",
      title: "Drivers",
      status: "2025 · live",
      columnHead: ["Pre", "+", "Fin"],
    });
    const rows = rowsOf(view.body);
    expect(rows.map(brief)).toEqual([
      "▲ 1 BBB 95 +25 120",
      "▼ 2 AAA 100 +15 115",
      "· 3 CCC 10 — 10",
    ]);
    expect(rows.map((r) => [r.teamColor, r.breakdown?.deltaPositive, r.tooltip])).toEqual([
      ["#229971", true, undefined],
      ["#B6BABD", true, undefined],
      ["#B6BABD", false, undefined],
    ]);
  });

  it.each<[string, SessionType, ReturnType<typeof state>["liveDrivers"]]>([
    ["qualifying", "qualifying", [line(2, 1), line(1, 2)]],
    ["a race without live cars", "race", []],
  ])("shows the standings as they are in %s", (_name, type, cars) => {
    const view = driversPanelView(input({ state: state(type, cars) }));
    expect(view.status).toBe("2025 · post-round");
    expect(view.columnHead).toBeUndefined();
    expect(rowsOf(view.body).map(brief)).toEqual(["· 1 AAA 100", "· 2 BBB 95", "· 3 CCC 10"]);
  });

  it("shows the standings as they are without a live state", () => {
    const view = driversPanelView(input({ state: null }));
    expect(view.status).toBe("2025 · post-round");
    expect(rowsOf(view.body).map(brief)).toEqual(["· 1 AAA 100", "· 2 BBB 95", "· 3 CCC 10"]);
  });

  it.each([
    ["delayed from lap 1", "delayed", 1, ["▲ · BBB ·· · ··", "▼ · AAA ·· · ··", "· · CCC ·· · ··"]],
    [
      "delayed at lap 0",
      "delayed",
      0,
      ["▲ 1 BBB 95 +25 120", "▼ 2 AAA 100 +15 115", "· 3 CCC 10 — 10"],
    ],
    ["live", "live", 5, ["▲ 1 BBB 95 +25 120", "▼ 2 AAA 100 +15 115", "· 3 CCC 10 — 10"]],
  ] as const)(
    "dots the numbers but keeps order and marks: %s",
    (_name, spoilerMode, lap, expected) => {
      expect(rowsOf(driversPanelView(input({ spoilerMode, lap })).body).map(brief)).toEqual(
        expected,
      );
    },
  );

  it.each([
    ["until the driver standings arrive", undefined, { kind: "loading", text: "Loading…" }],
    ["when the standings are empty", [], { kind: "empty", text: "No standings yet." }],
  ])("shows a text %s", (_name, driverStandings, body) => {
    const view = driversPanelView(input({ driverStandings, constructorStandings: undefined }));
    expect(view.body).toEqual(body);
    expect(view.columnHead).toBeUndefined();
  });

  it("draws the first ten rows unless told otherwise, and falls back to the family name", () => {
    const many = Array.from({ length: 12 }, (_, i) =>
      standing(`D${i}`, 20 + i, 50 - i, i + 1, "rb"),
    );
    const nocode = standing("", 99, 100, 13, "rb");
    many.push({ ...nocode, Driver: { ...nocode.Driver, code: undefined, familyName: "Nocode" } });
    const rows = rowsOf(driversPanelView(input({ driverStandings: many })).body);
    expect(rows).toHaveLength(10);
    expect(rows[0]?.label).toBe("Nocode");
    expect(rowsOf(driversPanelView(input({ driverStandings: many, limit: 3 })).body)).toHaveLength(
      3,
    );
  });

  it("links the live cars through the live state's codes", () => {
    const s = state("race", [line(33, 1)]);
    s.drivers = {
      33: {
        number: 33,
        code: "CCC",
        fullName: "C",
        team: "Haas",
        teamColor: "#fff",
        countryCode: "",
      },
    };
    const rows = rowsOf(driversPanelView(input({ state: s })).body);
    expect(rows.map(brief)).toEqual(["· 1 AAA 100 — 100", "· 2 BBB 95 — 95", "· 3 CCC 10 +25 35"]);
  });
});

describe("constructors-panel", () => {
  it("folds both cars into the team and shows display names", () => {
    const view = constructorsPanelView(input());
    expect(view).toMatchObject({ ariaLabel: "Constructors' Championship", title: "Constructors" });
    expect(rowsOf(view.body).map(brief)).toEqual([
      "· 1 Haas 110 +15 125",
      "· 2 Aston M. 95 +25 120",
    ]);
  });

  it("waits for the constructor standings only", () => {
    expect(constructorsPanelView(input({ constructorStandings: undefined })).body.kind).toBe(
      "loading",
    );
    expect(constructorsPanelView(input({ constructorStandings: [] })).body.kind).toBe("empty");
    // Without driver standings nobody can be linked to a team.
    const rows = rowsOf(constructorsPanelView(input({ driverStandings: undefined })).body);
    expect(rows.map(brief)).toEqual(["· 1 Haas 110 — 110", "· 2 Aston M. 95 — 95"]);
  });
});

describe("championships-combined", () => {
  it("shows both columns with a tooltip per row while projecting", () => {
    const view = combinedView(input());
    expect(view).toMatchObject({
      ariaLabel: "Championships",
      title: "Championships",
      status: "2025 · live",
    });
    const [drivers, constructors] = view.columns;
    expect(drivers.heading).toBe("Drivers");
    expect(constructors.heading).toBe("Constructors");
    expect(rowsOf(drivers.body).map((r) => r.tooltip)).toEqual([
      "PRE 95 · race +25 · FIN 120",
      "PRE 100 · race +15 · FIN 115",
      "PRE 10 · race +0 · FIN 10",
    ]);
    expect(rowsOf(constructors.body).map(brief)).toEqual([
      "· 1 Haas 110 +15 125",
      "· 2 Aston M. 95 +25 120",
    ]);
  });

  it("loads until either list arrives; a missing list is then an empty column", () => {
    const loading = combinedView(
      input({ driverStandings: undefined, constructorStandings: undefined }),
    );
    expect(loading.columns.map((c) => c.body)).toEqual([
      { kind: "loading", text: "Loading…" },
      { kind: "loading", text: "Loading…" },
    ]);
    const half = combinedView(input({ constructorStandings: undefined }));
    expect(rowsOf(half.columns[0].body)).toHaveLength(3);
    expect(half.columns[1].body).toEqual({ kind: "rows", rows: [] });
  });

  it("dots current points with one dot and drops the tooltip when redacted", () => {
    const [drivers] = combinedView(input({ spoilerMode: "delayed", lap: 3 })).columns;
    expect(rowsOf(drivers.body).map((r) => [brief(r), r.tooltip])).toEqual([
      ["▲ · BBB · · ··", undefined],
      ["▼ · AAA · · ··", undefined],
      ["· · CCC · · ··", undefined],
    ]);
  });

  it("has no tooltip and only the points outside a race", () => {
    const [drivers] = combinedView(input({ state: state("practice_1") })).columns;
    expect(rowsOf(drivers.body).map((r) => [brief(r), r.tooltip])).toEqual([
      ["· 1 AAA 100", undefined],
      ["· 2 BBB 95", undefined],
      ["· 3 CCC 10", undefined],
    ]);
  });
});
