import { describe, expect, it } from "vitest";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { FlagState, LiveDriver, LiveTimingState } from "../../../lib/mv/snapshot";
import {
  EMPTY_EVENT_MEMORY,
  EMPTY_FLAG_MEMORY,
  fieldBestLap,
  lapTimeMs,
  watchEvents,
  watchFlag,
  type EventMemory,
  type FlagMemory,
  type Notice,
} from "./watchers";
import { liveDriver } from "../../../test/liveState";

describe("watchFlag", () => {
  /** Runs a page's sequence of (session, flag, enabled) and collects the bodies. */
  function run(steps: [string, FlagState, boolean][]): string[] {
    let memory: FlagMemory = EMPTY_FLAG_MEMORY;
    const bodies: string[] = [];
    for (const [id, flagState, enabled] of steps) {
      const step = watchFlag(memory, { id, flagState }, enabled);
      memory = step.memory;
      if (step.body !== null) bodies.push(step.body);
    }
    return bodies;
  }

  it.each<[string, [string, FlagState, boolean][], string[]]>([
    [
      "yellow, green, yellow gives two and none for green",
      [
        ["s1", "green", true],
        ["s1", "yellow", true],
        ["s1", "green", true],
        ["s1", "yellow", true],
      ],
      ["Yellow flag", "Yellow flag"],
    ],
    ["the first flag seen gives none", [["s1", "red", true]], []],
    [
      "an unchanged flag gives none",
      [
        ["s1", "yellow", true],
        ["s1", "yellow", true],
      ],
      [],
    ],
    [
      "every other state has its own text",
      [
        ["s1", "green", true],
        ["s1", "red", true],
        ["s1", "safety_car", true],
        ["s1", "virtual_safety_car", true],
        ["s1", "chequered", true],
      ],
      ["Red flag", "Safety Car deployed", "Virtual Safety Car", "Chequered flag"],
    ],
    [
      "changes while switched off are remembered, not replayed",
      [
        ["s1", "green", false],
        ["s1", "yellow", false],
        ["s1", "yellow", true],
        ["s1", "red", true],
      ],
      ["Red flag"],
    ],
    [
      "a new session starts like a fresh page",
      [
        ["s1", "green", true],
        ["s2", "red", true],
        ["s2", "green", true],
        ["s2", "yellow", true],
      ],
      ["Yellow flag"],
    ],
  ])("%s", (_name, steps, expected) => {
    expect(run(steps)).toEqual(expected);
  });
});

describe("lapTimeMs", () => {
  it.each<[string, number | null]>([
    ["1:31.204", 91_204],
    ["59.872", 59_872],
    [" 1:02:03.4 ", 3_723_400],
    ["2:00.000", 120_000],
    ["1:60.000", null],
    ["1:60:00.0", null],
    ["—", null],
    ["", null],
    ["1:3x.204", null],
    ["-1:31.204", null],
  ])("%j is %j", (text, ms) => {
    expect(lapTimeMs(text)).toBe(ms);
  });
});

const line = (number: number, pitStops: number, bestLap = "—"): LiveDriver =>
  liveDriver(number, 0, { bestLap, tire: { compound: "medium", age: 3 }, pitStops });

const driver = (number: number, code: string) => ({
  number,
  code,
  fullName: code,
  team: "Team",
  teamColor: "#FFFFFF",
  countryCode: "GBR",
});

function stateOf(currentLap: number, lines: LiveDriver[], id = "9912"): LiveTimingState {
  return {
    ...OFFLINE_STATE,
    session: { ...OFFLINE_STATE.session, id, status: "live", currentLap },
    drivers: { 4: driver(4, "NOR"), 81: driver(81, "PIA"), 16: driver(16, "LEC") },
    liveDrivers: lines,
  };
}

/** Feeds the states in order with the given favourites; collects every notice. */
function runEvents(
  states: LiveTimingState[],
  favorites: number[] = [4],
  enabled: boolean | boolean[] = true,
): Notice[][] {
  let memory: EventMemory = EMPTY_EVENT_MEMORY;
  return states.map((state, i) => {
    const on = Array.isArray(enabled) ? enabled[i]! : enabled;
    const step = watchEvents(memory, state, favorites, on);
    memory = step.memory;
    return step.notices;
  });
}

const bodies = (notices: Notice[][]) => notices.map((list) => list.map((n) => n.body));

