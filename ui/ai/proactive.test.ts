import { describe, expect, it } from "vitest";
import type {
  LiveDriver,
  LiveSession,
  LiveTimingState,
  RaceControlMessage,
} from "../lib/mv/snapshot";
import { driverInfo, liveDriver, liveState } from "../test/liveState";
import {
  detectProactiveEvents,
  freshProactiveState,
  parseLapTime,
  pickProactiveEvent,
  type ProactiveEvent,
  type ProactiveEventType,
  type ProactiveProjection,
  type ProactiveState,
} from "./proactive";

const ALL: ReadonlySet<ProactiveEventType> = new Set([
  "raceControl",
  "championship",
  "pitStop",
  "fastestLap",
  "tireLife",
  "leadChange",
  "weatherShift",
]);

const ROSTER = [
  driverInfo(1, { code: "VER", team: "Red Bull Racing" }),
  driverInfo(4, { code: "NOR", team: "McLaren" }),
  driverInfo(16, { code: "LEC" }),
];

/** Three cars in order 1, 4, 16 unless a test rearranges them. */
function cars(extra: Record<number, Partial<LiveDriver>> = {}): LiveDriver[] {
  return [1, 4, 16].map((n, i) => liveDriver(n, i + 1, extra[n]));
}

function state(
  carsList: LiveDriver[] = cars(),
  session: Partial<LiveSession> = {},
  raceControl: RaceControlMessage[] = [],
): LiveTimingState {
  return { ...liveState(carsList, session, ROSTER), raceControl };
}

interface Step {
  live: LiveTimingState;
  projection?: ProactiveProjection | null;
  enabled?: ReadonlySet<ProactiveEventType>;
}

/** Runs the steps from a fresh memory; the events of each run, as "type: label". */
function runAll(steps: Step[], start: ProactiveState = freshProactiveState()) {
  let memory = start;
  const perRun: ProactiveEvent[][] = [];
  for (const step of steps) {
    const { events, next } = detectProactiveEvents(
      memory,
      step.live,
      step.projection ?? null,
      step.enabled ?? ALL,
    );
    memory = next;
    perRun.push(events);
  }
  return { perRun, memory, types: perRun.map((events) => events.map((e) => e.type)) };
}

const rc = (utc: string, category: RaceControlMessage["category"], text: string, lap = 5) => ({
  utc,
  lap,
  category,
  text,
});

describe("race control", () => {
  it("translates each new worthwhile message once, quoting its text with single quotes", () => {
    const flag = rc("t1", "flag", 'RED FLAG "SESSION SUSPENDED"');
    const { perRun } = runAll([{ live: state() }, { live: state(cars(), {}, [flag]) }]);
    expect(perRun[0]).toEqual([]);
    expect(perRun[1]).toEqual([
      {
        type: "raceControl",
        label: "Race control",
        prompt:
          "Translate this race-control message into ONE plain-English sentence for a casual viewer (do not add commentary): \"RED FLAG 'SESSION SUSPENDED'\"",
      },
    ]);
  });

  it.each([
    ["flag", 1],
    ["safety_car", 1],
    ["incident", 1],
    ["penalty", 1],
    ["drs", 1],
    ["weather", 0],
    ["other", 0],
  ] as const)("category %s gives %i insight", (category, count) => {
    const message = rc("t1", category, "MESSAGE");
    const { types } = runAll([
      { live: state() },
      { live: state(cars(), {}, [message]) },
      { live: state(cars(), {}, [message]) },
    ]);
    expect(types[1]).toHaveLength(count);
    expect(types[2]).toEqual([]); // remembered either way
  });

  it("counts a message once by its time and first 80 characters", () => {
    const head = "X".repeat(80);
    const twice = [rc("t1", "flag", `${head} one`), rc("t1", "flag", `${head} two`)];
    const { types } = runAll([{ live: state() }, { live: state(cars(), {}, twice) }]);
    expect(types[1]).toEqual(["raceControl"]);
  });

  it("remembers messages already there when the session was first seen", () => {
    const old = rc("t0", "flag", "GREEN LIGHT");
    const { types } = runAll([
      { live: state(cars(), {}, [old]) },
      { live: state(cars(), {}, [old]) },
    ]);
    expect(types).toEqual([[], []]);
  });
});

