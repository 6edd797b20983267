import { describe, expect, it } from "vitest";
import type { FlagState, SessionWeather, TireCompound } from "../../../lib/mv/snapshot";
import { projectPitWindows, type PitWindowCar, type PitWindowStatus } from "./pitWindows";

function car(
  number: number,
  position: number,
  compound: TireCompound,
  age: number,
  extra: Partial<Pick<PitWindowCar, "inPit" | "retired">> = {},
): PitWindowCar {
  return { number, position, tire: { compound, age }, inPit: false, retired: false, ...extra };
}

function one(
  c: PitWindowCar,
  lap: number,
  circuit: string,
  flag: FlagState = "green",
  condition: SessionWeather["condition"] = "dry",
) {
  const [entry] = projectPitWindows([c], lap, flag, condition, circuit);
  if (entry === undefined) throw new Error("no entry");
  return entry;
}

describe("projectPitWindows: one car", () => {
  it.each<[string, PitWindowCar, number, string, FlagState, PitWindowStatus, string, number]>([
    [
      "Zandvoort medium, age 10 at lap 30: window 42–43 later",
      car(1, 1, "medium", 10),
      30,
      "Zandvoort",
      "green",
      { kind: "future", stopAtMin: 42, stopAtMax: 43 },
      "track-tuned",
      12,
    ],
    [
      "the same car at lap 44, age 24: one lap over",
      car(1, 1, "medium", 24),
      44,
      "Zandvoort",
      "green",
      { kind: "overdue", lapsOver: 1 },
      "track-tuned",
      -1,
    ],
    [
      "the window's first lap is in the window",
      car(1, 1, "medium", 22),
      42,
      "Zandvoort",
      "green",
      { kind: "in-window", stopAtMin: 42, stopAtMax: 43 },
      "track-tuned",
      0,
    ],
    [
      "the window's last lap is still in the window",
      car(1, 1, "medium", 23),
      43,
      "Zandvoort",
      "green",
      { kind: "in-window", stopAtMin: 42, stopAtMax: 43 },
      "track-tuned",
      0,
    ],
    [
      "a window opening next lap sorts as 1",
      car(1, 1, "medium", 21),
      42,
      "Zandvoort",
      "green",
      { kind: "future", stopAtMin: 43, stopAtMax: 44 },
      "track-tuned",
      1,
    ],
    [
      "Monza hard: the observed 39–49",
      car(1, 1, "hard", 0),
      10,
      "Monza",
      "green",
      { kind: "future", stopAtMin: 49, stopAtMax: 59 },
      "track-tuned",
      39,
    ],
    [
      "Monza soft: the global 12–20",
      car(1, 1, "soft", 0),
      10,
      "Monza",
      "green",
      { kind: "future", stopAtMin: 22, stopAtMax: 30 },
      "global-heuristic",
      12,
    ],
    [
      "Jeddah soft: the hand-set 14–18",
      car(1, 1, "soft", 0),
      10,
      "Jeddah",
      "green",
      { kind: "future", stopAtMin: 24, stopAtMax: 28 },
      "curated",
      14,
    ],
    [
      "an unknown circuit: the global range",
      car(1, 1, "hard", 5),
      5,
      "unknown",
      "green",
      { kind: "future", stopAtMin: 28, stopAtMax: 42 },
      "global-heuristic",
      23,
    ],
    [
      "tyres older than the race count from lap 0",
      car(1, 1, "soft", 3),
      1,
      "Monza",
      "green",
      { kind: "future", stopAtMin: 12, stopAtMax: 20 },
      "global-heuristic",
      11,
    ],
    [
      "intermediates always use the global 8–18",
      car(1, 1, "inter", 2),
      12,
      "Monza",
      "green",
      { kind: "future", stopAtMin: 18, stopAtMax: 28 },
      "global-heuristic",
      6,
    ],
    [
      "wets always use the global 5–15",
      car(1, 1, "wet", 10),
      20,
      "Jeddah",
      "green",
      { kind: "in-window", stopAtMin: 15, stopAtMax: 25 },
      "global-heuristic",
      0,
    ],
    [
      "safety car, window opening in 5 laps: cheap stop",
      car(1, 1, "medium", 17),
      30,
      "Zandvoort",
      "safety_car",
      { kind: "cheap-stop", flag: "sc", stopAtMin: 35, stopAtMax: 36 },
      "track-tuned",
      -100,
    ],
    [
      "virtual safety car, window opening in 5 laps: cheap stop",
      car(1, 1, "medium", 17),
      30,
      "Zandvoort",
      "virtual_safety_car",
      { kind: "cheap-stop", flag: "vsc", stopAtMin: 35, stopAtMax: 36 },
      "track-tuned",
      -100,
    ],
    [
      "safety car, window opening in 6 laps: the normal status",
      car(1, 1, "medium", 16),
      30,
      "Zandvoort",
      "safety_car",
      { kind: "future", stopAtMin: 36, stopAtMax: 37 },
      "track-tuned",
      6,
    ],
    [
      "safety car with an overdue car: cheap stop",
      car(1, 1, "medium", 30),
      40,
      "Zandvoort",
      "safety_car",
      { kind: "cheap-stop", flag: "sc", stopAtMin: 32, stopAtMax: 33 },
      "track-tuned",
      -100,
    ],
    [
      "a yellow or red flag is no caution",
      car(1, 1, "medium", 15),
      30,
      "Zandvoort",
      "red",
      { kind: "future", stopAtMin: 37, stopAtMax: 38 },
      "track-tuned",
      7,
    ],
  ])("%s", (_name, c, lap, circuit, flag, status, source, sortKey) => {
    expect(one(c, lap, circuit, flag)).toMatchObject({ status, source, sortKey });
  });

  it.each<[TireCompound, SessionWeather["condition"], FlagState, PitWindowStatus["kind"]]>([
    ["soft", "wet", "green", "condition-mismatch"],
    ["medium", "damp", "green", "condition-mismatch"],
    ["hard", "wet", "safety_car", "condition-mismatch"],
    ["inter", "wet", "green", "future"],
    ["wet", "wet", "green", "future"],
    ["soft", "dry", "green", "future"],
  ])("%s tyres on a %s track under %s: %s", (compound, condition, flag, kind) => {
    const entry = one(car(1, 1, compound, 0), 1, "Monza", flag, condition);
    expect(entry.status.kind).toBe(kind);
    if (kind === "condition-mismatch") expect(entry.sortKey).toBe(-75);
  });

  it("keeps the car's own fields and marks a retired car unavailable", () => {
    expect(one(car(44, 3, "hard", 7, { inPit: true, retired: true }), 20, "Monza")).toEqual({
      number: 44,
      position: 3,
      compound: "hard",
      age: 7,
      inPit: true,
      retired: true,
      status: { kind: "unavailable" },
      source: "unavailable",
      sortKey: Number.POSITIVE_INFINITY,
    });
  });
});

