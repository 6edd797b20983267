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

describe.skipIf(!simulatorBuilt())("the synthetic qualifying through the snapshot client", () => {
  // The first part starts a minute into the recording and runs 18 minutes; the second
  // starts 25 minutes after the first and runs 15.
  const Q1 = 60_000;
  const Q2 = Q1 + 25 * 60_000;

  it.each([
    // ten minutes into Q1: 8 minutes left, 16 of 22 go through
    [Q1 + 10 * 60_000, 1, 8 * 60_000, 16, 0],
    // five minutes into Q2: 10 minutes left, six cars out, 10 of 16 go through
    [Q2 + 5 * 60_000, 2, 10 * 60_000, 10, 6],
  ])(
    "at %i ms: part %i with %i ms left, %i go through, %i out",
    async (startMs, part, leftMs, through, out) => {
      sim = await startSimulator([
        "--synthetic",
        "qualifying",
        "--paused",
        "--start-ms",
        String(startMs),
      ]);
      const { fetchLiveOutcome } = await snapshotClient(sim.url);
      const outcome = await fetchLiveOutcome();
      if (outcome.kind !== "ok") throw new Error(`no snapshot: ${outcome.kind}`);
      const { state, clock } = outcome.result;
      expect(state.session.type).toBe("qualifying");
      expect(state.session.part).toEqual({ number: part, entries: [22, 16, 10] });
      // The session clock counts on the playback clock's time line.
      const sessionClock = state.session.clock!;
      expect(sessionClock.running).toBe(true);
      const left = sessionClock.remainingMs - (clock!.trackTime - sessionClock.atMs);
      expect(Math.abs(left - leftMs)).toBeLessThanOrEqual(1000);
      expect(state.liveDrivers.filter((d) => d.knockedOut)).toHaveLength(out);
      // Knocked-out cars come last, behind everyone still running.
      expect(state.liveDrivers.slice(22 - out).every((d) => d.knockedOut)).toBe(true);
      expect(state.session.part!.entries[part]).toBe(through);
      // Those with a time in the part have their gap to the fastest.
      const timed = state.liveDrivers.filter((d) => !d.knockedOut && d.position > 1);
      expect(timed.some((d) => /^\+\d+\.\d{3}$/.test(d.gapToFastest ?? ""))).toBe(true);
    },
    60_000,
  );
});
