import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { basename, join } from 'node:path';
import { decodeTopic, isObject, parseJson, type Json, type JsonObject } from './merge.js';
import { sortMessages, type FeedMessage, type Session } from './session.js';

const ARCHIVE_SUFFIX = '.jsonStream';
const OFFSET_PREFIX = /^(\d{2}):(\d{2}):(\d{2})\.(\d{3})/;

function readText(path: string): string {
  // Recordings start with a byte-order mark and may use CRLF line ends.
  return readFileSync(path, 'utf8').replace(/^\uFEFF/, '');
}

function lines(text: string): string[] {
  return text.split(/\r?\n/);
}

/** Parses an `HH:MM:SS.mmm` offset into milliseconds. */
export function parseOffset(prefix: string): number | null {
  const match = OFFSET_PREFIX.exec(prefix);
  if (!match) return null;
  const [, h, m, s, ms] = match;
  return ((Number(h) * 60 + Number(m)) * 60 + Number(s)) * 1000 + Number(ms);
}

/**
 * Parses the feed's timestamps: ISO text, with or without a zone (the feed
 * means UTC either way) and with up to seven fractional digits.
 */
export function parseUtc(text: string): number | null {
  const match = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d+))?(Z|[+-]\d{2}:\d{2})?$/.exec(
    text,
  );
  if (!match) return null;
  const fraction = (match[2] ?? '').padEnd(3, '0').slice(0, 3);
  const value = Date.parse(`${match[1]}.${fraction}${match[3] ?? 'Z'}`);
  return Number.isFinite(value) ? value : null;
}

/** Parses a signed `HH:MM:SS` offset into milliseconds. */
function parseGmtOffset(text: string): number | null {
  const match = /^(-)?(\d{2}):(\d{2})(?::(\d{2}))?$/.exec(text);
  if (!match) return null;
  const ms = ((Number(match[2]) * 60 + Number(match[3])) * 60 + Number(match[4] ?? 0)) * 1000;
  return match[1] ? -ms : ms;
}

/** Reads one `.jsonStream` topic file of an archive folder. */
export function readArchiveTopic(path: string): FeedMessage[] {
  const fileTopic = basename(path).slice(0, -ARCHIVE_SUFFIX.length);
  const out: FeedMessage[] = [];
  lines(readText(path)).forEach((line, index) => {
    if (line.trim() === '') return;
    const offsetMs = parseOffset(line);
    if (offsetMs === null) {
      throw new Error(`${path}:${index + 1}: line does not start with an HH:MM:SS.mmm offset`);
    }
    let data: Json;
    try {
      data = parseJson(line.slice(12));
    } catch (error) {
      throw new Error(`${path}:${index + 1}: ${(error as Error).message}`, { cause: error });
    }
    const decoded = decodeTopic(fileTopic, data);
    out.push({ offsetMs, topic: decoded.topic, data: decoded.data });
  });
  return out;
}

/** Turns a Subscribe answer (the state at connect) into messages at offset 0. */
export function subscribeMessages(text: string, path: string): FeedMessage[] {
  let parsed: Json;
  try {
    parsed = parseJson(text);
  } catch (error) {
    throw new Error(`${path}: not a JSON object: ${(error as Error).message}`, {
      cause: error,
    });
  }
  // A raw SignalR answer wraps the state in its result member.
  const state = isObject(parsed) && isObject(parsed.R) ? parsed.R : parsed;
  if (!isObject(state)) throw new Error(`${path}: the Subscribe state must be a JSON object`);
  return Object.entries(state).map(([topic, data]) => ({
    offsetMs: 0,
    ...decodeTopic(topic, data),
  }));
}

interface RawFeedLine {
  topic: string;
  data: Json;
  utc: number;
}

function feedEntries(message: JsonObject): JsonObject[] {
  // Hub frames either carry one invocation or a list of them under M.
  return Array.isArray(message.M) ? message.M.filter(isObject) : [message];
}

/** Reads SignalR feed lines: `{"H":"Streaming","M":"feed","A":[topic,data,utc]}`. */
export function readFeedLines(text: string, path: string): RawFeedLine[] {
  const out: RawFeedLine[] = [];
  lines(text).forEach((line, index) => {
    if (line.trim() === '') return;
    let parsed: Json;
    try {
      parsed = parseJson(line);
    } catch (error) {
      throw new Error(`${path}:${index + 1}: ${(error as Error).message}`, { cause: error });
    }
    if (!isObject(parsed)) return;
    for (const entry of feedEntries(parsed)) {
      if (entry.M !== 'feed' || !Array.isArray(entry.A)) continue;
      const [topic, data, utcText] = entry.A;
      if (typeof topic !== 'string' || data === undefined) continue;
      const utc = typeof utcText === 'string' ? parseUtc(utcText) : null;
      if (utc === null) throw new Error(`${path}:${index + 1}: feed message without a valid utc`);
      out.push({ topic, data, utc });
    }
  });
  return out;
}

