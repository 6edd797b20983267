// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readSettings, SETTINGS_CHANGED_EVENT, writeSettings } from "../../lib/stores";
import { RACE_DAY, type Slot, type Template } from "../templates";
import type { AudioEntry } from "./audio";
import {
  applyPlan,
  pickAnchorStream,
  repositionPlayers,
  runApplyLayout,
  runPinRound,
  runRaceReady,
  replaceOpenPlayers,
  type PlayerOps,
  type RaceReadyEnv,
} from "./apply";
import type { PlanCreate, PlanMatch } from "./plan";
import type { Player, PlayerCreateInput, Rectangle } from "./players";

const R = (x: number): Rectangle => ({ x, y: 0, width: 100, height: 100 });

/** MultiViewer played by a script: which calls fail, and the order calls arrive in. */
function fakeOps(fail: { create?: string[]; move?: string[]; raise?: string[] } = {}) {
  const calls: string[] = [];
  let next = 10;
  const ops: PlayerOps = {
    createPlayer: vi.fn((input: PlayerCreateInput) => {
      const key = String(input.driverNumber ?? input.streamTitle);
      calls.push(`create ${key}`);
      return Promise.resolve(fail.create?.includes(key) ? null : String(next++));
    }),
    setPlayerBounds: vi.fn((id: string) => {
      calls.push(`move ${id}`);
      return Promise.resolve(!fail.move?.includes(id));
    }),
    raisePlayer: vi.fn((id: string) => {
      calls.push(`raise ${id}`);
      return Promise.resolve(!fail.raise?.includes(id));
    }),
  };
  return { ops, calls };
}

