import { describe, expect, it } from "vitest";
import type { LiveDriver, LiveSession, RaceControlMessage } from "../../lib/mv/snapshot";
import { liveDriver, liveState } from "../../test/liveState";
import {
  drsAvailable,
  INITIAL_OBSERVER_STATE,
  parseGap,
  runningOrder,
  scorePair,
  updateObserver,
  type ObserverState,
  type ObserverUpdate,
  type ScoringContext,
} from "./observer";

const car = (number: number, position: number, interval = "—", extra: Partial<LiveDriver> = {}) =>
  liveDriver(number, position, { intervalToAhead: interval, ...extra });

const drs = (text: string): RaceControlMessage => ({ utc: "", category: "drs", text });

const CTX: ScoringContext = { drsAvailable: true, favorites: new Set() };

describe("parseGap", () => {
  it.each([
    ["+0.456", 0.456],
    ["1.2", 1.2],
    ["-0.3", 0.3],
    ["12", 12],
    [" +2.5 ", 2.5],
    ["", null],
    ["—", null],
    ["-", null],
    ["1L", null],
    ["+2 l", null],
    ["LAP 23", null],
    ["+1:02.3", null],
    ["1.", null],
    ["abc", null],
  ])("%j reads as %j", (text, gap) => {
    expect(parseGap(text)).toBe(gap);
  });
});

describe("runningOrder", () => {
  it("keeps the cars on track by position, without pitting, retired or unplaced cars", () => {
    const state = liveState([
      car(4, 3),
      car(1, 1),
      car(16, 2, "+0.4", { inPit: true }),
      car(44, 4, "+0.4", { retired: true }),
      car(63, 0),
      car(81, 5),
    ]);
    expect(runningOrder(state).map((d) => d.number)).toEqual([1, 4, 81]);
  });
});

describe("drsAvailable", () => {
  it.each([
    ["no DRS message at all", [], true],
    ["enabled", [drs("DRS ENABLED")], true],
    ["disabled", [drs("DRS DISABLED")], false],
    ["the newest one counts", [drs("DRS DISABLED"), drs("DRS ENABLED")], true],
    ["re-disabled", [drs("DRS ENABLED"), drs("DRS disable for weather")], false],
    ["deactivated", [drs("DRS Deactivated in sector 2")], false],
    [
      "other categories do not count",
      [drs("DRS DISABLED"), { utc: "", category: "flag", text: "DRS ENABLED" } as const],
      false,
    ],
  ])("%s", (_name, messages: RaceControlMessage[], available) => {
    expect(drsAvailable({ ...liveState([]), raceControl: messages })).toBe(available);
  });
});

