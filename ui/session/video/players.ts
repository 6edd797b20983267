/**
 * MultiViewer's player windows as the dashboard drives them: list, open, close,
 * move and raise. Every call goes through the one GraphQL helper and answers a
 * failure value instead of throwing, so a missing or misbehaving MultiViewer never
 * breaks the page.
 */
import { postGraphql } from "../../lib/mv/client";
import {
  CREATE_PLAYER_MUTATION,
  DELETE_PLAYER_MUTATION,
  PLAYERS_QUERY,
  SET_ALWAYS_ON_TOP_MUTATION,
  SET_BOUNDS_MUTATION,
} from "../../lib/mv/operations";

export interface Rectangle {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface Player {
  id: string;
  type: string | null;
  streamTitle: string | null;
  driverNumber: number | null;
  contentId: string | null;
  bounds: Rectangle | null;
}

/** What MultiViewer is asked to open: a car's onboard or a named channel. */
export interface PlayerCreateInput {
  contentId: string;
  bounds: Rectangle;
  driverNumber?: number;
  streamTitle?: string;
}

type Rec = Record<string, unknown>;

function rec(value: unknown): Rec {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Rec) : {};
}

function text(value: unknown): string | null {
  if (typeof value === "string" && value !== "") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return null;
}

function finite(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

function rectangle(value: unknown): Rectangle | null {
  const r = rec(value);
  const [x, y, width, height] = [finite(r.x), finite(r.y), finite(r.width), finite(r.height)];
  return x === null || y === null || width === null || height === null
    ? null
    : { x, y, width, height };
}

/** The `players` member of an answer as a list of records (anything else: none). */
export function playerRecords(data: Rec | null): Rec[] {
  const list = data?.players;
  return Array.isArray(list) ? list.map(rec).filter((p) => text(p.id) !== null) : [];
}

export function toPlayer(p: Rec): Player {
  const stream = rec(p.streamData);
  return {
    id: text(p.id) ?? "",
    type: text(p.type),
    streamTitle: text(stream.title),
    driverNumber: finite(rec(p.driverData).driverNumber),
    contentId: text(stream.contentId),
    bounds: rectangle(p.bounds),
  };
}

export async function listPlayers(signal?: AbortSignal): Promise<Player[]> {
  const answer = await postGraphql(PLAYERS_QUERY, undefined, signal);
  return playerRecords(answer.data).map(toPlayer);
}

/** Opens a player; answers the new player's id, or null. */
export async function createPlayer(
  input: PlayerCreateInput,
  signal?: AbortSignal,
): Promise<string | null> {
  const answer = await postGraphql(CREATE_PLAYER_MUTATION, { input }, signal);
  return answer.ok ? text(answer.data?.playerCreate) : null;
}

export async function deletePlayer(id: string, signal?: AbortSignal): Promise<boolean> {
  const answer = await postGraphql(DELETE_PLAYER_MUTATION, { id }, signal);
  return answer.ok && answer.data?.playerDelete === true;
}

export async function setPlayerBounds(
  id: string,
  bounds: Rectangle,
  signal?: AbortSignal,
): Promise<boolean> {
  return (await postGraphql(SET_BOUNDS_MUTATION, { id, bounds }, signal)).ok;
}

async function setAlwaysOnTop(id: string, alwaysOnTop: boolean, signal?: AbortSignal) {
  return (await postGraphql(SET_ALWAYS_ON_TOP_MUTATION, { id, alwaysOnTop }, signal)).ok;
}

export const RAISE_PAUSE_MS = 60;

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * MultiViewer answers a new player's id before its window exists (a few hundred
 * milliseconds later), and calls on it fail until then. Calls on a just-created
 * player are therefore tried again for a while.
 */
export const NEW_PLAYER_RETRY_MS = 150;
export const NEW_PLAYER_ATTEMPTS = 8;

export async function untilAccepted(
  call: () => Promise<boolean>,
  signal?: AbortSignal,
): Promise<boolean> {
  for (let attempt = 1; ; attempt++) {
    if (await call()) return true;
    if (attempt >= NEW_PLAYER_ATTEMPTS || signal?.aborted) return false;
    await sleep(NEW_PLAYER_RETRY_MS);
  }
}

/**
 * Brings a window to the front without leaving it always on top: on, a short
 * pause for the window system to restack, then off again.
 */
export async function raisePlayer(id: string, signal?: AbortSignal): Promise<boolean> {
  if (!(await setAlwaysOnTop(id, true, signal))) return false;
  await sleep(RAISE_PAUSE_MS);
  return setAlwaysOnTop(id, false, signal);
}

/** The session's video that new players are opened for: the first content id in list order. */
export function firstContentId(players: readonly Player[]): string | null {
  return players.find((p) => p.contentId !== null)?.contentId ?? null;
}
