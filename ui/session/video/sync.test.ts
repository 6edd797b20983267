import { describe, expect, it, vi } from "vitest";
import type { SyncSample } from "./audio";
import {
  chooseSyncAnchor,
  displayedDrift,
  flagHold,
  INITIAL_SYNC_LOG,
  runSyncCheck,
  syncLogEntries,
  syncPill,
  type SyncResult,
} from "./sync";

const sample = (id: string, currentTime: number, fields: Partial<SyncSample> = {}): SyncSample => ({
  id,
  paused: false,
  muted: true,
  volume: 100,
  currentTime,
  ...fields,
});
const heard = (id: string, currentTime: number, volume = 100) =>
  sample(id, currentTime, { muted: false, volume });

describe("chooseSyncAnchor", () => {
  it.each<[string, SyncSample[], string | null, string | null]>([
    ["none audible", [sample("1", 0)], null, null],
    ["volume 0 is not heard", [heard("1", 0, 0)], null, null],
    ["a paused player cannot lead", [sample("1", 0, { muted: false, paused: true })], null, null],
    ["the loudest", [heard("1", 0, 50), heard("2", 0, 80)], null, "2"],
    ["the first on a tie", [heard("1", 0), heard("2", 0)], null, "1"],
    ["the incumbent on a tie, even listed later", [heard("2", 0), heard("1", 0)], "1", "1"],
    ["a louder player takes over", [heard("1", 0, 60), heard("3", 0, 90)], "1", "3"],
    ["an incumbent no longer heard gives way", [sample("1", 0), heard("2", 0)], "1", "2"],
  ])("%s", (_name, samples, incumbent, id) => {
    expect(chooseSyncAnchor(samples, incumbent)?.id ?? null).toBe(id);
  });
});

describe("runSyncCheck", () => {
  const check = (samples: SyncSample[], fields: { paused?: boolean; failing?: string[] } = {}) => {
    const sync = vi.fn((id: string) => Promise.resolve(!fields.failing?.includes(id)));
    const fetchPlayers = vi.fn(() => Promise.resolve(samples));
    const run = runSyncCheck({
      driftThresholdMs: 300,
      paused: fields.paused ?? false,
      incumbentAnchorId: null,
      fetchPlayers,
      sync,
    });
    return { run, sync, fetchPlayers };
  };

  it("resynchronises beyond the threshold only, ahead or behind, muted and paused ones too", async () => {
    const { run, sync } = check([
      heard("a", 100),
      sample("b", 99.7),
      sample("c", 99.699),
      sample("d", 100.301, { paused: true }),
      sample("e", 100),
    ]);
    const result = await run;
    expect(result.anchor?.id).toBe("a");
    expect(result.drifts).toEqual([
      { id: "b", driftMs: 300 },
      { id: "c", driftMs: 301 },
      { id: "d", driftMs: -301 },
      { id: "e", driftMs: 0 },
    ]);
    expect(sync.mock.calls.map((c) => c[0])).toEqual(["c", "d"]);
    expect(result.syncedIds).toEqual(["c", "d"]);
  });

  it("lists only the resynchronisations that succeeded", async () => {
    const { run } = check([heard("a", 10), sample("b", 5), sample("c", 15)], { failing: ["b"] });
    expect((await run).syncedIds).toEqual(["c"]);
  });

  it("asks nothing while held, and nothing is synced without an anchor", async () => {
    const held = check([heard("a", 10), sample("b", 5)], { paused: true });
    expect(await held.run).toEqual({ anchor: null, syncedIds: [], drifts: [], sampled: 0 });
    expect(held.fetchPlayers).not.toHaveBeenCalled();
    const silent = check([sample("a", 10), sample("b", 5)]);
    expect(await silent.run).toEqual({ anchor: null, syncedIds: [], drifts: [], sampled: 2 });
    expect(silent.sync).not.toHaveBeenCalled();
  });
});