describe("scorePair", () => {
  // A lead car at P10 adds 0.6 × 0.25; no history, no DRS: the rest is closeness.
  const POSITION_P10 = 0.15;
  it.each([
    ["+1.5", 1],
    ["+2.25", 0.6],
    ["+3.0", 0.2],
  ])("closeness at %s is %d", (gap, closeness) => {
    const pick = scorePair(car(1, 10), car(2, 11, gap), [], { ...CTX, drsAvailable: false });
    expect(pick?.score).toBeCloseTo(closeness + POSITION_P10, 10);
  });

  it.each(["+3.01", "1L", "—", ""])("a gap of %j scores nothing", (gap) => {
    expect(scorePair(car(1, 10), car(2, 11, gap), [1], CTX)).toBeNull();
  });

  it("scores a closing P1 fight with DRS at 2.2, 2.53 with a favourite, and says why", () => {
    const lead = car(1, 1);
    const chase = car(44, 2, "+0.8");
    const plain = scorePair(lead, chase, [1.2, 0.8], CTX)!;
    expect(plain.score).toBeCloseTo(2.2, 10);
    expect(plain).toMatchObject({
      leadDriver: 1,
      chaseDriver: 44,
      leadPosition: 1,
      gapSeconds: 0.8,
      isDrsEligible: true,
      isSustained: false,
      involvesFavorite: false,
      reason: "0.8s · ↓ closing · DRS",
    });
    expect(plain.trendSec).toBeCloseTo(-0.4, 10);

    for (const favorite of [1, 44]) {
      const fav = scorePair(lead, chase, [1.2, 0.8], { ...CTX, favorites: new Set([favorite]) })!;
      expect(fav.score).toBeCloseTo(2.53, 10);
      expect(fav.involvesFavorite).toBe(true);
    }
  });

  it.each([
    // history, gap, trend term, reason
    [[0.5], "+0.5", 0, "0.5s · DRS"],
    [[1.0, 1.04], "+1.04", -0.04, "1.0s · · steady"],
    [[1.0, 1.2], "+1.2", -0.2, "1.2s · ↑ opening"],
    [[2.9, 2.0, 1.1], "+1.1", 1, "1.1s · ↓ closing"],
    [[0.1, 2.5], "+2.5", -1, "2.5s · ↑ opening"],
  ])("history %j: trend term %d, reason %j", (history, gap, trend, reason) => {
    const withTrend = scorePair(car(1, 10), car(2, 11, gap), history, CTX)!;
    const without = scorePair(car(1, 10), car(2, 11, gap), [], CTX)!;
    expect(withTrend.reason).toBe(reason);
    expect(withTrend.score - without.score).toBeCloseTo(0.5 * trend, 10);
  });

  it("gives the position term by the lead car's place", () => {
    const at = (p: number) => scorePair(car(1, p), car(2, p + 1, "+1.5"), [], CTX)!.score;
    expect([1, 2, 3, 4, 5, 9, 10, 19].map((p) => +(at(p) - 1).toFixed(6))).toEqual([
      0.6, 0.57, 0.48, 0.48, 0.33, 0.33, 0.15, 0.15,
    ]);
  });

  it.each([
    ["six samples at or below 1 s", [0.9, 1.0, 0.7, 0.8, 1.0, 0.9], true],
    ["older samples do not matter", [2.5, 2.4, 0.9, 1.0, 0.7, 0.8, 1.0, 0.9], true],
    ["five are not enough", [0.9, 1.0, 0.7, 0.8, 0.9], false],
    ["one of the newest six above 1 s", [0.9, 1.01, 0.7, 0.8, 1.0, 0.9], false],
  ])("sustained: %s", (_name, history, sustained) => {
    const gap = `+${history[history.length - 1]}`;
    const pick = scorePair(car(1, 10), car(2, 11, gap), history, CTX)!;
    // The same trend from a history too short to be sustained.
    const ends = [history[0]!, history[history.length - 1]!];
    const unsustained = scorePair(car(1, 10), car(2, 11, gap), ends, CTX)!;
    expect(pick.isSustained).toBe(sustained);
    expect(pick.reason.endsWith(" · sustained")).toBe(sustained);
    expect(pick.score - unsustained.score).toBeCloseTo(sustained ? 0.3 : 0, 10);
  });

  it("gives no DRS term once DRS is disabled, nor at a gap of 1 s", () => {
    const off = scorePair(car(1, 1), car(44, 2, "+0.8"), [], { ...CTX, drsAvailable: false })!;
    const on = scorePair(car(1, 1), car(44, 2, "+0.8"), [], CTX)!;
    expect(on.score - off.score).toBeCloseTo(0.4, 10);
    expect([off.isDrsEligible, off.reason]).toEqual([false, "0.8s"]);
    expect(scorePair(car(1, 1), car(44, 2, "+1.0"), [], CTX)!.isDrsEligible).toBe(false);
  });

  it("never scores below zero before the favourite factor", () => {
    // Closeness 0.2 at 3 s, position 0.15, a gap opening by over a second: −0.5.
    const pick = scorePair(car(1, 12), car(2, 13, "+3.0"), [1.0, 3.0], CTX)!;
    expect(pick.score).toBe(0);
  });
});

// ---------------------------------------------------------------------------

/** A race of five cars; `intervals` are the chasers' gaps, P2 to P5. */
function race(
  order: number[],
  intervals: string[],
  session: Partial<LiveSession> = {},
  raceControl: RaceControlMessage[] = [],
) {
  const cars = order.map((n, i) => car(n, i + 1, i === 0 ? "" : (intervals[i - 1] ?? "—")));
  return { ...liveState(cars, session), raceControl };
}

const ORDER = [1, 16, 44, 4, 81];
const T0 = 1_700_000_000_000;

