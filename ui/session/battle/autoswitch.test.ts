import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { RACE_DAY, type Template } from "../templates";
import type { Player, PlayerCreateInput, Rectangle } from "../video/players";
import {
  battleSlotRects,
  createAutoswitch,
  isBattlePlayer,
  planBattleReplacement,
  replaceBattlePlayers,
  type AutoswitchEnv,
  type BattleOps,
} from "./autoswitch";
import type { BattlePick } from "./observer";

const pick = (lead: number, chase: number): BattlePick => ({
  leadDriver: lead,
  chaseDriver: chase,
  leadPosition: 3,
  score: 2,
  gapSeconds: 0.5,
  trendSec: null,
  isSustained: false,
  isDrsEligible: true,
  involvesFavorite: false,
  reason: "0.5s · DRS",
});

// Race Day's battle cams sit at columns 3–5 and 6–8 of rows 7–9 of its 12 × 12 grid.
const DASHBOARD: Rectangle = { x: 0, y: 100, width: 1200, height: 960 };
const LEAD_CELLS = { x: 300, y: 660, width: 300, height: 240 };
const CHASE_CELLS = { x: 600, y: 660, width: 300, height: 240 };
const inset = (r: Rectangle): Rectangle => ({
  x: r.x + 3,
  y: r.y + 3,
  width: r.width - 6,
  height: r.height - 6,
});

describe("battleSlotRects", () => {
  it("lays each role over its tile, from its cells on the dashboard", () => {
    const seen: [string, Rectangle][] = [];
    const rects = battleSlotRects(RACE_DAY, DASHBOARD, (slotId, fallback) => {
      seen.push([slotId, fallback]);
      return inset(fallback);
    });
    expect(seen).toEqual([
      ["battle-lead", LEAD_CELLS],
      ["battle-chase", CHASE_CELLS],
    ]);
    expect(rects).toEqual({ lead: inset(LEAD_CELLS), chase: inset(CHASE_CELLS) });
  });

  it("keeps to the dashboard whatever screen a slot names, and needs both slots", () => {
    const elsewhere: Template = {
      ...RACE_DAY,
      slots: RACE_DAY.slots.map((s) => (s.id === "battle-chase" ? { ...s, screenIndex: 1 } : s)),
    };
    expect(battleSlotRects(elsewhere, DASHBOARD, (_id, r) => r)?.chase).toEqual(CHASE_CELLS);
    for (const missing of ["battle-lead", "battle-chase"]) {
      const without = { ...RACE_DAY, slots: RACE_DAY.slots.filter((s) => s.id !== missing) };
      expect(battleSlotRects(without, DASHBOARD, (_id, r) => r)).toBeNull();
    }
  });
});

describe("planBattleReplacement", () => {
  it("closes the owned players and opens both cars' onboards over their slots", () => {
    const rects = { lead: LEAD_CELLS, chase: CHASE_CELLS };
    expect(planBattleReplacement(pick(44, 16), rects, "c1", { lead: "7", chase: null })).toEqual({
      deletes: ["7"],
      creates: [
        { role: "lead", input: { contentId: "c1", bounds: LEAD_CELLS, driverNumber: 44 } },
        { role: "chase", input: { contentId: "c1", bounds: CHASE_CELLS, driverNumber: 16 } },
      ],
    });
  });
});

// ---------------------------------------------------------------------------

/**
 * MultiViewer calls that record themselves. New windows accept calls only after
 * `lateCalls` refusals; `failCreate` lists the cars whose onboard fails to open.
 */
