import { describe, expect, it } from "vitest";
import type { LiveDriver } from "../../lib/mv/snapshot";
import {
  DEFAULT_LAP_HISTORY,
  LAP_HISTORY_LIMITS,
  LapHistorySchema,
  type LapHistory,
  type SessionLapHistory,
} from "../../lib/stores";
import { liveDriver, liveState } from "../../test/liveState";
import {
  EMPTY_MEMORY,
  placeAtLap,
  recordSnapshot,
  retiredFromLap,
  sessionHistory,
  type RecorderMemory,
} from "./lapHistory";

type Car = [number, number, Partial<LiveDriver>?];

/** One snapshot per entry: [session lap, cars as [number, laps completed, extra]]. */
function feed(
  snapshots: Array<[number, Car[]]>,
  start: { history: LapHistory; memory: RecorderMemory } = {
    history: DEFAULT_LAP_HISTORY,
    memory: EMPTY_MEMORY,
  },
  sessionId = "race-1",
) {
  return snapshots.reduce((acc, [lap, cars], i) => {
    const state = liveState(
      cars.map(([n, done, extra], index) =>
        liveDriver(n, index + 1, { lapsCompleted: done, ...extra }),
      ),
      { id: sessionId, currentLap: lap },
    );
    return recordSnapshot(acc.history, acc.memory, state, 1_000 + i);
  }, start);
}

const laps = (h: LapHistory, car: number, id = "race-1") =>
  sessionHistory(h, id)?.cars[String(car)]?.laps;

describe("recordSnapshot", () => {
  it("records a car's lap when it is seen completing it, in its place at that moment", () => {
    const { history } = feed([
      [
        3,
        [
          [1, 2],
          [44, 2],
        ],
      ],
      [
        4,
        [
          [44, 3, { tire: { compound: "hard", age: 7 }, pitStops: 1 }],
          [1, 3],
        ],
      ],
    ]);
    expect(laps(history, 44)).toEqual([null, null, null, [1, 1, "hard", 7]]);
    expect(laps(history, 1)).toEqual([null, null, null, [2, 0, "medium", 0]]);
    expect(LapHistorySchema.safeParse(history).success).toBe(true);
  });

  it.each<[string, Array<[number, Car[]]>]>([
    ["the first sight of a car (it crossed the line a while ago)", [[5, [[1, 4]]]]],
    [
      "a jump of several laps through a replay",
      [
        [5, [[1, 4]]],
        [9, [[1, 8]]],
      ],
    ],
    [
      "a replay sought backwards",
      [
        [5, [[1, 4]]],
        [3, [[1, 2]]],
      ],
    ],
    [
      "a car without a lap count",
      [
        [5, [[1, 4]]],
        [6, [[1, undefined as unknown as number]]],
      ],
    ],
    [
      "a car without a position",
      [
        [5, [[1, 4]]],
        [6, [[1, 5, { position: 0 }]]],
      ],
    ],
  ])("records nothing on %s", (_name, snapshots) => {
    const before = { history: DEFAULT_LAP_HISTORY, memory: EMPTY_MEMORY };
    expect(feed(snapshots, before).history).toBe(DEFAULT_LAP_HISTORY);
  });

  it("keeps a lap recorded before, when a replay passes it again", () => {
    const first = feed([
      [3, [[1, 2]]],
      [4, [[1, 3]]],
    ]);
    const again = feed(
      [
        [3, [[1, 2, { position: 9 }]]],
        [4, [[1, 3, { position: 9 }]]],
      ],
      first,
    );
    expect(again.history).toBe(first.history);
    expect(laps(again.history, 1)?.[3]?.[0]).toBe(1);
  });

  it("remembers the session lap on which a car was seen to retire", () => {
    const { history } = feed([
      [10, [[7, 9]]],
      [11, [[7, 9, { retired: true }]]],
      [12, [[7, 9, { retired: true }]]],
    ]);
    expect(sessionHistory(history, "race-1")?.cars["7"]?.retiredAtLap).toBe(11);
  });

  it("does not date a retirement it did not see happen", () => {
    const { history } = feed([[11, [[7, 9, { retired: true }]]]]);
    expect(history).toBe(DEFAULT_LAP_HISTORY);
  });

  it("starts over for another session and keeps the newest sessions only", () => {
    let acc = { history: DEFAULT_LAP_HISTORY, memory: EMPTY_MEMORY };
    const ids = ["a", "b", "c", "d", "e"];
    for (const id of ids)
      acc = feed(
        [
          [1, [[1, 0]]],
          [2, [[1, 1]]],
        ],
        acc,
        id,
      );
    expect(acc.history.sessions.map((s) => s.sessionId)).toEqual(["e", "d", "c", "b"]);
    expect(acc.history.sessions).toHaveLength(LAP_HISTORY_LIMITS.sessions);
    // A session's lap count is not mistaken for another's.
    const other = feed([[3, [[1, 2]]]], acc, "f");
    expect(feed([[4, [[1, 3]]]], other, "e").history).toBe(other.history);
  });

  it("stays within the stored bounds: no laps past the limit, no cars past the limit", () => {
    const far = LAP_HISTORY_LIMITS.laps;
    expect(
      feed([
        [far + 1, [[1, far]]],
        [far + 2, [[1, far + 1]]],
      ]).history,
    ).toBe(DEFAULT_LAP_HISTORY);
    const many: Car[] = Array.from({ length: LAP_HISTORY_LIMITS.cars + 5 }, (_, i) => [i + 1, 1]);
    const { history } = feed([
      [2, many],
      [3, many.map(([n]) => [n, 2] as Car)],
    ]);
    expect(Object.keys(sessionHistory(history, "race-1")!.cars)).toHaveLength(
      LAP_HISTORY_LIMITS.cars,
    );
    expect(LapHistorySchema.safeParse(history).success).toBe(true);
  });
});

