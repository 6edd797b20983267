import { describe, expect, it } from "vitest";
import type { LiveSession, LiveTimingClock, SessionStatus } from "../../lib/mv/snapshot";
import {
  estimateViewerLap,
  isReplayish,
  scrubberModel,
  typicalLapMs,
  type ViewerLapInputs,
} from "./replay";

const START = 1_700_000_000_000;
const MIN = 60_000;

/** A clock `elapsed` ms into the session whose system time runs `behind` ms ahead. */
const clock = (elapsed: number, behind = 0, paused = false): LiveTimingClock => ({
  liveTimingStartTime: START,
  trackTime: START + elapsed,
  systemTime: START + elapsed + behind,
  paused,
});

describe("isReplayish", () => {
  it.each<[string, LiveTimingClock | null, SessionStatus, boolean]>([
    ["a finished session, even without a clock", null, "finished", true],
    ["a live session without a clock", null, "live", false],
    ["a paused clock", clock(MIN, 0, true), "live", true],
    ["a clock just within the tolerance", clock(MIN, 5000), "live", false],
    ["a clock beyond the tolerance", clock(MIN, 5001), "live", true],
    ["a clock running ahead of the system time", clock(MIN, -60_000), "live", false],
    ["an inactive session with a replay clock", clock(MIN, 60_000), "inactive", true],
  ])("%s", (_name, c, status, expected) => {
    expect(isReplayish(c, status)).toBe(expected);
  });

  it("takes another tolerance", () => {
    expect(isReplayish(clock(MIN, 2000), "live", 1000)).toBe(true);
    expect(isReplayish(clock(MIN, 2000), "live", 3000)).toBe(false);
  });
});

describe("estimateViewerLap", () => {
  const race = (over: Partial<LiveSession> = {}): ViewerLapInputs["session"] => ({
    status: "live",
    type: "race",
    totalLaps: 57,
    currentLap: 40,
    ...over,
  });
  const replay = clock(20 * MIN, 30 * MIN);

  it.each<[string, ViewerLapInputs, number | null]>([
    [
      "a replay 20 minutes in with the timing at lap 40 is on lap 14",
      { viewerLap: null, spoilerMode: "delayed", clock: replay, session: race() },
      14,
    ],
    [
      "the same clock with the timing at lap 10 stops at 10",
      { viewerLap: null, spoilerMode: "delayed", clock: replay, session: race({ currentLap: 10 }) },
      10,
    ],
    [
      "a paused clock counts as a replay",
      {
        viewerLap: null,
        spoilerMode: "delayed",
        clock: clock(20 * MIN, 0, true),
        session: race(),
      },
      14,
    ],
    [
      "a live, running clock gives no estimate",
      { viewerLap: null, spoilerMode: "delayed", clock: clock(20 * MIN, 3000), session: race() },
      null,
    ],
    [
      "a finished session is estimated even with a running clock",
      {
        viewerLap: null,
        spoilerMode: "delayed",
        clock: clock(20 * MIN),
        session: race({ status: "finished", currentLap: 57 }),
      },
      14,
    ],
    [
      "no clock gives no estimate",
      { viewerLap: null, spoilerMode: "delayed", clock: null, session: race() },
      null,
    ],
    [
      "no clock gives no estimate for a finished session either",
      {
        viewerLap: null,
        spoilerMode: "delayed",
        clock: null,
        session: race({ status: "finished" }),
      },
      null,
    ],
    [
      "live mode gives no estimate",
      { viewerLap: null, spoilerMode: "live", clock: replay, session: race() },
      null,
    ],
    [
      "a track time at the start is lap 0",
      { viewerLap: null, spoilerMode: "delayed", clock: clock(0, MIN), session: race() },
      0,
    ],
    [
      "a track time before the start is lap 0",
      { viewerLap: null, spoilerMode: "delayed", clock: clock(-MIN, MIN), session: race() },
      0,
    ],
    [
      "the first moment after the start is lap 1",
      { viewerLap: null, spoilerMode: "delayed", clock: clock(1, MIN), session: race() },
      1,
    ],
    [
      "without total laps the timing's lap caps it",
      {
        viewerLap: null,
        spoilerMode: "delayed",
        clock: replay,
        session: race({ totalLaps: undefined, currentLap: 12 }),
      },
      12,
    ],
    [
      "a timing lap of 0 still allows lap 1",
      {
        viewerLap: null,
        spoilerMode: "delayed",
        clock: replay,
        session: race({ totalLaps: undefined, currentLap: 0 }),
      },
      1,
    ],
    [
      "the total caps it when the timing has run past it",
      {
        viewerLap: null,
        spoilerMode: "delayed",
        clock: clock(120 * MIN, MIN),
        session: race({ totalLaps: 50, currentLap: 52 }),
      },
      50,
    ],
    [
      "a sprint uses its own lap length",
      {
        viewerLap: null,
        spoilerMode: "delayed",
        clock: clock(3 * 88_000, MIN),
        session: race({ type: "sprint" }),
      },
      4,
    ],
    [
      "a hand-picked lap wins in delayed mode",
      { viewerLap: 3, spoilerMode: "delayed", clock: replay, session: race() },
      3,
    ],
    [
      "a hand-picked lap holds in live mode too, clock or not",
      { viewerLap: 0, spoilerMode: "live", clock: null, session: race() },
      0,
    ],
  ])("%s", (_name, inputs, expected) => {
    expect(estimateViewerLap(inputs)).toBe(expected);
  });

  it.each([
    ["race", 92_000],
    ["qualifying", 85_000],
    ["sprint_qualifying", 85_000],
    ["practice_2", 90_000],
    ["testing", 90_000],
  ])("a %s lap is taken as %i ms", (type, ms) => {
    expect(typicalLapMs(type)).toBe(ms);
  });
});