function fakeOps(options: { failDelete?: string[]; failCreate?: number[]; lateCalls?: number }) {
  const calls: string[] = [];
  const refusals = new Map<string, number>();
  let next = 10;
  const accept = (id: string) => {
    const left = refusals.get(id) ?? 0;
    refusals.set(id, left - 1);
    return left <= 0;
  };
  const ops: BattleOps = {
    deletePlayer: (id) => {
      calls.push(`delete ${id}`);
      return Promise.resolve(!options.failDelete?.includes(id));
    },
    createPlayer: (input: PlayerCreateInput) => {
      calls.push(`create #${input.driverNumber}`);
      if (options.failCreate?.includes(input.driverNumber ?? -1)) return Promise.resolve(null);
      const id = String(next++);
      refusals.set(id, options.lateCalls ?? 0);
      return Promise.resolve(id);
    },
    syncPlayer: (id) => {
      const ok = accept(id);
      calls.push(`sync ${id}${ok ? "" : " (refused)"}`);
      return Promise.resolve(ok);
    },
    raisePlayer: (id) => {
      const ok = accept(id);
      calls.push(`raise ${id}${ok ? "" : " (refused)"}`);
      return Promise.resolve(ok);
    },
  };
  return { ops, calls };
}

async function settled<T>(promise: Promise<T>): Promise<T> {
  await vi.runAllTimersAsync();
  return promise;
}

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const plan = (deletes: string[]) =>
  planBattleReplacement(pick(44, 16), { lead: LEAD_CELLS, chase: CHASE_CELLS }, "c1", {
    lead: deletes[0] ?? null,
    chase: deletes[1] ?? null,
  });

describe("replaceBattlePlayers", () => {
  it("closes, opens and synchronises each player in turn, then raises the new ones", async () => {
    const { ops, calls } = fakeOps({});
    const result = await settled(replaceBattlePlayers(plan(["1", "2"]), ops));
    expect(calls).toEqual([
      "delete 1",
      "delete 2",
      "create #44",
      "sync 10",
      "create #16",
      "sync 11",
      "raise 10",
      "raise 11",
    ]);
    expect(result).toEqual({ deleted: 2, created: { lead: "10", chase: "11" } });
  });

  it("waits for windows MultiViewer has not made yet", async () => {
    const { ops, calls } = fakeOps({ lateCalls: 2 });
    const result = await settled(replaceBattlePlayers(plan([]), ops));
    expect(calls).toEqual([
      "create #44",
      "sync 10 (refused)",
      "sync 10 (refused)",
      "sync 10",
      "create #16",
      "sync 11 (refused)",
      "sync 11 (refused)",
      "sync 11",
      "raise 10",
      "raise 11",
    ]);
    expect(result.created).toEqual({ lead: "10", chase: "11" });
  });

  it("goes on past a failed deletion and leaves a role whose creation failed empty", async () => {
    const { ops, calls } = fakeOps({ failDelete: ["1"], failCreate: [44] });
    const result = await settled(replaceBattlePlayers(plan(["1", "2"]), ops));
    expect(calls).toEqual([
      "delete 1",
      "delete 2",
      "create #44",
      "create #16",
      "sync 10",
      "raise 10",
    ]);
    expect(result).toEqual({ deleted: 1, created: { lead: null, chase: "10" } });
  });

  it("raises nothing when nothing opened", async () => {
    const { ops, calls } = fakeOps({ failCreate: [44, 16] });
    const result = await settled(replaceBattlePlayers(plan([]), ops));
    expect(calls).toEqual(["create #44", "create #16"]);
    expect(result.created).toEqual({ lead: null, chase: null });
  });
});

// ---------------------------------------------------------------------------

const STREAM: Player = {
  id: "1",
  type: "OBC",
  streamTitle: "INTERNATIONAL",
  driverNumber: null,
  contentId: "c1",
  bounds: null,
};

function autoswitch(
  options: Parameters<typeof fakeOps>[0] & { players?: Player[]; enabled?: boolean } = {},
) {
  const { ops, calls } = fakeOps(options);
  const moves: string[] = [];
  const env: AutoswitchEnv = {
    dashboardRect: () => DASHBOARD,
    tileRect: (_id, r) => r,
    listPlayers: () => {
      calls.push("list");
      return Promise.resolve(options.players ?? [STREAM]);
    },
    setPlayerBounds: (id, bounds) => {
      moves.push(`${id} → ${bounds.x},${bounds.y}`);
      calls.push(`move ${id}`);
      return Promise.resolve(true);
    },
    ops,
  };
  const sw = createAutoswitch(RACE_DAY, options.enabled ?? true, env);
  return { sw, calls, moves };
}

const creates = (calls: string[]) => calls.filter((c) => c.startsWith("create"));

