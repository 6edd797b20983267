/**
 * Test-only access to the real live-timing recordings kept beside the repository
 * (../shared/fixtures). They never ship with the project, so every suite that uses
 * them must skip visibly when the folder is absent.
 *
 * The merge below follows the live-timing patch rules: a topic's first line is its
 * full state, later lines are deep merges; a record patch on an array addresses
 * elements by index; "_deleted" names members to remove; "_kf" marks a keyframe and
 * is not data.
 */
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { basename, resolve } from "node:path";
import { inflateRawSync } from "node:zlib";

export const REPO_ROOT = resolve(import.meta.dirname, "..", "..");
export const FIXTURES_DIR = resolve(REPO_ROOT, "..", "shared", "fixtures");
export const HAVE_FIXTURES = existsSync(FIXTURES_DIR);

/** A suite title that says why the suite is skipped when the recordings are missing. */
export function fixtureSuiteName(name: string): string {
  return HAVE_FIXTURES ? name : `${name} (skipped: real recordings not found at ${FIXTURES_DIR})`;
}

export function fixturePath(...parts: string[]): string {
  return resolve(FIXTURES_DIR, ...parts);
}

type Rec = Record<string, unknown>;

function isRecord(x: unknown): x is Rec {
  return typeof x === "object" && x !== null && !Array.isArray(x);
}

/** Applies one live-timing patch to a topic state, without changing either. */
export function applyPatch(base: unknown, patch: unknown): unknown {
  if (!isRecord(patch)) return patch;
  if (Array.isArray(base)) {
    const out: unknown[] = base.slice();
    for (const [key, value] of Object.entries(patch)) {
      const index = Number(key);
      if (Number.isInteger(index) && index >= 0) out[index] = applyPatch(out[index], value);
    }
    return out;
  }
  const out: Rec = isRecord(base) ? { ...base } : {};
  const deleted = patch._deleted;
  if (Array.isArray(deleted)) for (const name of deleted) delete out[String(name)];
  for (const [key, value] of Object.entries(patch)) {
    if (key === "_kf" || key === "_deleted") continue;
    out[key] = applyPatch(out[key], value);
  }
  return out;
}

export interface StreamLine {
  /** Milliseconds from the start of the recording. */
  offsetMs: number;
  value: unknown;
}

/** The lines of an archive `.jsonStream` file (byte-order mark, CRLF, offset prefix). */
export function readJsonStream(file: string): StreamLine[] {
  const text = readFileSync(file, "utf8").replace(/^\uFEFF/, "");
  return text
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .map((line) => {
      const match = /^(\d\d):(\d\d):(\d\d)\.(\d\d\d)/.exec(line);
      if (!match) throw new Error(`no offset at the start of a line of ${file}`);
      const [h, m, s, ms] = match.slice(1).map(Number) as [number, number, number, number];
      return {
        offsetMs: ((h * 60 + m) * 60 + s) * 1000 + ms,
        value: JSON.parse(line.slice(12)) as unknown,
      };
    });
}

/** Every topic of an archive folder, merged up to (and including) `untilMs`. */
export function mergeArchiveFolder(folder: string, untilMs = Infinity): Rec {
  const topics: Rec = {};
  for (const name of readdirSync(folder).sort()) {
    if (!name.endsWith(".jsonStream")) continue;
    let state: unknown = undefined;
    for (const line of readJsonStream(resolve(folder, name))) {
      if (line.offsetMs > untilMs) break;
      state = applyPatch(state, line.value);
    }
    if (state !== undefined) topics[basename(name, ".jsonStream")] = state;
  }
  return topics;
}

/** A compressed topic: base64 of raw DEFLATE (no zlib header) of the topic's JSON. */
export function inflateTopic(base64: string): unknown {
  return JSON.parse(inflateRawSync(Buffer.from(base64, "base64")).toString("utf8")) as unknown;
}

/** A SignalR Subscribe result: topic name → state, with ".z" topics inflated. */
export function readSubscribeState(file: string): Rec {
  const raw: unknown = JSON.parse(readFileSync(file, "utf8").replace(/^\uFEFF/, ""));
  if (!isRecord(raw)) throw new Error(`${file} holds no object`);
  const topics: Rec = {};
  for (const [name, value] of Object.entries(raw)) {
    if (name.endsWith(".z") && typeof value === "string") {
      topics[name.slice(0, -2)] = applyPatch(undefined, inflateTopic(value));
    } else {
      topics[name] = applyPatch(undefined, value);
    }
  }
  return topics;
}

/** The eleven topics a snapshot asks MultiViewer for, as MultiViewer would answer them. */
export const SNAPSHOT_TOPICS = [
  "SessionInfo",
  "SessionStatus",
  "DriverList",
  "TimingData",
  "TimingAppData",
  "RaceControlMessages",
  "WeatherData",
  "LapCount",
  "TrackStatus",
  "CarData",
  "LapSeries",
] as const;

export function snapshotTopics(merged: Rec): Rec {
  const out: Rec = {};
  for (const name of SNAPSHOT_TOPICS) out[name] = merged[name] ?? null;
  return out;
}

/**
 * A Subscribe capture followed by its SignalR feed lines
 * (`{"M":"feed","A":[topic, data, utc]}`), merged to the end of the feed.
 */
export function mergeSubscribeAndFeed(subscribeFile: string, feedFile: string): Rec {
  const topics = readSubscribeState(subscribeFile);
  const text = readFileSync(feedFile, "utf8").replace(/^\uFEFF/, "");
  for (const line of text.split(/\r?\n/)) {
    if (line.trim() === "") continue;
    const message: unknown = JSON.parse(line);
    if (!isRecord(message) || message.M !== "feed" || !Array.isArray(message.A)) continue;
    const [name, data] = message.A as [unknown, unknown];
    if (typeof name !== "string") continue;
    const compressed = name.endsWith(".z") && typeof data === "string";
    const topic = compressed ? name.slice(0, -2) : name;
    topics[topic] = applyPatch(topics[topic], compressed ? inflateTopic(data) : data);
  }
  return topics;
}