describe("scrubberModel", () => {
  it.each<
    [
      string,
      number | null,
      number | null,
      { totalLaps?: number; currentLap: number },
      {
        total: number;
        shown: number;
        manual: boolean;
        back: number | null;
        forward: number | null;
      },
    ]
  >([
    [
      "following the clock",
      14,
      null,
      { totalLaps: 57, currentLap: 40 },
      { total: 57, shown: 14, manual: false, back: 13, forward: 15 },
    ],
    [
      "manual",
      13,
      13,
      { totalLaps: 57, currentLap: 40 },
      { total: 57, shown: 13, manual: true, back: 12, forward: 14 },
    ],
    [
      "at the total: no step forward",
      57,
      57,
      { totalLaps: 57, currentLap: 57 },
      { total: 57, shown: 57, manual: true, back: 56, forward: null },
    ],
    [
      "at lap 0: no step back",
      0,
      null,
      { totalLaps: 57, currentLap: 30 },
      { total: 57, shown: 0, manual: false, back: null, forward: 1 },
    ],
    [
      "no estimate shows the current lap",
      null,
      null,
      { totalLaps: 57, currentLap: 30 },
      { total: 57, shown: 30, manual: false, back: 29, forward: 31 },
    ],
    [
      "without total laps the current lap is the total",
      5,
      5,
      { currentLap: 9 },
      { total: 9, shown: 5, manual: true, back: 4, forward: 6 },
    ],
    [
      "nothing to scrub before the first lap",
      null,
      null,
      { currentLap: 0 },
      { total: 0, shown: 0, manual: false, back: null, forward: null },
    ],
    [
      "a manual lap beyond the total steps back into range",
      60,
      60,
      { totalLaps: 57, currentLap: 57 },
      { total: 57, shown: 60, manual: true, back: 57, forward: null },
    ],
  ])("%s", (_name, estimate, viewerLap, session, expected) => {
    expect(scrubberModel(estimate, viewerLap, session)).toEqual(expected);
  });
});