describe("createAutoswitch", () => {
  it("opens the pair, owns it, and replaces it when the pick changes", async () => {
    const { sw, calls } = autoswitch();
    await settled(sw.offer(pick(44, 16)));
    expect(sw.owned()).toEqual({ lead: "10", chase: "11" });
    expect(sw.lastAppliedKey()).toBe("44-16");
    expect(isBattlePlayer("10")).toBe(true);

    calls.length = 0;
    await settled(sw.offer(pick(44, 16)));
    expect(calls).toEqual([]);

    await settled(sw.offer(pick(4, 81)));
    expect(calls.slice(0, 3)).toEqual(["list", "delete 10", "delete 11"]);
    expect(creates(calls)).toEqual(["create #4", "create #81"]);
    expect(sw.owned()).toEqual({ lead: "12", chase: "13" });
    expect([isBattlePlayer("10"), isBattlePlayer("12")]).toEqual([false, true]);
    sw.release();
    expect(isBattlePlayer("12")).toBe(false);
  });

  it("applies only the latest of the picks that arrive while it works", async () => {
    const { sw, calls } = autoswitch();
    const first = sw.offer(pick(44, 16));
    void sw.offer(pick(1, 4));
    void sw.offer(pick(63, 12));
    await settled(first);
    expect(creates(calls)).toEqual(["create #44", "create #16", "create #63", "create #12"]);
    expect(sw.lastAppliedKey()).toBe("63-12");
  });

  it("drops a pending pick equal to the one just applied", async () => {
    const { sw, calls } = autoswitch();
    const first = sw.offer(pick(44, 16));
    void sw.offer(pick(1, 4));
    void sw.offer(pick(44, 16));
    await settled(first);
    expect(creates(calls)).toEqual(["create #44", "create #16"]);
  });

  it("drops the pending pick when switched off meanwhile", async () => {
    const { sw, calls } = autoswitch();
    const first = sw.offer(pick(44, 16));
    void sw.offer(pick(1, 4));
    sw.configure(RACE_DAY, false);
    await settled(first);
    expect(creates(calls)).toEqual(["create #44", "create #16"]);
  });

  it.each([
    ["the autoswitch is off", { enabled: false }],
    ["no stream is open", { players: [] }],
    ["a stream has no content id", { players: [{ ...STREAM, contentId: null }] }],
  ])("does nothing when %s", async (_name, options) => {
    const { sw, calls } = autoswitch(options);
    await settled(sw.offer(pick(44, 16)));
    expect(creates(calls)).toEqual([]);
    expect(sw.lastAppliedKey()).toBeNull();
    await settled(sw.offer(null));
    expect(creates(calls)).toEqual([]);
  });

  it("tries the same pick again after a change that opened nothing", async () => {
    const failCreate = [44, 16];
    const { sw, calls } = autoswitch({ failCreate });
    await settled(sw.offer(pick(44, 16)));
    expect(sw.lastAppliedKey()).toBeNull();
    expect(sw.owned()).toEqual({ lead: null, chase: null });
    failCreate.length = 0;
    await settled(sw.offer(pick(44, 16)));
    expect(creates(calls)).toHaveLength(4);
    expect(sw.owned()).toEqual({ lead: "10", chase: "11" });
  });

  it("keeps a pair of which one window opened, and closes it at the next change", async () => {
    const { sw, calls } = autoswitch({ failCreate: [16] });
    await settled(sw.offer(pick(44, 16)));
    expect(sw.owned()).toEqual({ lead: "10", chase: null });
    await settled(sw.offer(pick(4, 81)));
    expect(calls.filter((c) => c.startsWith("delete"))).toEqual(["delete 10"]);
  });

  it("lays its players over their tiles again and raises them, lead first", async () => {
    const { sw, calls, moves } = autoswitch();
    await settled(sw.placeAgain());
    expect(calls).toEqual([]);
    await settled(sw.offer(pick(44, 16)));
    calls.length = 0;
    await settled(sw.placeAgain());
    expect(moves).toEqual(["10 → 300,660", "11 → 600,660"]);
    expect(calls).toEqual(["move 10", "move 11", "raise 10", "raise 11"]);
  });
});
