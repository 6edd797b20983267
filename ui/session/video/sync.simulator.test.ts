// @vitest-environment node
// One check of the sync loop against the MultiViewer simulator, whose players drift
// and whose mutation log shows which of them were resynchronised.
import { afterEach, describe, expect, it, vi } from "vitest";
import { simulatorBuilt, startSimulator, type RunningSimulator } from "../../test/simulator";

let sim: RunningSimulator | null = null;

afterEach(async () => {
  await sim?.stop();
  sim = null;
  vi.unstubAllEnvs();
});

describe.skipIf(!simulatorBuilt())("sync check against the simulator", () => {
  it("resynchronises the player pushed past the threshold and leaves the others", async () => {
    sim = await startSimulator(["--synthetic", "race", "--with-player", "--start-ms", "600000"]);
    vi.stubEnv("VITE_MV_GRAPHQL_URL", sim.url);
    vi.resetModules();
    const players = await import("./players");
    const audio = await import("./audio");
    const { runSyncCheck } = await import("./sync");

    const contentId = players.firstContentId(await players.listPlayers());
    expect(contentId).not.toBeNull();
    const bounds = { x: 0, y: 0, width: 320, height: 180 };
    for (const driverNumber of [44, 16]) {
      expect(
        await players.createPlayer({ contentId: contentId!, bounds, driverNumber }),
      ).not.toBeNull();
    }
    // MultiViewer makes the windows a moment after answering their ids.
    await new Promise((r) => setTimeout(r, 900));

    // The world feed is heard; the onboards stand 100 ms and 900 ms behind it. Over
    // the check's few seconds each drifts by some milliseconds more.
    await sim.control({ player: { id: "1", driftMs: 0 } });
    await sim.control({ player: { id: "2", driftMs: -100 } });
    await sim.control({ player: { id: "3", driftMs: -900 } });
    const before = (await sim.log()).length;

    const result = await runSyncCheck({
      driftThresholdMs: 300,
      paused: false,
      incumbentAnchorId: null,
    });

    expect(result.anchor?.id).toBe("1");
    expect(result.sampled).toBe(3);
    expect(result.syncedIds).toEqual(["3"]);
    const drift = new Map(result.drifts.map((d) => [d.id, d.driftMs]));
    expect(drift.get("2")).toBeGreaterThan(50);
    expect(drift.get("2")).toBeLessThan(150);
    expect(drift.get("3")).toBeGreaterThan(850);
    expect(drift.get("3")).toBeLessThan(950);

    const syncs = (await sim.log()).slice(before).filter((e) => e.operationName === "Sync");
    expect(syncs.map((e) => [e.variables.id, e.applied])).toEqual([["3", true]]);

    const after = new Map(
      (await audio.fetchSyncState()).map((s) => [s.id, Math.round(s.currentTime * 1000)]),
    );
    const behind = (id: string) => after.get("1")! - after.get(id)!;
    expect(Math.abs(behind("3"))).toBeLessThan(50);
    expect(behind("2")).toBeGreaterThan(50);
  }, 60_000);
});
