// @vitest-environment node
// The battle cam against the MultiViewer simulator running its synthetic race: the
// observer reads the simulator's live timing, and the simulator's mutation log and
// Players query judge what the autoswitch did in MultiViewer.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  drawnTile,
  fakePageStorage,
  SIM_DASHBOARD,
  simulatorBuilt,
  startSimulator,
  type RunningSimulator,
} from "../../test/simulator";
import { RACE_DAY } from "../templates";
import type { Rectangle } from "../video/players";

// Race Day's battle cams: columns 3–5 and 6–8 of rows 7–9 of its 12 × 12 grid.
const LEAD_TILE = drawnTile({ x: 300, y: 660, width: 300, height: 240 });
const CHASE_TILE = drawnTile({ x: 600, y: 660, width: 300, height: 240 });

let sim: RunningSimulator | null = null;

async function load(url: string) {
  vi.stubEnv("VITE_MV_GRAPHQL_URL", url);
  vi.resetModules();
  return {
    snapshot: await import("../../lib/mv/snapshot"),
    observer: await import("./observer"),
    autoswitch: await import("./autoswitch"),
    players: await import("../video/players"),
    apply: await import("../video/apply"),
  };
}

interface SimPlayer {
  id: string;
  streamData: { title: string };
  driverData: { driverNumber: number } | null;
  bounds: Rectangle;
}

async function simPlayers(): Promise<SimPlayer[]> {
  const data = await sim!.query(
    "{ players { id streamData { title } driverData { driverNumber } bounds { x y width height } } }",
  );
  return data.players as SimPlayer[];
}

beforeEach(fakePageStorage);
afterEach(async () => {
  await sim?.stop();
  sim = null;
  vi.unstubAllEnvs();
});

describe.skipIf(!simulatorBuilt())("battle cam against the simulator", () => {
  it("follows the synthetic race's fights and replaces the two onboards on each new pick", async () => {
    // Lap 10 of the synthetic race, stepped through five seconds at a time.
    const start = 1_040_000;
    sim = await startSimulator(["--synthetic", "race", "--with-player", "--paused"]);
    const { snapshot, observer, autoswitch, players, apply } = await load(sim.url);
    const sw = autoswitch.createAutoswitch(RACE_DAY, true, {
      dashboardRect: () => SIM_DASHBOARD,
      tileRect: (_slotId, fallback) => drawnTile(fallback),
      listPlayers: players.listPlayers,
      setPlayerBounds: players.setPlayerBounds,
      ops: autoswitch.BATTLE_OPS,
    });

    let state = observer.INITIAL_OBSERVER_STATE;
    const applied: { lead: number; chase: number; owned: (string | null)[] }[] = [];
    for (let t = start; applied.length < 3 && t < start + 300_000; t += 5000) {
      await sim.control({ seekMs: t });
      const live = await snapshot.fetchSnapshot();
      expect(live).not.toBeNull();
      const step = observer.updateObserver(state, live!.state, t, []);
      state = step.state;
      await sw.offer(step.output.pick);
      const key = sw.lastAppliedKey();
      if (key !== null && key !== applied.map((a) => `${a.lead}-${a.chase}`).at(-1)) {
        const [lead, chase] = key.split("-").map(Number) as [number, number];
        const owned = sw.owned();
        applied.push({ lead, chase, owned: [owned.lead, owned.chase] });
      }
    }
    // The leaders first, then two picks of the observer's own.
    expect(applied).toHaveLength(3);
    expect(state.currentPick).not.toBeNull();

    const log = await sim.log();
    const creates = log.filter((e) => e.operationName === "CreatePlayer");
    expect(creates.map((e) => e.variables.input)).toEqual(
      applied.flatMap(({ lead, chase }) => [
        { contentId: expect.any(String) as string, bounds: LEAD_TILE, driverNumber: lead },
        { contentId: expect.any(String) as string, bounds: CHASE_TILE, driverNumber: chase },
      ]),
    );
    // Each change closed exactly the pair opened before it.
    const deletes = log.filter((e) => e.operationName === "DeletePlayer");
    expect(deletes.map((e) => [e.variables.id, e.applied])).toEqual(
      applied.slice(0, -1).flatMap((a) => a.owned.map((id) => [id, true])),
    );
    // Every new window was brought in step and to the front once it existed.
    const ids = applied.flatMap((a) => a.owned);
    const accepted = (name: string) =>
      new Set(log.filter((e) => e.operationName === name && e.applied).map((e) => e.variables.id));
    for (const id of ids) {
      expect(accepted("Sync")).toContain(id);
      expect(accepted("SetAlwaysOnTop")).toContain(id);
    }

    const last = applied.at(-1)!;
    expect(last.lead).toBe(state.currentPick!.leadDriver);
    const open = await simPlayers();
    expect(open.map((p) => [p.id, p.driverData?.driverNumber ?? null, p.bounds])).toEqual([
      ["1", null, expect.anything()],
      [last.owned[0], last.lead, LEAD_TILE],
      [last.owned[1], last.chase, CHASE_TILE],
    ]);

    // The layout opens the favourite's own onboard rather than taking the battle
    // cam's window showing the same car.
    const layoutEnv = {
      dashboardRect: () => SIM_DASHBOARD,
      tileRect: (_slotId: string, fallback: Rectangle) => drawnTile(fallback),
      listPlayers: apply.layoutPlayers,
      listMonitors: () => Promise.resolve([{ x: 0, y: 0, width: 1920, height: 1080 }]),
      favorites: () => [last.lead],
      focal: () => null,
      ops: apply.PLAYER_OPS,
    };
    const outcome = await apply.runApplyLayout(RACE_DAY, layoutEnv);
    expect(outcome.message).toBe("2 opened; 1 positioned");
    await new Promise((r) => setTimeout(r, 900));
    const after = await simPlayers();
    expect(after.filter((p) => p.driverData?.driverNumber === last.lead)).toHaveLength(2);
    expect(after.slice(1, 3)).toEqual(open.slice(1, 3));
  }, 120_000);
});