describe("racing condition", () => {
  const quiet = state();
  // Between the two states: a race-control flag, a pit stop, a new fastest lap, a
  // tyre past its cliff, a lead change and rain.
  const busy = (session: Partial<LiveSession>) =>
    state(
      [
        liveDriver(4, 1, { pitStops: 0, bestLap: "1:20.000", tire: { compound: "soft", age: 21 } }),
        liveDriver(1, 2, { pitStops: 1, bestLap: "1:21.000" }),
        liveDriver(16, 3),
      ],
      { ...session, weather: { ...quiet.session.weather, condition: "wet" } },
      [rc("t1", "flag", "DOUBLE YELLOW")],
    );
  const before = (session: Partial<LiveSession>) =>
    state(cars({ 1: { bestLap: "1:19.000" } }), session);
  const projecting = (leader: string): ProactiveProjection => ({
    isProjecting: true,
    drivers: [leader === "ver" ? "ver" : "nor", leader === "ver" ? "nor" : "ver"].map((id) => ({
      driverId: id,
      code: id.toUpperCase(),
    })),
  });

  it.each<[string, Partial<LiveSession>, ProactiveEventType[]]>([
    [
      "a green race",
      {},
      [
        "raceControl",
        "championship",
        "pitStop",
        "fastestLap",
        "tireLife",
        "leadChange",
        "weatherShift",
      ],
    ],
    ["a red flag", { flagState: "red" }, ["raceControl", "weatherShift"]],
    ["lap 0", { currentLap: 0 }, ["raceControl", "weatherShift"]],
    ["practice", { type: "practice_2" }, ["raceControl", "weatherShift"]],
    ["qualifying", { type: "qualifying" }, ["raceControl", "weatherShift"]],
    [
      "sprint qualifying",
      { type: "sprint_qualifying" },
      [
        "raceControl",
        "championship",
        "pitStop",
        "fastestLap",
        "tireLife",
        "leadChange",
        "weatherShift",
      ],
    ],
  ])("in %s", (_name, session, expected) => {
    const { types } = runAll([
      { live: before(session), projection: projecting("ver") },
      { live: busy(session), projection: projecting("nor") },
    ]);
    expect(types[1]).toEqual(expected);
  });

  it("posts nothing for a disabled type but still remembers, so enabling it later replays nothing", () => {
    const { types } = runAll([
      { live: before({}) },
      { live: busy({}), enabled: new Set(["weatherShift"]) },
      { live: busy({}) },
    ]);
    expect(types[1]).toEqual(["weatherShift"]);
    // A worn tyre is still news once its trigger is on; the past changes are not.
    expect(types[2]).toEqual(["tireLife"]);
  });
});

describe("pit stops", () => {
  it("gives one insight naming lap, place and tyre when the count jumps by two", () => {
    const { perRun } = runAll([
      { live: state(cars({ 4: { pitStops: 1 } })) },
      { live: state(cars({ 4: { pitStops: 3, tire: { compound: "hard", age: 2 } } })) },
    ]);
    expect(perRun[1]?.map((e) => e.prompt)).toEqual([
      "NOR (McLaren) just pitted on lap 30 from P2, tire age 2L on hard. In ONE short sentence, what's the strategic story — undercut, overcut, reactive, free? Race-engineer tone.",
    ]);
  });

  it("names a car the roster lacks by number and leaves out an unknown team", () => {
    const list = [...cars(), liveDriver(99, 4)];
    const { perRun } = runAll([
      { live: state(list) },
      { live: state([...cars({ 16: { pitStops: 1 } }), liveDriver(99, 4, { pitStops: 1 })]) },
    ]);
    expect(perRun[1]?.map((e) => e.prompt.split(" just")[0])).toEqual(["LEC", "#99"]);
  });
});

describe("fastest lap", () => {
  it.each([
    ["1:23.456", 83.456],
    ["59.999", 59.999],
    ["7.123", 7.123],
    ["1:60.000", null],
    ["1:23.45", null],
    ["—", null],
    ["-", null],
    ["", null],
  ])("parses %j as %s", (text, seconds) => {
    expect(parseLapTime(text)).toBe(seconds);
  });

  it("moves to a faster lap, keeps the earlier car on a tie, and quotes the time", () => {
    const { perRun, memory } = runAll([
      { live: state(cars({ 1: { bestLap: "1:20.000" }, 4: { bestLap: "1:20.000" } })) },
      { live: state(cars({ 1: { bestLap: "1:20.000" }, 4: { bestLap: "1:20.000" } })) },
      { live: state(cars({ 1: { bestLap: "1:20.000" }, 16: { bestLap: "1:19.950" } })) },
    ]);
    expect(perRun[1]).toEqual([]);
    expect(perRun[2]?.[0]?.prompt).toBe(
      "LEC just took the race fastest lap (1:19.950) from VER. In ONE short sentence, why does that matter right now? Race-engineer tone, plain English.",
    );
    expect(memory.lastFastestLapHolder).toBe(16);
  });
});

