/**
 * The cars' places on the ground from MultiViewer's `Position` topic: batches of
 * samples, each a moment with every car's X and Y in the feed's own units (about a
 * tenth of a metre) and whether it is on the track. MultiViewer keeps the newest
 * batch; a feed that still carries it compressed sends base64 of raw DEFLATE text.
 */
import { postGraphql } from "./client";
import { TRACK_POSITION_CURRENT_QUERY, TRACK_POSITION_QUERY } from "./operations";
import { usesCurrentFieldName } from "./snapshot";

export interface CarPlace {
  x: number;
  y: number;
  /** False for a car the feed reports off the track (in its garage, stopped). */
  onTrack: boolean;
}

export interface PositionSample {
  /** The sample's moment, in ms since the epoch. */
  at: number;
  cars: ReadonlyMap<number, CarPlace>;
}

/** Most samples kept from one answer: the feed sends a handful per second. */
export const MAX_SAMPLES_PER_ANSWER = 40;
/** Longest compressed text decoded: a batch is a few kilobytes. */
const MAX_COMPRESSED_CHARS = 2_000_000;

type Rec = Record<string, unknown>;

function isRecord(x: unknown): x is Rec {
  return typeof x === "object" && x !== null && !Array.isArray(x);
}

function coordinate(x: unknown): number | undefined {
  const n = typeof x === "number" ? x : typeof x === "string" && x.trim() !== "" ? Number(x) : NaN;
  return Number.isFinite(n) ? n : undefined;
}

function carsOf(entries: unknown): Map<number, CarPlace> {
  const cars = new Map<number, CarPlace>();
  if (!isRecord(entries)) return cars;
  for (const [key, value] of Object.entries(entries)) {
    const number = Number(key);
    if (!Number.isInteger(number) || number <= 0 || !isRecord(value)) continue;
    const x = coordinate(value.X);
    const y = coordinate(value.Y);
    if (x === undefined || y === undefined) continue;
    const status = typeof value.Status === "string" ? value.Status : "OnTrack";
    cars.set(number, { x, y, onTrack: status !== "OffTrack" });
  }
  return cars;
}

/**
 * The samples of a plain `Position` topic, oldest first; null when it holds none
 * (absent, or not the topic's shape).
 */
export function mapPositionTopic(topic: unknown): PositionSample[] | null {
  if (!isRecord(topic) || !Array.isArray(topic.Position)) return null;
  const samples: PositionSample[] = [];
  for (const element of topic.Position.slice(-MAX_SAMPLES_PER_ANSWER)) {
    if (!isRecord(element)) continue;
    const at = typeof element.Timestamp === "string" ? Date.parse(element.Timestamp) : NaN;
    if (!Number.isFinite(at)) continue;
    samples.push({ at, cars: carsOf(element.Entries) });
  }
  samples.sort((a, b) => a.at - b.at);
  return samples;
}

/** Inflates base64 text of raw DEFLATE data, as the feed compresses its busiest topics. */
export async function inflateBase64(text: string): Promise<string> {
  const bytes = Uint8Array.from(atob(text.trim()), (c) => c.charCodeAt(0));
  const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("deflate-raw"));
  return new Response(stream).text();
}

/**
 * The samples of the topic as MultiViewer hands it over, plain or compressed; null
 * when there are none or the compressed text cannot be read.
 */
export async function decodePositionTopic(topic: unknown): Promise<PositionSample[] | null> {
  if (typeof topic !== "string") return mapPositionTopic(topic);
  if (topic.length > MAX_COMPRESSED_CHARS) return null;
  try {
    return mapPositionTopic(JSON.parse(await inflateBase64(topic)));
  } catch {
    return null;
  }
}

/**
 * One answer to the car-position query: the samples, "none" when MultiViewer answered
 * without any (no session, a feed without positions), "failed" when it did not answer.
 */
export type PositionOutcome =
  { kind: "ok"; samples: PositionSample[] } | { kind: "none" } | { kind: "failed" };

/** Asks MultiViewer for the newest car positions. Never throws. */
export async function fetchTrackPositions(signal?: AbortSignal): Promise<PositionOutcome> {
  const current = usesCurrentFieldName();
  const answer = await postGraphql(
    current ? TRACK_POSITION_CURRENT_QUERY : TRACK_POSITION_QUERY,
    undefined,
    signal,
  );
  if (answer.data === null) return { kind: "failed" };
  const topics = answer.data[current ? "f1LiveTimingState" : "liveTimingState"];
  const samples = isRecord(topics) ? await decodePositionTopic(topics.Position) : null;
  return samples === null || samples.length === 0 ? { kind: "none" } : { kind: "ok", samples };
}