describe("placeAtLap", () => {
  const { history } = feed([
    [
      5,
      [
        [1, 4],
        [44, 4],
        [16, 3],
      ],
    ],
    [
      6,
      [
        [44, 5],
        [1, 5],
        [16, 4],
      ],
    ],
  ]);
  const session = sessionHistory(history, "race-1");

  it.each<[string, number, number, object | undefined]>([
    ["the recorded lap", 44, 5, { position: 1, lap: 5 }],
    ["a lapped car's lap before", 16, 5, { position: 3, lap: 4 }],
    ["the grid for lap 0", 1, 0, { position: 3, lap: 0 }],
    ["nothing that far back", 1, 2, undefined],
    ["no lap after the last recorded", 1, 9, undefined],
  ])("finds %s", (_name, car, lap, expected) => {
    const place = placeAtLap({ number: car, gridPosition: 3 }, lap, undefined, session);
    if (expected === undefined) expect(place).toBeUndefined();
    else expect(place).toMatchObject(expected);
  });

  it("prefers the feed's lap series to what the page saw", () => {
    const series = { 44: [2, 3, 3, 3, 3, 4] };
    expect(placeAtLap({ number: 44 }, 5, series, session)).toMatchObject({
      position: 4,
      lap: 5,
      entry: [1, 0, "medium", 0],
    });
    expect(placeAtLap({ number: 44, gridPosition: 9 }, 0, series, undefined)?.position).toBe(2);
  });
});

describe("retiredFromLap", () => {
  it.each<[string, Partial<LiveDriver>, number | undefined, number | undefined]>([
    ["a running car", { retired: false, lapsCompleted: 30 }, 12, undefined],
    ["a retirement the page saw", { retired: true, lapsCompleted: 30 }, 12, 12],
    ["after its last completed lap", { retired: true, lapsCompleted: 30 }, undefined, 31],
    ["a car that never completed a lap", { retired: true }, undefined, 1],
  ])("%s", (_name, extra, seen, expected) => {
    const cars: SessionLapHistory["cars"] =
      seen === undefined ? {} : { "5": { laps: [], retiredAtLap: seen } };
    const history: SessionLapHistory = { sessionId: "race-1", updatedAt: 0, cars };
    expect(retiredFromLap(liveDriver(5, 1, extra), history)).toBe(expected);
  });
});