describe("watchEvents: favourite pit stops", () => {
  it("a favourite's count rising from 1 to 2 on lap 23 posts one event", () => {
    const notices = runEvents([stateOf(22, [line(4, 1)]), stateOf(23, [line(4, 2)])]);
    expect(notices[1]).toEqual([
      { title: "Vantor", body: "NOR pitted (lap 23) — stop 2", group: "vantor-event" },
    ]);
  });

  it.each<[string, LiveTimingState[], number[], string[][]]>([
    [
      "a non-favourite's stop gives nothing",
      [stateOf(10, [line(81, 0)]), stateOf(11, [line(81, 1)])],
      [4],
      [[], []],
    ],
    [
      "a favourite first seen with a stop gives nothing until the count rises",
      [
        stateOf(10, []),
        stateOf(11, [line(4, 1)]),
        stateOf(12, [line(4, 1)]),
        stateOf(30, [line(4, 2)]),
      ],
      [4],
      [[], [], [], ["NOR pitted (lap 30) — stop 2"]],
    ],
    [
      "the lap is left out at lap 0, and a car without a code shows its number",
      [stateOf(0, [line(44, 0)]), stateOf(0, [line(44, 1)])],
      [44],
      [[], ["#44 pitted — stop 1"]],
    ],
    ["the first state never notifies", [stateOf(23, [line(4, 2)])], [4], [[]]],
    [
      "several favourites pitting together each notify, in list order",
      [stateOf(5, [line(81, 0), line(4, 0)]), stateOf(6, [line(81, 1), line(4, 1)])],
      [4, 81],
      [[], ["PIA pitted (lap 6) — stop 1", "NOR pitted (lap 6) — stop 1"]],
    ],
  ])("%s", (_name, states, favorites, expected) => {
    expect(bodies(runEvents(states, favorites))).toEqual(expected);
  });

  it("follows the counts while switched off, so switching on releases nothing old", () => {
    const states = [stateOf(1, [line(4, 0)]), stateOf(20, [line(4, 1)]), stateOf(21, [line(4, 1)])];
    expect(bodies(runEvents(states, [4], [false, false, true]))).toEqual([[], [], []]);
  });
});

describe("watchEvents: fastest lap", () => {
  it.each<[string, LiveTimingState[], string[][]]>([
    [
      "the first timed lap after a state without one notifies",
      [stateOf(1, [line(4, 0), line(81, 0)]), stateOf(2, [line(4, 0, "1:33.100"), line(81, 0)])],
      [[], ["Fastest lap: NOR — 1:33.100"]],
    ],
    [
      "a best lap already there on the first state does not",
      [stateOf(5, [line(4, 0, "1:33.100")]), stateOf(6, [line(4, 0, "1:33.100")])],
      [[], []],
    ],
    [
      "an improvement by the same driver notifies again; a slower best elsewhere does not",
      [
        stateOf(1, [line(4, 0)]),
        stateOf(2, [line(4, 0, "1:33.100")]),
        stateOf(3, [line(4, 0, "1:32.900")]),
        stateOf(4, [line(4, 0, "1:32.900"), line(81, 0, "1:33.000")]),
        stateOf(5, [line(4, 0, "1:32.900"), line(81, 0, "1:32.850")]),
      ],
      [
        [],
        ["Fastest lap: NOR — 1:33.100"],
        ["Fastest lap: NOR — 1:32.900"],
        [],
        ["Fastest lap: PIA — 1:32.850"],
      ],
    ],
    [
      "an equal time does not take the fastest lap",
      [
        stateOf(1, [line(4, 0, "1:32.900")]),
        stateOf(2, [line(81, 0, "1:32.900"), line(4, 0, "1:32.900")]),
      ],
      [[], []],
    ],
    [
      "comparison is by time, not by text",
      [
        stateOf(1, [line(4, 0, "59.900")]),
        stateOf(2, [line(4, 0, "59.900"), line(81, 0, "1:00.100")]),
      ],
      [[], []],
    ],
  ])("%s", (_name, states, expected) => {
    expect(bodies(runEvents(states, []))).toEqual(expected);
  });

  it("on equal times the earlier car in the list holds the best lap", () => {
    const state = stateOf(3, [line(81, 0, "—"), line(16, 0, "1:31.000"), line(4, 0, "1:31.000")]);
    expect(fieldBestLap(state)).toEqual({ number: 16, time: "1:31.000", ms: 91_000 });
    expect(fieldBestLap(stateOf(3, [line(4, 0, ""), line(81, 0, "—")]))).toBeNull();
  });

  it("a new session is watched like a fresh page", () => {
    const notices = runEvents([
      stateOf(40, [line(4, 3, "1:29.000")], "quali"),
      stateOf(0, [line(4, 0)], "race"),
      stateOf(2, [line(4, 0, "1:34.000")], "race"),
    ]);
    expect(bodies(notices)).toEqual([[], [], ["Fastest lap: NOR — 1:34.000"]]);
  });
});
