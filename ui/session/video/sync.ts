/**
 * Keeping MultiViewer's players in step with the one heard: one check of the loop,
 * the diagnostics it leaves, and what the Sync pill shows. Pure logic apart from
 * the requests a check sends through its substitutable calls.
 */
import type { FlagState, LiveSession } from "../../lib/mv/snapshot";
import { fetchSyncState, syncPlayer, type SyncSample } from "./audio";

export interface Drift {
  id: string;
  /** The anchor's position minus the player's: positive when the player is behind. */
  driftMs: number;
}

export interface SyncResult {
  anchor: SyncSample | null;
  syncedIds: string[];
  drifts: Drift[];
  /** How many players the state query returned (0 when the check was held). */
  sampled: number;
}

export interface SyncCheckOptions {
  driftThresholdMs: number;
  paused: boolean;
  incumbentAnchorId: string | null;
  fetchPlayers?: (signal?: AbortSignal) => Promise<SyncSample[]>;
  sync?: (id: string, signal?: AbortSignal) => Promise<boolean>;
}

/**
 * The player the others follow: unmuted, audible and playing, the loudest one,
 * with the previous anchor kept on a tie so the anchor does not flip back and forth.
 */
export function chooseSyncAnchor(
  samples: readonly SyncSample[],
  incumbentId: string | null,
): SyncSample | null {
  const candidates = samples.filter((s) => !s.muted && s.volume > 0 && !s.paused);
  if (candidates.length === 0) return null;
  let loudest = candidates[0]!;
  for (const c of candidates) if (c.volume > loudest.volume) loudest = c;
  const incumbent = candidates.find((c) => c.id === incumbentId);
  if (incumbent && incumbent.volume >= loudest.volume) return incumbent;
  return loudest;
}

const EMPTY: SyncResult = Object.freeze({ anchor: null, syncedIds: [], drifts: [], sampled: 0 });

export async function runSyncCheck(
  options: SyncCheckOptions,
  signal?: AbortSignal,
): Promise<SyncResult> {
  if (options.paused) return EMPTY;
  const fetchPlayers = options.fetchPlayers ?? fetchSyncState;
  const sync = options.sync ?? syncPlayer;
  const samples = await fetchPlayers(signal);
  const anchor = chooseSyncAnchor(samples, options.incumbentAnchorId);
  if (!anchor) return { ...EMPTY, sampled: samples.length };
  const drifts = samples
    .filter((s) => s.id !== anchor.id)
    .map((s) => ({ id: s.id, driftMs: Math.round((anchor.currentTime - s.currentTime) * 1000) }));
  const behind = drifts.filter((d) => Math.abs(d.driftMs) > options.driftThresholdMs);
  if (behind.length === 0) return { anchor, syncedIds: [], drifts, sampled: samples.length };
  const results = await Promise.all(behind.map((d) => sync(d.id, signal)));
  const syncedIds = behind.filter((_, i) => results[i]).map((d) => d.id);
  return { anchor, syncedIds, drifts, sampled: samples.length };
}

/** The loop holds while a flag neutralises or stops a live session. */
const HOLD_FLAGS: readonly FlagState[] = ["yellow", "red", "safety_car", "virtual_safety_car"];

export function flagHold(session: Pick<LiveSession, "status" | "flagState">): boolean {
  return session.status === "live" && HOLD_FLAGS.includes(session.flagState);
}

// ---------------------------------------------------------------------------
// Diagnostics: changes of state, not every check.

export const SPIKE_MS = 1500;
export const SPIKE_REPEAT_MS = 30_000;

export interface SyncLogState {
  hadAnchor: boolean;
  spiking: boolean;
  lastSpikeLogAt: number;
}

export const INITIAL_SYNC_LOG: SyncLogState = Object.freeze({
  hadAnchor: true,
  spiking: false,
  lastSpikeLogAt: 0,
});

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