describe("flagHold", () => {
  it.each<[string, string, boolean]>([
    ["live", "safety_car", true],
    ["live", "virtual_safety_car", true],
    ["live", "yellow", true],
    ["live", "red", true],
    ["live", "green", false],
    ["live", "chequered", false],
    ["finished", "safety_car", false],
  ])("%s with %s", (status, flagState, held) => {
    expect(flagHold({ status, flagState } as Parameters<typeof flagHold>[0])).toBe(held);
  });
});

const result = (drifts: number[], synced = 0, anchor = true): SyncResult => ({
  anchor: anchor ? heard("A", 0) : null,
  syncedIds: Array.from({ length: synced }, (_, i) => String(i)),
  drifts: drifts.map((driftMs, i) => ({ id: String(i), driftMs })),
  sampled: drifts.length + (anchor ? 1 : 0),
});

describe("syncLogEntries", () => {
  it("logs a two-minute spike once, then about every 30 s, then its recovery", () => {
    let state = INITIAL_SYNC_LOG;
    const log: [number, string][] = [];
    for (let t = 0; t <= 150_000; t += 3000) {
      const spiking = t >= 3000 && t < 123_000;
      const step = syncLogEntries(
        state,
        result(spiking ? [1800, 200] : [120], spiking ? 1 : 0),
        300,
        t,
      );
      state = step.state;
      for (const entry of step.entries) log.push([t, entry]);
    }
    expect(log).toEqual([
      [3000, "drift spike: max 1800ms, threshold 300ms, anchor A, 1 synced of 2"],
      [33_000, "drift still spiking: max 1800ms, 1 synced this tick"],
      [63_000, "drift still spiking: max 1800ms, 1 synced this tick"],
      [93_000, "drift still spiking: max 1800ms, 1 synced this tick"],
      [123_000, "drift recovered: max now 120ms"],
    ]);
  });

  it("logs losing and regaining the anchor on the change only", () => {
    const lost = syncLogEntries(INITIAL_SYNC_LOG, { ...result([], 0, false), sampled: 1 }, 300, 0);
    expect(lost.entries).toEqual(["no audio anchor — 1 player present, none unmuted+playing"]);
    const still = syncLogEntries(lost.state, { ...result([], 0, false), sampled: 3 }, 300, 1);
    expect(still.entries).toEqual([]);
    const back = syncLogEntries(still.state, result([10]), 300, 2);
    expect(back.entries).toEqual(["audio anchor set: A"]);
    const none = syncLogEntries(INITIAL_SYNC_LOG, { ...result([], 0, false), sampled: 0 }, 300, 0);
    expect(none.entries).toEqual(["no audio anchor — 0 players present, none unmuted+playing"]);
  });

  it("treats exactly 1500 ms as a spike", () => {
    expect(syncLogEntries(INITIAL_SYNC_LOG, result([-1500]), 300, 0).entries[0]).toMatch(
      /^drift spike/,
    );
    expect(syncLogEntries(INITIAL_SYNC_LOG, result([1499]), 300, 0).entries).toEqual([]);
  });
});

describe("displayedDrift", () => {
  it("ignores a far-off newcomer for ten seconds, counts a near one at once", () => {
    const seen = new Map<string, number>();
    const drifts = (a: number) => [{ id: "new", driftMs: a }];
    expect(displayedDrift(seen, drifts(8000), 0)).toEqual({ maxMs: null, loading: 1 });
    expect(displayedDrift(seen, drifts(8000), 9999)).toEqual({ maxMs: null, loading: 1 });
    expect(displayedDrift(seen, drifts(8000), 10_000)).toEqual({ maxMs: 8000, loading: 0 });
    const other = new Map<string, number>();
    expect(displayedDrift(other, [{ id: "x", driftMs: -4000 }], 0)).toEqual({
      maxMs: 4000,
      loading: 0,
    });
  });

  it("forgets players that left, so a return counts as new", () => {
    const seen = new Map<string, number>();
    displayedDrift(seen, [{ id: "p", driftMs: 9000 }], 0);
    displayedDrift(seen, [], 5000);
    expect(displayedDrift(seen, [{ id: "p", driftMs: 9000 }], 12_000)).toEqual({
      maxMs: null,
      loading: 1,
    });
    expect(displayedDrift(seen, [], 0)).toEqual({ maxMs: null, loading: 0 });
  });

  it("shows settled players while others still load", () => {
    const seen = new Map<string, number>();
    const shown = displayedDrift(
      seen,
      [
        { id: "a", driftMs: 120 },
        { id: "b", driftMs: 7000 },
      ],
      0,
    );
    expect(shown).toEqual({ maxMs: 120, loading: 1 });
  });
});