function looksLikeFeed(text: string): boolean {
  const first = lines(text).find((line) => line.trim() !== '');
  return first !== undefined && /^\s*\{\s*"[HCM]"\s*:/.test(first) && /"feed"/.test(text);
}

/** Every absolute time a message carries, for placing offset 0 on the wall clock. */
function messageTimes(topic: string, data: Json): number[] {
  const times: number[] = [];
  const collect = (value: Json | undefined): void => {
    if (isObject(value) && typeof value.Utc === 'string') {
      const utc = parseUtc(value.Utc);
      if (utc !== null) times.push(utc);
    }
  };
  const each = (value: Json | undefined): void => {
    if (Array.isArray(value)) value.forEach(collect);
    else if (isObject(value)) Object.values(value).forEach(collect);
  };
  if (!isObject(data)) return times;
  if (topic === 'RaceControlMessages') each(data.Messages);
  else if (topic === 'SessionData') each(data.StatusSeries);
  else if (topic === 'Heartbeat') collect(data);
  return times;
}

interface SessionTimes {
  scheduledStart: number | null;
  startedOffset: number | null;
  startedUtc: number | null;
}

function sessionTimes(messages: FeedMessage[]): SessionTimes {
  let scheduledStart: number | null = null;
  let startedOffset: number | null = null;
  let startedUtc: number | null = null;
  for (const message of messages) {
    const data = message.data;
    if (!isObject(data)) continue;
    if (message.topic === 'SessionInfo' && typeof data.StartDate === 'string') {
      const local = parseUtc(data.StartDate);
      const offset = typeof data.GmtOffset === 'string' ? parseGmtOffset(data.GmtOffset) : 0;
      if (local !== null && offset !== null) scheduledStart = local - offset;
    }
    if (startedOffset === null && message.topic === 'SessionStatus' && data.Status === 'Started') {
      startedOffset = message.offsetMs;
    }
    if (startedUtc === null && message.topic === 'SessionData') {
      const series = data.StatusSeries;
      const entries = Array.isArray(series)
        ? series
        : isObject(series)
          ? Object.values(series)
          : [];
      for (const entry of entries) {
        if (isObject(entry) && entry.SessionStatus === 'Started' && typeof entry.Utc === 'string') {
          startedUtc = parseUtc(entry.Utc);
          if (startedUtc !== null) break;
        }
      }
    }
  }
  return { scheduledStart, startedOffset, startedUtc };
}

/**
 * Places offset 0 on the wall clock. A message stamped with a time cannot
 * arrive before that time, so every stamped message bounds the start from
 * below; the tightest bound wins. Without stamps, the scheduled start is
 * taken as the moment the session started.
 */
function epochOf(messages: FeedMessage[], times: SessionTimes): number {
  let best: number | null = null;
  for (const message of messages) {
    for (const utc of messageTimes(message.topic, message.data)) {
      const candidate = utc - message.offsetMs;
      if (best === null || candidate > best) best = candidate;
    }
  }
  if (best !== null) return best;
  if (times.scheduledStart !== null) return times.scheduledStart - (times.startedOffset ?? 0);
  return Date.now();
}

function finish(source: string, messages: FeedMessage[], epochMs?: number): Session {
  const sorted = sortMessages(messages);
  const times = sessionTimes(sorted);
  const epoch = epochMs ?? epochOf(sorted, times);
  const startEpochMs =
    times.startedOffset !== null
      ? epoch + times.startedOffset
      : (times.startedUtc ?? times.scheduledStart ?? epoch);
  const durationMs = sorted.length > 0 ? sorted[sorted.length - 1]!.offsetMs : 0;
  return { source, messages: sorted, durationMs, epochMs: epoch, startEpochMs };
}

/** Loads an archive folder of `.jsonStream` topic files. */
export function loadArchive(dir: string): Session {
  const files = readdirSync(dir)
    .filter((name) => name.endsWith(ARCHIVE_SUFFIX))
    .sort();
  if (files.length === 0) throw new Error(`${dir}: no ${ARCHIVE_SUFFIX} files`);
  const messages = files.flatMap((name) => readArchiveTopic(join(dir, name)));
  return finish(`recording:${dir}`, messages);
}

/**
 * Loads a Subscribe state and/or feed lines. The state is offset 0; each feed
 * message sits at its utc stamp relative to the first feed message.
 */
export function loadCapture(statePath: string | null, feedPath: string | null): Session {
  const messages: FeedMessage[] = statePath
    ? subscribeMessages(readText(statePath), statePath)
    : [];
  let epochMs: number | undefined;
  if (feedPath) {
    const feed = readFeedLines(readText(feedPath), feedPath);
    const first = feed[0]?.utc;
    if (first !== undefined) {
      epochMs = first;
      for (const line of feed) {
        messages.push({
          offsetMs: Math.max(0, line.utc - first),
          ...decodeTopic(line.topic, line.data),
        });
      }
    }
  }
  if (epochMs === undefined && statePath) {
    // A state on its own describes one moment: the time of its heartbeat.
    const heartbeat = messages.find((message) => message.topic === 'Heartbeat')?.data;
    const utc =
      isObject(heartbeat) && typeof heartbeat.Utc === 'string' ? parseUtc(heartbeat.Utc) : null;
    if (utc !== null) epochMs = utc;
  }
  const source = `recording:${[statePath, feedPath].filter(Boolean).join(' + ')}`;
  return finish(source, messages, epochMs);
}

/**
 * Opens a recording from a path: an archive folder, a capture folder
 * (`subscribe*.txt` and/or `live.txt`), or a single state or feed file.
 */
export function loadRecording(path: string): Session {
  if (!existsSync(path)) throw new Error(`recording not found: ${path}`);
  if (statSync(path).isDirectory()) {
    const names = readdirSync(path);
    if (names.some((name) => name.endsWith(ARCHIVE_SUFFIX))) return loadArchive(path);
    const state = names.filter((name) => /^subscribe.*\.(txt|json)$/i.test(name)).sort()[0];
    const feed = names.find((name) => /^live.*\.txt$/i.test(name));
    if (!state && !feed) {
      throw new Error(
        `${path}: no .jsonStream topics, subscribe*.txt state or live*.txt feed found`,
      );
    }
    return loadCapture(state ? join(path, state) : null, feed ? join(path, feed) : null);
  }
  const text = readText(path);
  return looksLikeFeed(text) ? loadCapture(null, path) : loadCapture(path, null);
}