describe("projectPitWindows: order", () => {
  it("puts cheap stops, wet risks, overdue, open, future and retired cars in that order", () => {
    // Wet track under a safety car at Zandvoort, lap 40.
    const cars = [
      car(1, 1, "inter", 0, { retired: true }), // retired, whatever its place
      car(2, 2, "inter", 1), // window 47–57: future
      car(3, 3, "medium", 5), // slicks in the wet
      car(4, 4, "inter", 30), // window 18–28: far past, but under caution a cheap stop
      car(5, 5, "inter", 4), // window 44–54: opens within 5, cheap stop
      car(6, 6, "soft", 0), // slicks in the wet
    ];
    const wetSc = projectPitWindows(cars, 40, "safety_car", "wet", "Zandvoort");
    expect(wetSc.map((e) => [e.number, e.status.kind])).toEqual([
      [4, "cheap-stop"],
      [5, "cheap-stop"],
      [3, "condition-mismatch"],
      [6, "condition-mismatch"],
      [2, "future"],
      [1, "unavailable"],
    ]);

    // Dry and green at Zandvoort, lap 40: medium 22–23, soft 16–20.
    const dry = projectPitWindows(
      [
        car(1, 1, "medium", 5), // 57–58: future, 17 away
        car(2, 2, "medium", 20), // 42–43: future, 2 away
        car(3, 3, "medium", 18), // 44–45
        car(4, 4, "soft", 30), // 26–30: 10 over
        car(5, 5, "soft", 22), // 34–38: 2 over
        car(6, 6, "medium", 18, { retired: true }),
        car(7, 7, "soft", 20), // 36–40: open
      ],
      40,
      "green",
      "dry",
      "Zandvoort",
    );
    expect(dry.map((e) => [e.number, e.sortKey])).toEqual([
      [4, -10],
      [5, -2],
      [7, 0],
      [2, 2],
      [3, 4],
      [1, 17],
      [6, Number.POSITIVE_INFINITY],
    ]);
  });

  it("breaks ties by race position, a car without one last", () => {
    const cars = [car(9, 0, "medium", 0), car(8, 3, "medium", 0), car(7, 1, "medium", 0)];
    const order = projectPitWindows(cars, 5, "green", "dry", "unknown").map((e) => e.number);
    expect(order).toEqual([7, 8, 9]);
  });

  it("answers an empty list for no cars", () => {
    expect(projectPitWindows([], 10, "green", "dry", "Monza")).toEqual([]);
  });
});

describe("projectPitWindows: the race distance", () => {
  // Zandvoort medium: 22–23 laps a stint. A 72-lap race: the last stop worth making is
  // at the end of lap 71.
  const status = (lap: number, age: number, totalLaps: number | undefined) =>
    projectPitWindows([car(1, 1, "medium", age)], lap, "green", "dry", "Zandvoort", totalLaps)[0]
      ?.status;

  it.each<[string, number, number, number | undefined, PitWindowStatus]>([
    ["far from the end: unchanged", 30, 10, 72, { kind: "future", stopAtMin: 42, stopAtMax: 43 }],
    [
      "no race distance known: unchanged",
      60,
      10,
      undefined,
      { kind: "future", stopAtMin: 72, stopAtMax: 73 },
    ],
    ["a window that would open after the flag: none", 60, 10, 72, { kind: "to-flag" }],
    [
      "a window that opens before the flag is cut at the last useful lap",
      50,
      1,
      72,
      { kind: "future", stopAtMin: 71, stopAtMax: 71 },
    ],
    [
      "an overdue car before the last lap stays overdue",
      70,
      30,
      72,
      { kind: "overdue", lapsOver: 7 },
    ],
    ["the last lap: nobody stops any more", 72, 30, 72, { kind: "to-flag" }],
  ])("%s", (_name, lap, age, totalLaps, expected) => {
    expect(status(lap, age, totalLaps)).toEqual(expected);
  });

  it("sorts cars running to the flag after every window and before retired cars", () => {
    const order = projectPitWindows(
      [car(1, 1, "medium", 1), car(2, 2, "medium", 1, { retired: true }), car(3, 3, "medium", 20)],
      60,
      "green",
      "dry",
      "Zandvoort",
      72,
    ).map((e) => [e.number, e.status.kind]);
    expect(order).toEqual([
      [3, "future"],
      [1, "to-flag"],
      [2, "unavailable"],
    ]);
  });
});