describe("syncPill", () => {
  const on = { enabled: true, held: false };
  const shown = (maxMs: number | null, loading = 0) => ({ maxMs, loading });
  it.each<[string, Parameters<typeof syncPill>[0], string, string, string]>([
    [
      "off",
      { ...on, enabled: false, result: null, shown: shown(null) },
      "OFF",
      "grey",
      "Auto-sync disabled — turn audio anchor on in Settings\nClick to enable auto-sync.",
    ],
    [
      "held",
      { ...on, held: true, result: null, shown: shown(null) },
      "HELD",
      "amber",
      "Sync paused while a flag is out (VSC, SC, yellow, or red).\nClick to disable auto-sync.",
    ],
    [
      "no result",
      { ...on, result: null, shown: shown(null) },
      "—",
      "grey",
      "No audio anchor — unmute one MV stream so others can sync to it\nClick to disable auto-sync.",
    ],
    [
      "loading only",
      { ...on, result: result([8000]), shown: shown(null, 1) },
      "LOAD",
      "green",
      "Waiting for 1 newly-opened MV stream to load\nClick to disable auto-sync.",
    ],
    [
      "a lone anchor",
      { ...on, result: result([]), shown: shown(null) },
      "OK",
      "green",
      "All feeds within 150ms of anchor (max 0ms)\nClick to disable auto-sync.",
    ],
    [
      "149",
      { ...on, result: result([149]), shown: shown(149) },
      "OK",
      "green",
      "All feeds within 150ms of anchor (max 149ms)\nClick to disable auto-sync.",
    ],
    [
      "150 with two loading",
      { ...on, result: result([150]), shown: shown(150, 2) },
      "NEAR",
      "lime",
      "Drift 150ms — within sync window, no correction needed · ignoring 2 buffering streams\nClick to disable auto-sync.",
    ],
    [
      "300, nothing synced",
      { ...on, result: result([300]), shown: shown(300) },
      "300ms",
      "amber",
      "Drift 300ms — playerSync firing on 0 feeds\n\nLogged to diagnostic buffer. Click the MV connection pill → Copy diagnostic log to share when reporting an issue.\nClick to disable auto-sync.",
    ],
    [
      "900, one synced",
      { ...on, result: result([900], 1), shown: shown(900, 1) },
      "900ms",
      "amber",
      "Drift 900ms — playerSync firing on 1 feed · ignoring 1 buffering stream\n\nLogged to diagnostic buffer. Click the MV connection pill → Copy diagnostic log to share when reporting an issue.\nClick to disable auto-sync.",
    ],
  ])("%s", (_name, input, label, tone, tooltip) => {
    expect(syncPill(input)).toMatchObject({ label, tone, tooltip });
  });

  it("pulses while loading and while drifting", () => {
    expect(syncPill({ ...on, result: result([8000]), shown: shown(null, 1) }).pulsing).toBe(true);
    expect(syncPill({ ...on, result: result([400]), shown: shown(400) }).pulsing).toBe(true);
    expect(syncPill({ ...on, result: result([100]), shown: shown(100) }).pulsing).toBe(false);
  });
});
