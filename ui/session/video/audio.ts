/**
 * Which MultiViewer stream is heard, and the playback positions that keep the
 * others in step with it. Requests never throw; failures give empty lists or false.
 */
import { postGraphql } from "../../lib/mv/client";
import {
  AUDIO_PLAYERS_QUERY,
  SET_MUTED_MUTATION,
  SET_VOLUME_MUTATION,
  SYNC_MUTATION,
  SYNC_STATE_QUERY,
} from "../../lib/mv/operations";
import type { DriverInfo } from "../../lib/mv/snapshot";
import { playerRecords } from "./players";

export interface SyncSample {
  id: string;
  paused: boolean;
  muted: boolean;
  volume: number;
  /** Playback position in seconds. */
  currentTime: number;
}

export interface AudioEntry {
  id: string;
  title: string;
  driverNumber: number | null;
  muted: boolean;
  volume: number;
}

type Rec = Record<string, unknown>;

function rec(value: unknown): Rec {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Rec) : {};
}

function finite(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function nonEmpty(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

export async function fetchSyncState(signal?: AbortSignal): Promise<SyncSample[]> {
  const answer = await postGraphql(SYNC_STATE_QUERY, undefined, signal);
  const out: SyncSample[] = [];
  for (const p of playerRecords(answer.data)) {
    // A player without a state or a position cannot be compared with the others.
    if (p.state === null || p.state === undefined) continue;
    const state = rec(p.state);
    const position = finite(state.interpolatedCurrentTime);
    if (position === null) continue;
    out.push({
      id: String(p.id),
      paused: state.paused === true,
      muted: state.muted === true,
      volume: finite(state.volume) ?? 0,
      currentTime: position,
    });
  }
  return out;
}

export async function syncPlayer(id: string, signal?: AbortSignal): Promise<boolean> {
  return (await postGraphql(SYNC_MUTATION, { id }, signal)).ok;
}

export async function listAudioPlayers(signal?: AbortSignal): Promise<AudioEntry[]> {
  return audioEntries((await postGraphql(AUDIO_PLAYERS_QUERY, undefined, signal)).data);
}

/** The streams of an AudioPlayers answer's data, in MultiViewer's order. */
export function audioEntries(data: Rec | null): AudioEntry[] {
  return playerRecords(data).map((p) => {
    const id = String(p.id);
    const state = rec(p.state);
    return {
      id,
      title: nonEmpty(rec(p.streamData).title) ?? `#${id}`,
      driverNumber: finite(rec(p.driverData).driverNumber),
      muted: state.muted === true,
      volume: finite(state.volume) ?? 0,
    };
  });
}

/** The stream being heard: the loudest unmuted one, the first on a tie; null when none is. */
export function loudestAudible(entries: readonly AudioEntry[]): AudioEntry | null {
  let best: AudioEntry | null = null;
  for (const entry of entries) {
    if (entry.muted || !(entry.volume > 0)) continue;
    if (best === null || entry.volume > best.volume) best = entry;
  }
  return best;
}

// Audio changes are quick local calls in MultiViewer; they are never cancelled
// half-way, so that a stream is not left unmuted beside the chosen one.
async function setMuted(id: string, muted: boolean): Promise<boolean> {
  return (await postGraphql(SET_MUTED_MUTATION, { id, muted })).ok;
}

async function setVolume(id: string, volume: number): Promise<boolean> {
  return (await postGraphql(SET_VOLUME_MUTATION, { id, volume })).ok;
}

/** Makes `chosenId` the one stream heard (at full volume) and mutes every other listed id. */
export async function setAudioAnchor(chosenId: string, ids: readonly string[]): Promise<boolean> {
  const calls = ids.map(async (id) => {
    if (id !== chosenId) return setMuted(id, true);
    const [unmuted, loud] = await Promise.all([setMuted(id, false), setVolume(id, 100)]);
    return unmuted && loud;
  });
  return (await Promise.all(calls)).every(Boolean);
}

export async function muteAll(ids: readonly string[]): Promise<boolean> {
  return (await Promise.all(ids.map((id) => setMuted(id, true)))).every(Boolean);
}

/** How a stream reads in the header: a car by its code, a channel by a plain name. */
export function streamLabel(
  entry: Pick<AudioEntry, "title" | "driverNumber">,
  drivers: Readonly<Record<number, DriverInfo | undefined>>,
): string {
  if (entry.driverNumber !== null) {
    const code = drivers[entry.driverNumber]?.code;
    return code ? `${code} #${entry.driverNumber}` : `#${entry.driverNumber}`;
  }
  const title = entry.title.toUpperCase();
  if (title === "INTERNATIONAL" || title.includes("WORLD")) return "WORLD FEED";
  if (title.includes("PIT")) return "PIT LANE";
  if (title.includes("TRACKER")) return "DRIVER TRACKER";
  if (title.includes("DATA")) return "DATA CHANNEL";
  return entry.title;
}