/** Runs the observer over states a given number of milliseconds after T0. */
function run(steps: [number, ReturnType<typeof race>][], favorites: number[] = []) {
  let state: ObserverState = INITIAL_OBSERVER_STATE;
  const outputs: ObserverUpdate["output"][] = [];
  for (const [at, live] of steps) {
    const next = updateObserver(state, live, T0 + at, favorites);
    state = next.state;
    outputs.push(next.output);
  }
  return { state, outputs, last: outputs[outputs.length - 1]! };
}

const keyOf = (o: ObserverUpdate["output"]) =>
  o.pick ? `${o.pick.leadDriver}-${o.pick.chaseDriver}` : null;

describe("updateObserver", () => {
  it("starts on the leaders, then moves to the best pair at the next update", () => {
    const live = race(ORDER, ["+2.9", "+2.0", "+0.4", "+2.2"]);
    const { outputs, state } = run([
      [0, live],
      [3000, live],
    ]);
    expect(outputs[0]).toMatchObject({
      enabled: true,
      holdReason: null,
      pickStartedAt: T0 - 30_001,
    });
    expect(outputs[0]!.pick).toMatchObject({
      leadDriver: 1,
      chaseDriver: 16,
      reason: "leaders",
      score: 0,
      gapSeconds: 2.9,
    });
    expect(keyOf(outputs[1]!)).toBe("44-4");
    expect(outputs[1]).toMatchObject({ holdReason: null, pickStartedAt: T0 + 3000 });
    expect(state.gapHistory.get("44-4")).toEqual([0.4, 0.4]);
  });

  it("keeps a pick for 30 s while it stays valid, then takes the better pair", () => {
    const first = race(ORDER, ["+2.9", "+2.0", "+0.4", "+2.2"]);
    // From 6 s on, the P4–P5 fight is closer than the P3–P4 one.
    const later = race(ORDER, ["+2.9", "+2.0", "+1.4", "+0.2"]);
    const { outputs } = run([
      [0, first],
      [3000, first],
      [6000, later],
      [32_999, later],
      [33_000, later],
    ]);
    expect(outputs.map(keyOf)).toEqual(["1-16", "44-4", "44-4", "44-4", "4-81"]);
    expect(outputs.map((o) => o.holdReason)).toEqual([null, null, "dwell", "dwell", null]);
    // Re-scored while held.
    expect(outputs[2]!.pick!.gapSeconds).toBe(1.4);
    expect(outputs[3]!.pickStartedAt).toBe(T0 + 3000);
    expect(outputs[4]!.pickStartedAt).toBe(T0 + 33_000);
  });

  it("lets go of a pick inside its dwell once its cars are no longer nose to tail", () => {
    const first = race(ORDER, ["+2.9", "+2.0", "+0.4", "+2.2"]);
    const pitted = {
      ...first,
      liveDrivers: first.liveDrivers.map((d) => (d.number === 4 ? { ...d, inPit: true } : d)),
    };
    const { outputs } = run([
      [0, first],
      [3000, first],
      [6000, pitted],
    ]);
    expect(keyOf(outputs[2]!)).not.toBe("44-4");
    expect(outputs[2]!.holdReason).toBeNull();
  });

  it("keeps the same pair's start time when it is picked again as the best", () => {
    const live = race(ORDER, ["+2.9", "+2.0", "+0.4", "+2.2"]);
    const { outputs } = run([
      [0, live],
      [3000, live],
      [40_000, live],
    ]);
    expect(outputs[2]).toMatchObject({ holdReason: null, pickStartedAt: T0 + 3000 });
  });

  it("follows 44 passing 16 at once and holds the pair for 10 s after the swap", () => {
    const before = race(ORDER, ["+2.9", "+1.4", "+2.5", "+0.3"]);
    const after = race([1, 44, 16, 4, 81], ["+2.9", "+0.6", "+2.5", "+0.3"]);
    const { outputs, state } = run([
      [0, before],
      [3000, before], // 4-81 is the best, and starts its dwell
      [6000, after], // the swap overrides that dwell
      [9000, after],
      [15_999, after],
      [16_000, after],
    ]);
    expect(outputs.map(keyOf)).toEqual(["1-16", "4-81", "44-16", "44-16", "44-16", "44-16"]);
    // After the hold the pair's ordinary minimum dwell goes on.
    expect(outputs.map((o) => o.holdReason)).toEqual([
      null,
      null,
      null,
      "overtake-hold",
      "overtake-hold",
      "dwell",
    ]);
    expect(outputs[3]!.pickStartedAt).toBe(T0 + 6000);
    expect(state.lastOvertakePair).toEqual({ lead: 44, chase: 16 });
    expect(state.lastOvertakeAt).toBe(T0 + 6000);
  });

  it("does not follow a swap whose cars ended up more than 3 s apart", () => {
    const before = race(ORDER, ["+2.9", "+1.4", "+2.5", "+0.3"]);
    const after = race([1, 44, 16, 4, 81], ["+2.9", "+3.2", "+2.5", "+0.3"]);
    const { outputs, state } = run([
      [0, before],
      [3000, before],
      [6000, after],
    ]);
    expect(state.lastOvertakePair).toEqual({ lead: 44, chase: 16 });
    expect([keyOf(outputs[2]!), outputs[2]!.holdReason]).toEqual(["4-81", "dwell"]);
  });

  it.each(["safety_car", "virtual_safety_car", "red"] as const)(
    "pauses on the last pick under %s while still recording gaps",
    (flagState) => {
      const green = race(ORDER, ["+2.9", "+2.0", "+0.4", "+2.2"]);
      const neutral = race(ORDER, ["+0.3", "+0.3", "+0.3", "+0.3"], { flagState });
      const { outputs, state } = run([
        [0, green],
        [3000, green],
        [60_000, neutral],
        [63_000, neutral],
      ]);
      expect(outputs.slice(2).map((o) => [keyOf(o), o.holdReason])).toEqual([
        ["44-4", "flag-pause"],
        ["44-4", "flag-pause"],
      ]);
      expect(outputs[3]!.pickStartedAt).toBe(T0 + 3000);
      expect(state.gapHistory.get("1-16")).toEqual([2.9, 2.9, 0.3, 0.3]);
    },
  );

  it.each([
    ["qualifying", "session-not-race"],
    ["practice_2", "session-not-race"],
    ["sprint_qualifying", null],
    ["sprint", null],
  ] as const)("in %s the hold reason is %j", (type, holdReason) => {
    const live = race(ORDER, ["+0.2", "+2.0", "+0.4", "+2.2"], { type });
    const { last } = run([
      [0, live],
      [3000, live],
    ]);
    expect(last.holdReason).toBe(holdReason);
    expect(last.pick === null).toBe(holdReason !== null);
  });

  it("keeps its last pick with no close pair left, and none without any", () => {
    const close = race(ORDER, ["+2.9", "+2.0", "+0.4", "+2.2"]);
    const apart = race(ORDER, ["+5.0", "1L", "+4.0", "—"]);
    const { outputs } = run([
      [0, close],
      [3000, close],
      [40_000, apart],
    ]);
    expect([keyOf(outputs[2]!), outputs[2]!.holdReason]).toEqual(["44-4", "no-candidate"]);

    const alone = run([[0, race([1], [])]]);
    expect(alone.last).toEqual({
      enabled: true,
      pick: null,
      holdReason: "no-candidate",
      pickStartedAt: null,
    });
  });

  it("prefers the higher-placed pair on a tied score, and a favourite's pair over it", () => {
    // P5–P6 and P6–P7 tie: same gap, same position band.
    const order = [1, 2, 3, 4, 5, 6, 7];
    const live = race(order, ["+9", "+9", "+9", "+9", "+1.2", "+1.2"]);
    const steps: [number, ReturnType<typeof race>][] = [
      [0, live],
      [3000, live],
    ];
    expect(keyOf(run(steps).last)).toBe("5-6");
    expect(keyOf(run(steps, [7]).last)).toBe("6-7");
  });

  it("drops the gap history of pairs that are no longer neighbours and keeps 8 samples", () => {
    const live = race(ORDER, ["+2.9", "+2.0", "+0.4", "+2.2"]);
    const steps: [number, ReturnType<typeof race>][] = Array.from({ length: 10 }, (_, i) => [
      i * 3000,
      live,
    ]);
    const swapped = race([1, 16, 4, 44, 81], ["+2.9", "+2.0", "1L", "+2.2"]);
    const { state } = run([...steps, [30_000, swapped]]);
    expect(state.gapHistory.get("1-16")).toHaveLength(8);
    expect(state.gapHistory.has("44-4")).toBe(false);
    expect(state.gapHistory.get("4-44")).toEqual([]);
    expect(state.gapHistory.get("44-81")).toEqual([2.2]);
  });
});