/** The entries one (not held) check adds to the diagnostics ring, and the state after it. */
export function syncLogEntries(
  prev: SyncLogState,
  result: SyncResult,
  thresholdMs: number,
  now: number,
): { state: SyncLogState; entries: string[] } {
  const entries: string[] = [];
  const state = { ...prev };
  const hasAnchor = result.anchor !== null;
  if (hasAnchor !== prev.hadAnchor) {
    entries.push(
      hasAnchor
        ? `audio anchor set: ${result.anchor!.id}`
        : `no audio anchor — ${plural(result.sampled, "player")} present, none unmuted+playing`,
    );
    state.hadAnchor = hasAnchor;
  }
  if (!hasAnchor) return { state, entries };
  const max = result.drifts.reduce((m, d) => Math.max(m, Math.abs(d.driftMs)), 0);
  const spike = max >= SPIKE_MS;
  if (spike && !prev.spiking) {
    entries.push(
      `drift spike: max ${max}ms, threshold ${thresholdMs}ms, anchor ${result.anchor!.id}, ${result.syncedIds.length} synced of ${result.drifts.length}`,
    );
    state.lastSpikeLogAt = now;
  } else if (spike && now - prev.lastSpikeLogAt >= SPIKE_REPEAT_MS) {
    entries.push(`drift still spiking: max ${max}ms, ${result.syncedIds.length} synced this tick`);
    state.lastSpikeLogAt = now;
  } else if (!spike && prev.spiking) {
    entries.push(`drift recovered: max now ${max}ms`);
  }
  state.spiking = spike;
  return { state, entries };
}

// ---------------------------------------------------------------------------
// What the pill shows: newly opened players are ignored while they load.

export const LOADING_GRACE_MS = 10_000;
export const LOADING_DRIFT_MS = 5000;

export interface DisplayedDrift {
  /** The largest settled drift, or null when none has settled. */
  maxMs: number | null;
  loading: number;
}

/** Remembers when each player first appeared among the drifts. */
export function displayedDrift(
  firstSeen: Map<string, number>,
  drifts: readonly Drift[],
  now: number,
): DisplayedDrift {
  const present = new Set(drifts.map((d) => d.id));
  for (const id of [...firstSeen.keys()]) if (!present.has(id)) firstSeen.delete(id);
  for (const d of drifts) if (!firstSeen.has(d.id)) firstSeen.set(d.id, now);
  if (drifts.length === 0) return { maxMs: null, loading: 0 };
  const settled = drifts.filter(
    (d) =>
      now - (firstSeen.get(d.id) ?? now) >= LOADING_GRACE_MS ||
      Math.abs(d.driftMs) <= LOADING_DRIFT_MS,
  );
  if (settled.length === 0) return { maxMs: null, loading: drifts.length };
  return {
    maxMs: Math.max(...settled.map((d) => Math.abs(d.driftMs))),
    loading: drifts.length - settled.length,
  };
}

export type PillTone = "grey" | "amber" | "green" | "lime";

export interface SyncPill {
  label: string;
  tooltip: string;
  tone: PillTone;
  pulsing: boolean;
}

export const NEAR_MS = 150;
export const FAR_MS = 300;

function streams(n: number): string {
  return n === 1 ? "stream" : "streams";
}

/** The Sync pill, from the loop's state and its last result. */
export function syncPill(input: {
  enabled: boolean;
  held: boolean;
  result: SyncResult | null;
  shown: DisplayedDrift;
}): SyncPill {
  const { enabled, held, result, shown } = input;
  const last = `\nClick to ${enabled ? "disable" : "enable"} auto-sync.`;
  const pill = (label: string, text: string, tone: PillTone, pulsing = false): SyncPill => ({
    label,
    tooltip: text + last,
    tone,
    pulsing,
  });
  if (!enabled) return pill("OFF", "Auto-sync disabled — turn audio anchor on in Settings", "grey");
  if (held)
    return pill("HELD", "Sync paused while a flag is out (VSC, SC, yellow, or red).", "amber");
  if (!result?.anchor) {
    return pill("—", "No audio anchor — unmute one MV stream so others can sync to it", "grey");
  }
  const note =
    shown.loading > 0 ? ` · ignoring ${shown.loading} buffering ${streams(shown.loading)}` : "";
  if (shown.maxMs === null && shown.loading > 0) {
    const text = `Waiting for ${shown.loading} newly-opened MV ${streams(shown.loading)} to load`;
    return pill("LOAD", text, "green", true);
  }
  const max = shown.maxMs ?? 0;
  if (max < NEAR_MS) {
    return pill("OK", `All feeds within 150ms of anchor (max ${max}ms)${note}`, "green");
  }
  if (max < FAR_MS) {
    return pill("NEAR", `Drift ${max}ms — within sync window, no correction needed${note}`, "lime");
  }
  const synced = result.syncedIds.length;
  const text =
    `Drift ${max}ms — playerSync firing on ${synced} ${synced === 1 ? "feed" : "feeds"}${note}` +
    "\n\nLogged to diagnostic buffer. Click the MV connection pill → Copy diagnostic log to share when reporting an issue.";
  return pill(`${max}ms`, text, "amber", true);
}
