// @vitest-environment node
// The track map's outline from what the MultiViewer simulator serves: polled every
// three seconds of session time, as the widget polls, on the synthetic sessions and
// on the Imola capture.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { simulatorBuilt, startSimulator, type RunningSimulator } from "../../../test/simulator";
import { offCircuitCars } from "./trackMap";
import { OutlineBuilder, type Point } from "./trackOutline";

const RECORDING = resolve(
  import.meta.dirname,
  "../../../../../shared/fixtures/livetiming/2024-imola-race-state",
);
const haveRecording = existsSync(RECORDING);
if (!haveRecording) console.warn(`track outline recording test skipped: ${RECORDING} is absent`);

let sim: RunningSimulator | null = null;
afterEach(async () => {
  await sim?.stop();
  sim = null;
  vi.unstubAllEnvs();
});

async function clients(url: string) {
  vi.stubEnv("VITE_MV_GRAPHQL_URL", url);
  vi.resetModules();
  const position = await import("../../../lib/mv/position");
  const snapshot = await import("../../../lib/mv/snapshot");
  return { ...position, ...snapshot };
}

function steps(outline: readonly Point[]): number[] {
  return outline.slice(1).map((p, i) => Math.hypot(p.x - outline[i]!.x, p.y - outline[i]!.y));
}

/** The synthetic circuit's lap, in feed units. */
const SYNTHETIC_LAP = 5891 * 10;

describe.skipIf(!simulatorBuilt())("outline from the synthetic sessions", () => {
  it.each([
    ["race", 12 * 60_000],
    ["qualifying", 8 * 60_000],
  ])(
    "%s: one closed loop of the circuit's length after about a lap",
    async (kind, startMs) => {
      sim = await startSimulator(["--synthetic", kind, "--paused", "--start-ms", String(startMs)]);
      const { fetchTrackPositions, fetchSnapshot } = await clients(sim.url);
      const builder = new OutlineBuilder();
      let polls = 0;
      for (let t = startMs; builder.outline === null && t < startMs + 240_000; t += 3_000) {
        await sim.control({ seekMs: t });
        const snapshot = await fetchSnapshot();
        const positions = await fetchTrackPositions();
        if (snapshot === null || positions.kind !== "ok") throw new Error(`no answer at ${t}`);
        builder.add(positions.samples, offCircuitCars(snapshot.state));
        polls++;
      }
      const outline = builder.outline;
      expect(outline).not.toBeNull();
      // A lap is about 90 s: thirty polls, not sixty.
      expect(polls).toBeLessThan(45);
      expect(outline![0]).toEqual(outline![outline!.length - 1]);
      const length = steps(outline!).reduce((a, b) => a + b, 0);
      expect(length / SYNTHETIC_LAP).toBeGreaterThan(0.9);
      expect(length / SYNTHETIC_LAP).toBeLessThan(1.01);
      // No jump longer than what a car covers between two polls.
      expect(Math.max(...steps(outline!))).toBeLessThan(SYNTHETIC_LAP / 20);
    },
    120_000,
  );
});

describe.skipIf(!simulatorBuilt() || !haveRecording)("the Imola capture's positions", () => {
  it("are served as four samples of twenty cars, too few for an outline", async () => {
    sim = await startSimulator(["--recording", RECORDING, "--paused"]);
    const { fetchTrackPositions } = await clients(sim.url);
    const outcome = await fetchTrackPositions();
    if (outcome.kind !== "ok") throw new Error(`no positions: ${outcome.kind}`);
    expect(outcome.samples).toHaveLength(4);
    expect(outcome.samples.every((s) => s.cars.size === 20)).toBe(true);
    const builder = new OutlineBuilder();
    builder.add(outcome.samples);
    // Under a second of driving: the map keeps building, fitted to where the cars are.
    expect(builder.outline).toBeNull();
    const bounds = builder.bounds!;
    expect(bounds.maxX - bounds.minX).toBeGreaterThan(10_000);
  }, 60_000);
});
