// @vitest-environment node
// The snapshot client against the MultiViewer simulator, with each schema a real
// MultiViewer may serve: the older field name or only the current one, and the
// clock's big integers as numbers or as base-10 text.
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { simulatorBuilt, startSimulator, type RunningSimulator } from "../../test/simulator";

// A real race's state at one moment (Imola 2024), replayed by the simulator.
const RECORDING = resolve(
  import.meta.dirname,
  "../../../../shared/fixtures/livetiming/2024-imola-race-state",
);
const haveRecording = existsSync(RECORDING);
if (!haveRecording) console.warn(`snapshot simulator tests skipped: ${RECORDING} is absent`);

let sim: RunningSimulator | null = null;
afterEach(async () => {
  await sim?.stop();
  sim = null;
  vi.unstubAllEnvs();
});

async function snapshotClient(url: string) {
  vi.stubEnv("VITE_MV_GRAPHQL_URL", url);
  vi.resetModules();
  return import("./snapshot");
}

describe.skipIf(!simulatorBuilt() || !haveRecording)("fetchSnapshot against the simulator", () => {
  it.each([
    ["full", false],
    ["full", true],
    ["current", false],
    ["current", true],
  ])(
    "schema %s, BigInt as text %s",
    async (schema, asText) => {
      sim = await startSimulator([
        "--recording",
        RECORDING,
        "--paused",
        "--schema",
        schema,
        ...(asText ? ["--bigint-as-text"] : []),
      ]);
      const { fetchSnapshot } = await snapshotClient(sim.url);
      const info = vi.spyOn(console, "info").mockImplementation(() => {});
      const first = await fetchSnapshot();
      expect(first?.state.session.type).toBe("race");
      expect(first?.state.liveDrivers.length).toBe(20);
      expect(first?.clock?.paused).toBe(true);
      expect(first?.clock?.trackTime).toBeGreaterThan(
        first?.clock?.liveTimingStartTime ?? Infinity,
      );
      expect(Number.isInteger(first?.clock?.trackTime)).toBe(true);
      // Only the current schema makes the client switch, once, and remember it.
      await fetchSnapshot();
      const switched = info.mock.calls.filter((c) => String(c[0]).includes("f1LiveTimingState"));
      expect(switched).toHaveLength(schema === "current" ? 1 : 0);
    },
    60_000,
  );
});