const match = (playerId: string): PlanMatch => ({
  slotId: `slot-${playerId}`,
  playerId,
  bounds: R(1),
  screenIndex: 0,
});
const create = (key: number | string): PlanCreate => ({
  slotId: `slot-${key}`,
  feedId: "f",
  bounds: R(2),
  input: {
    contentId: "c",
    bounds: R(2),
    ...(typeof key === "number" ? { driverNumber: key } : { streamTitle: key }),
  },
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("applyPlan", () => {
  it("creates one by one, pauses 200 ms, moves all at once, then raises new before matched", async () => {
    const { ops, calls } = fakeOps();
    const done = applyPlan(
      { matches: [match("1"), match("2")], creates: [create(44), create("DATA")] },
      true,
      undefined,
      ops,
    );
    await vi.advanceTimersByTimeAsync(199);
    expect(calls).toEqual(["create 44", "create DATA"]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await done).toEqual({
      created: 2,
      positioned: 2,
      raised: 4,
      createFailed: 0,
      positionFailed: 0,
    });
    expect(calls).toEqual([
      "create 44",
      "create DATA",
      "move 1",
      "move 2",
      "raise 10",
      "raise 11",
      "raise 1",
      "raise 2",
    ]);
  });

  it("counts failures, skips the pause without creations and raises nothing unless asked", async () => {
    const { ops, calls } = fakeOps({ create: ["44"], move: ["2"] });
    const counts = await applyPlan(
      { matches: [match("1"), match("2")], creates: [create(44)] },
      false,
      undefined,
      ops,
    );
    expect(counts).toEqual({
      created: 0,
      positioned: 1,
      raised: 0,
      createFailed: 1,
      positionFailed: 1,
    });
    expect(calls).toEqual(["create 44", "move 1", "move 2"]);
  });

  it("tries a new window's raise again until MultiViewer has opened it", async () => {
    const { ops, calls } = fakeOps();
    let refusals = 3;
    ops.raisePlayer = vi.fn((id: string) => {
      calls.push(`raise ${id}`);
      return Promise.resolve(refusals-- <= 0);
    });
    const done = applyPlan({ matches: [], creates: [create(44)] }, true, undefined, ops);
    await vi.runAllTimersAsync();
    expect((await done).raised).toBe(1);
    expect(calls).toEqual(["create 44", "raise 10", "raise 10", "raise 10", "raise 10"]);
  });
});

describe("repositionPlayers", () => {
  it.each<[string[], boolean, { ok: number; failed: number }, string[]]>([
    [[], true, { ok: 2, failed: 0 }, ["move 1", "move 2", "raise 1", "raise 2"]],
    // Every entry is raised once any move succeeded, the failed one too.
    [["2"], true, { ok: 1, failed: 1 }, ["move 1", "move 2", "raise 1", "raise 2"]],
    [["1", "2"], true, { ok: 0, failed: 2 }, ["move 1", "move 2"]],
    [[], false, { ok: 2, failed: 0 }, ["move 1", "move 2"]],
  ])("failing moves %j, raise %s", async (failing, raise, result, expected) => {
    const { ops, calls } = fakeOps({ move: failing });
    const entries = [match("1"), match("2")];
    expect(await repositionPlayers(entries, raise, undefined, ops)).toEqual(result);
    expect(calls).toEqual(expected);
  });
});

// ---------------------------------------------------------------------------

const player = (id: string, fields: Partial<Player>): Player => ({
  id,
  type: null,
  streamTitle: null,
  driverNumber: null,
  contentId: "c1",
  bounds: null,
  ...fields,
});

function videoTemplate(feeds: string[]): Template {
  const slots: Slot[] = feeds.map((feedId, i) => ({
    id: `s${i}`,
    type: "video_main",
    position: { x: i, y: 0, w: 1, h: 1 },
    content: { kind: "mv_video", feedId },
    pinned: false,
  }));
  return { ...RACE_DAY, id: "t", slots };
}

function env(
  players: Player[],
  fail: Parameters<typeof fakeOps>[0] = {},
  dashboard: Rectangle | null = R(0),
) {
  const fake = fakeOps(fail);
  const value: RaceReadyEnv = {
    dashboardRect: () => dashboard,
    tileRect: (_id, fallback) => fallback,
    listPlayers: () => Promise.resolve(players),
    listMonitors: () => Promise.resolve([R(0)]),
    favorites: () => [44],
    focal: () => null,
    ops: fake.ops,
    listAudioPlayers: () => Promise.resolve([]),
    setAudioAnchor: vi.fn(() => Promise.resolve(true)),
  };
  return { env: value, calls: fake.calls };
}

const world = player("1", { streamTitle: "INTERNATIONAL" });
const noContent = player("1", { streamTitle: "INTERNATIONAL", contentId: null });

describe("runApplyLayout", () => {
  it.each<[string, Template, Player[], Parameters<typeof fakeOps>[0], Rectangle | null, object]>([
    [
      "no dashboard",
      RACE_DAY,
      [world],
      {},
      null,
      { state: "error", message: "Dashboard not ready — try again in a moment." },
    ],
    [
      "nothing open",
      RACE_DAY,
      [],
      {},
      R(0),
      {
        state: "error",
        message: "Open at least one MV stream first so Vantor can spawn the rest.",
      },
    ],
    [
      "only battle cams",
      videoTemplate(["auto-battle-lead", "auto-battle-chase"]),
      [world],
      {},
      R(0),
      { state: "error", message: "No video slots to position." },
    ],
    // Battle-cam slots beside others do not count as unmatched.
    ["Race Day", RACE_DAY, [world], {}, R(0), { state: "ok", message: "2 opened; 1 positioned" }],
    [
      "a failed move",
      videoTemplate(["world-feed"]),
      [world],
      { move: ["1"] },
      R(0),
      { state: "partial", message: "1 failed" },
    ],
    [
      "an unknown feed",
      videoTemplate(["world-feed", "nope"]),
      [world],
      {},
      R(0),
      { state: "partial", message: "1 positioned; 1 unmatched" },
    ],
    [
      "no content id",
      videoTemplate(["world-feed", "pit-lane"]),
      [noContent],
      {},
      R(0),
      { state: "partial", message: "1 positioned; 1 unmatched" },
    ],
    [
      "a failed creation",
      videoTemplate(["pit-lane"]),
      [world],
      { create: ["PIT LANE"] },
      R(0),
      { state: "partial", message: "1 failed" },
    ],
  ])("%s", async (_name, template, players, fail, dashboard, outcome) => {
    const run = runApplyLayout(template, env(players, fail, dashboard).env);
    await vi.runAllTimersAsync();
    expect(await run).toEqual(outcome);
  });
});

describe("runRaceReady", () => {
  const stream = (id: string, title: string, driverNumber: number | null = null): AudioEntry => ({
    id,
    title,
    driverNumber,
    muted: true,
    volume: 100,
  });

  it.each<[AudioEntry[], string | undefined]>([
    [[stream("1", "HAM", 44), stream("2", "PIT LANE"), stream("3", "International")], "3"],
    [[stream("1", "HAM", 44), stream("2", "World Feed")], "2"],
    [[stream("1", "HAM", 44), stream("2", "DATA")], "2"],
    [[stream("1", "HAM", 44), stream("2", "VER", 1)], "1"],
    [[], undefined],
  ])("picks the anchor stream %#", (streams, id) => {
    expect(pickAnchorStream(streams)?.id).toBe(id);
  });

  it("reports each part and turns the audio anchor on once", async () => {
    writeSettings({ ...readSettings(), audioAnchor: false });
    const changed = vi.fn();
    window.addEventListener(SETTINGS_CHANGED_EVENT, changed);
    const { env: e } = env([noContent]);
    e.listAudioPlayers = () =>
      Promise.resolve([stream("1", "INTERNATIONAL"), stream("2", "HAM", 44)]);
    const run = runRaceReady(RACE_DAY, e);
    await vi.runAllTimersAsync();
    expect(await run).toEqual({
      state: "done",
      message: "1 positioned · audio → INTERNATIONAL · sync on",
    });
    expect(e.setAudioAnchor).toHaveBeenCalledWith("1", ["1", "2"]);
    expect(readSettings().audioAnchor).toBe(true);
    const again = runRaceReady(videoTemplate(["auto-battle-lead"]), env([world]).env);
    await vi.runAllTimersAsync();
    expect(await again).toEqual({
      state: "done",
      message: "no video slots · no streams · sync on",
    });
    expect(changed).toHaveBeenCalledTimes(1);
    window.removeEventListener(SETTINGS_CHANGED_EVENT, changed);
  });

  it.each<[Player[], string]>([
    [[], "open one stream first · no streams · sync on"],
    [
      [player("1", { streamTitle: "INTERNATIONAL", bounds: R(0) })],
      "1 positioned · no streams · sync on",
    ],
  ])("layout part %#", async (players, message) => {
    const run = runRaceReady(videoTemplate(["world-feed"]), env(players).env);
    await vi.runAllTimersAsync();
    expect((await run).message).toBe(message);
  });

  it("stops without a dashboard", async () => {
    expect(await runRaceReady(RACE_DAY, env([world], {}, null).env)).toEqual({
      state: "error",
      message: "Dashboard not ready — try again in a moment.",
    });
  });
});

describe("runPinRound", () => {
  // On a 12-column grid 1200 wide the first cell is 100 × 100.
  const target = { x: 0, y: 0, width: 100, height: 100 };
  it.each<[Rectangle | null, number]>([
    [target, 0],
    [{ x: 2, y: -2, width: 102, height: 98 }, 0],
    [{ ...target, x: 3 }, 1],
    [{ ...target, height: 97 }, 1],
    [null, 1],
  ])("a window at %j: %s moved", async (bounds, moved) => {
    const { env: e, calls } = env(
      [player("1", { streamTitle: "INTERNATIONAL", bounds })],
      {},
      { x: 0, y: 0, width: 1200, height: 1200 },
    );
    const round = runPinRound(videoTemplate(["world-feed"]), e);
    await vi.runAllTimersAsync();
    expect(await round).toBe(moved);
    expect(calls).toEqual(moved ? ["move 1", "raise 1"] : []);
  });

  it("skips a round without a dashboard or without matches", async () => {
    expect(await runPinRound(RACE_DAY, env([world], {}, null).env)).toBeNull();
    expect(await runPinRound(RACE_DAY, env([]).env)).toBeNull();
  });
});

describe("replaceOpenPlayers", () => {
  it("moves and raises matches only, never opening anything", async () => {
    const { env: e, calls } = env([world]);
    await replaceOpenPlayers(RACE_DAY, e);
    expect(calls).toEqual(["move 1", "raise 1"]);
    const empty = env([]);
    await replaceOpenPlayers(RACE_DAY, empty.env);
    expect(empty.calls).toEqual([]);
  });
});
