// @vitest-environment node
// The layout runs against the MultiViewer simulator replaying a real race, with its
// mutation log and Players query as the judge of what reached MultiViewer.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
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
import type { Rectangle } from "./players";

const RECORDING = resolve(
  import.meta.dirname,
  "../../../../shared/fixtures/livetiming/2024-imola-race-state",
);
const haveRecording = existsSync(RECORDING);
if (!haveRecording) console.warn(`layout simulator tests skipped: ${RECORDING} is absent`);

let sim: RunningSimulator | null = null;

async function load(url: string) {
  vi.stubEnv("VITE_MV_GRAPHQL_URL", url);
  vi.resetModules();
  const apply = await import("./apply");
  const players = await import("./players");
  const audio = await import("./audio");
  const stores = await import("../../lib/stores");
  const env = {
    dashboardRect: () => SIM_DASHBOARD,
    tileRect: (_slotId: string, fallback: Rectangle) => drawnTile(fallback),
    listPlayers: players.listPlayers,
    listMonitors: () => Promise.resolve([{ x: 0, y: 0, width: 1920, height: 1080 }]),
    favorites: () => [44],
    focal: () => null,
    ops: apply.PLAYER_OPS,
    listAudioPlayers: audio.listAudioPlayers,
    setAudioAnchor: audio.setAudioAnchor,
  };
  return { apply, players, audio, stores, env };
}

interface SimPlayer {
  id: string;
  streamData: { title: string };
  bounds: Rectangle;
  state: { muted: boolean; volume: number };
}

async function simPlayers(): Promise<SimPlayer[]> {
  const data = await sim!.query(
    "{ players { id streamData { title } bounds { x y width height } state { muted volume } } }",
  );
  return data.players as SimPlayer[];
}

beforeEach(fakePageStorage);
afterEach(async () => {
  await sim?.stop();
  sim = null;
  vi.unstubAllEnvs();
});

describe.skipIf(!simulatorBuilt() || !haveRecording)("layout against the simulator", () => {
  // Race Day on a 1200 × 960 dashboard: world feed at columns 2–8 of rows 0–6, the
  // favourite's onboard and the driver tracker stacked on the right.
  const WORLD_GRID = { x: 200, y: 100, width: 700, height: 560 };
  const ONBOARD_GRID = { x: 900, y: 100, width: 300, height: 240 };
  const TRACKER_GRID = { x: 900, y: 340, width: 300, height: 240 };

  it("Apply opens the missing streams at their slots and lays the open one over its tile", async () => {
    sim = await startSimulator(["--recording", RECORDING, "--with-player"]);
    const { apply, env } = await load(sim.url);

    const outcome = await apply.runApplyLayout(RACE_DAY, env);

    expect(outcome).toEqual({ state: "ok", message: "2 opened; 1 positioned" });
    const log = await sim.log();
    const creates = log.filter((e) => e.operationName === "CreatePlayer");
    expect(creates.map((e) => e.variables.input)).toEqual([
      { contentId: expect.any(String) as string, bounds: ONBOARD_GRID, driverNumber: 44 },
      { contentId: expect.any(String) as string, bounds: TRACKER_GRID, streamTitle: "TRACKER" },
    ]);
    // Every raise reached an existing window in the end, the new ones included.
    const raises = log.filter((e) => e.operationName === "SetAlwaysOnTop" && e.applied);
    expect(new Set(raises.map((e) => e.variables.id))).toEqual(new Set(["1", "2", "3"]));
    const players = await simPlayers();
    expect(players.map((p) => [p.streamData.title, p.bounds])).toEqual([
      ["INTERNATIONAL", drawnTile(WORLD_GRID)],
      ["HAM", ONBOARD_GRID],
      ["TRACKER", TRACKER_GRID],
    ]);
  }, 60_000);

  it("Pin moves back a window dragged 50 px away and leaves one 2 px off", async () => {
    sim = await startSimulator(["--recording", RECORDING, "--with-player"]);
    const { apply, env } = await load(sim.url);
    await apply.runApplyLayout(RACE_DAY, env);
    // Wait for the new windows, then take every one to its tile once.
    await new Promise((r) => setTimeout(r, 900));
    expect(await apply.runPinRound(RACE_DAY, env)).toBe(2);
    expect(await apply.runPinRound(RACE_DAY, env)).toBe(0);

    const world = drawnTile(WORLD_GRID);
    const onboard = drawnTile(ONBOARD_GRID);
    await sim.control({ player: { id: "1", bounds: { ...world, x: world.x + 50 } } });
    await sim.control({ player: { id: "2", bounds: { ...onboard, y: onboard.y - 2 } } });
    const before = (await sim.log()).length;

    expect(await apply.runPinRound(RACE_DAY, env)).toBe(1);

    const moves = (await sim.log()).slice(before).filter((e) => e.operationName === "SetBounds");
    expect(moves.map((e) => e.variables)).toEqual([{ id: "1", bounds: world }]);
    const players = await simPlayers();
    expect(players.map((p) => p.bounds)).toEqual([
      world,
      { ...onboard, y: onboard.y - 2 },
      drawnTile(TRACKER_GRID),
    ]);
  }, 60_000);

  it("Race Ready makes the world feed the one heard and switches the sync loop on", async () => {
    sim = await startSimulator(["--recording", RECORDING, "--with-player"]);
    const { apply, stores, env } = await load(sim.url);
    stores.writeSettings({ ...stores.readSettings(), audioAnchor: false });
    const events: string[] = [];
    window.addEventListener(stores.SETTINGS_CHANGED_EVENT, () => events.push("changed"));

    const outcome = await apply.runRaceReady(RACE_DAY, env);

    expect(outcome).toEqual({
      state: "done",
      message: "2 opened; 1 positioned · audio → INTERNATIONAL · sync on",
    });
    expect(stores.readSettings().audioAnchor).toBe(true);
    expect(events).toEqual(["changed"]);
    const audio = (await simPlayers()).map((p) => [p.streamData.title, p.state]);
    expect(audio).toEqual([
      ["INTERNATIONAL", { muted: false, volume: 100 }],
      ["HAM", { muted: true, volume: 100 }],
      ["TRACKER", { muted: true, volume: 100 }],
    ]);
  }, 60_000);
});
