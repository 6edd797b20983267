import { inflateRawSync } from 'node:zlib';

/** A JSON value as the live-timing feed carries it. */
export type Json = null | boolean | number | string | Json[] | JsonObject;
export interface JsonObject {
  [key: string]: Json;
}

/** The merged live-timing state: one JSON value per topic name. */
export type TopicState = Record<string, Json>;

/** Members that mark feed bookkeeping rather than data. */
const KEYFRAME_MARK = '_kf';
const DELETED_MARK = '_deleted';

export function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const INDEX_KEY = /^(0|[1-9]\d*)$/;

/**
 * Deep copy of a patch value as it should appear in the state: the feed's
 * bookkeeping members (`_kf`, `_deleted`) are dropped at every level, so a
 * value that first arrives inside a patch never carries them into the state.
 * Copying also keeps recorded messages untouched when the state is later
 * patched in place.
 */
export function cleanCopy(value: Json): Json {
  if (Array.isArray(value)) return value.map(cleanCopy);
  if (isObject(value)) {
    const out: JsonObject = {};
    for (const [key, member] of Object.entries(value)) {
      if (key === KEYFRAME_MARK || key === DELETED_MARK) continue;
      out[key] = cleanCopy(member);
    }
    return out;
  }
  return value;
}

function mergeMember(current: Json | undefined, patch: Json): Json {
  if (isObject(patch)) {
    if (Array.isArray(current)) {
      patchArray(current, patch);
      return current;
    }
    if (isObject(current)) {
      patchObject(current, patch);
      return current;
    }
  }
  // Scalars, whole arrays and objects replacing non-containers are taken as sent.
  return cleanCopy(patch);
}

/**
 * Arrays that were sent whole are later patched as objects keyed by the
 * element index (`"Sectors":{"1":{...}}`). Keys that are not indexes carry no
 * element and are ignored.
 */
function patchArray(target: Json[], patch: JsonObject): void {
  for (const [key, member] of Object.entries(patch)) {
    if (!INDEX_KEY.test(key)) continue;
    const index = Number(key);
    if (index < target.length) {
      target[index] = mergeMember(target[index], member);
    } else {
      // An index past the end extends the array; any gap is filled with null
      // so that the result stays a dense JSON array.
      while (target.length < index) target.push(null);
      target.push(cleanCopy(member));
    }
  }
}

function patchObject(target: JsonObject, patch: JsonObject): void {
  const deleted = patch[DELETED_MARK];
  if (Array.isArray(deleted)) {
    for (const name of deleted) {
      if (typeof name === 'string') delete target[name];
    }
  }
  for (const [key, member] of Object.entries(patch)) {
    if (key === KEYFRAME_MARK || key === DELETED_MARK) continue;
    target[key] = mergeMember(target[key], member);
  }
}

/**
 * Applies one feed message to the merged value of its topic and returns the
 * new value. Objects are merged deeply and in place; the first message of a
 * topic (no current value) becomes its state.
 */
export function mergeTopic(current: Json | undefined, message: Json): Json {
  return mergeMember(current, message);
}

/** Applies one message to a whole state, in place. */
export function applyMessage(state: TopicState, topic: string, data: Json): void {
  state[topic] = mergeTopic(state[topic], data);
}

/**
 * Compressed topics (`CarData.z`, `Position.z`) carry base64 text of raw
 * DEFLATE data (no zlib header). Returns the plain topic name and the
 * inflated JSON; other topics pass through unchanged.
 */
export function decodeTopic(topic: string, data: Json): { topic: string; data: Json } {
  if (!topic.endsWith('.z')) return { topic, data };
  const plain = topic.slice(0, -2);
  if (typeof data !== 'string') return { topic: plain, data };
  const inflated = inflateRawSync(Buffer.from(data, 'base64'));
  return { topic: plain, data: parseJson(inflated.toString('utf8')) };
}

/** JSON.parse can only produce JSON values, so its result is typed as such here, once. */
export function parseJson(text: string): Json {
  return JSON.parse(text) as Json;
}

/** Deep copy of a whole state (used for replay checkpoints). */
export function cloneState(state: TopicState): TopicState {
  return structuredClone(state);
}