describe("tyre life", () => {
  const soft = (age: number, pitStops = 0, extra: Partial<LiveDriver> = {}) =>
    state(cars({ 4: { tire: { compound: "soft", age }, pitStops, ...extra } }), { totalLaps: 57 });

  it("reports one threshold per run, again after the next stop, never in the pit", () => {
    const { perRun } = runAll([
      { live: soft(30) },
      { live: soft(30) },
      { live: soft(31) },
      { live: soft(32) },
      { live: soft(29, 1, { inPit: true }) },
      { live: soft(29, 1) },
      { live: soft(30, 1) },
    ]);
    const thresholds = perRun.map((events) =>
      events
        .filter((e) => e.type === "tireLife")
        .map((e) => /around lap (\d+)/.exec(e.prompt)?.[1]),
    );
    expect(thresholds).toEqual([[], ["20"], ["28"], [], [], ["20"], ["28"]]);
    expect(perRun[1]?.[0]?.prompt).toBe(
      "NOR is on lap 30 of soft tires (P2, lap 30/57). The cliff usually starts around lap 20 for that compound. In ONE short sentence, what does this mean for their next stint? Race-engineer tone, plain English, label any prediction as opinion.",
    );
  });

  it("has no cliff for wet tyres and writes ? for an unknown race length", () => {
    const wet = state(cars({ 4: { tire: { compound: "wet", age: 70 } } }));
    const hard = state(cars({ 4: { tire: { compound: "hard", age: 50 } } }), {
      totalLaps: undefined,
    });
    expect(runAll([{ live: wet }, { live: wet }]).types[1]).toEqual([]);
    expect(runAll([{ live: hard }, { live: hard }]).perRun[1]?.[0]?.prompt).toContain("lap 30/?)");
  });
});

describe("lead change", () => {
  it("follows the best placed car still running", () => {
    const { perRun } = runAll([
      { live: state(cars()) },
      { live: state(cars({ 1: { retired: true } })) },
    ]);
    expect(perRun[1]?.map((e) => e.prompt)).toEqual([
      "NOR just took the race lead from VER on lap 30. In ONE short sentence, what's the strategic story — was this an on-track pass, a pit-cycle leader, or a strategy divergence? Race-engineer tone, plain English.",
    ]);
  });

  it("is the one event chosen over a pit stop in the same run", () => {
    const { perRun } = runAll([
      { live: state(cars()) },
      { live: state([liveDriver(4, 1), liveDriver(1, 2, { pitStops: 1 }), liveDriver(16, 3)]) },
    ]);
    expect(perRun[1]?.map((e) => e.type)).toEqual(["pitStop", "leadChange"]);
    expect(pickProactiveEvent(perRun[1] ?? [])?.type).toBe("leadChange");
  });
});

describe("championship", () => {
  const projection = (ids: string[], isProjecting = true): ProactiveProjection => ({
    isProjecting,
    drivers: ids.map((id) => ({ driverId: id, code: id.slice(0, 3).toUpperCase() })),
  });
  const live = state();
  const run = (...projections: ProactiveProjection[]) =>
    runAll(projections.map((p) => ({ live, projection: p }))).perRun.map((events) =>
      events.map((e) => e.prompt),
    );

  it("announces a new projected leader while the old one is still in the table", () => {
    expect(run(projection(["ver", "nor"]), projection(["nor", "ver"]))[1]).toEqual([
      "If the race ended right now NOR would overtake VER for the lead of the drivers' championship. In ONE short sentence, summarize what's happening in this race that's causing the swing. Use plain English, race-engineer tone.",
    ]);
    expect(run(projection(["ver", "nor"]), projection(["nor", "lec"]))[1]).toEqual([]);
  });

  it("names the first place of the top five that changed", () => {
    const before = projection(["ver", "nor", "lec", "pia", "rus", "ham"]);
    const after = projection(["ver", "nor", "pia", "lec", "rus", "ham"]);
    expect(run(before, after)[1]).toEqual([
      "In the projected drivers' championship, PIA would now sit ahead of LEC if this race ended right now. ONE short sentence: what swung it? Race-engineer tone, plain English.",
    ]);
    // With fewer than five remembered there is nothing to compare.
    expect(run(projection(["ver", "nor", "lec"]), projection(["ver", "lec", "nor"]))[1]).toEqual(
      [],
    );
  });

  it("keeps its memory while the projection is off or too short", () => {
    const first = projection(["ver", "nor"]);
    const { memory } = runAll([
      { live, projection: first },
      { live, projection: projection(["nor", "ver"], false) },
      { live, projection: projection(["nor"]) },
    ]);
    expect(memory.lastChampionshipLeader).toBe("ver");
    expect(
      run(first, projection(["nor", "ver"], false), projection(["nor", "ver"]))[2],
    ).toHaveLength(1);
  });
});

describe("weather", () => {
  it("reports a change of conditions with the numbers, without a racing condition", () => {
    const damp = state(cars(), {
      type: "practice_1",
      weather: { airTempC: 18, trackTempC: 22.5, humidity: 90, windKph: 3.1, condition: "damp" },
    });
    const { perRun } = runAll([{ live: state(cars(), { type: "practice_1" }) }, { live: damp }]);
    expect(perRun[1]?.map((e) => [e.label, e.prompt])).toEqual([
      [
        "Weather shift",
        "Track conditions just shifted from dry to damp (air 18°C, track 22.5°C, wind 3.1 kph). In ONE short sentence, what should the viewer watch for next? Race-engineer tone.",
      ],
    ]);
  });
});
