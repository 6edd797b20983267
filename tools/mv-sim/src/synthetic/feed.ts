import type { Json } from '../merge.js';
import { sortMessages, type FeedMessage } from '../session.js';
import { controlUtc, isoUtc } from './format.js';

/**
 * Collects the messages of a synthetic session and keeps the feed's
 * conventions: race-control messages are numbered in the order they are
 * sent, the first arriving as an array and later ones as index-keyed
 * patches of it.
 */
export class FeedWriter {
  private readonly written: FeedMessage[] = [];
  private readonly controls: { offsetMs: number; entry: Record<string, Json> }[] = [];

  constructor(private readonly epochMs: number) {}

  push(offsetMs: number, topic: string, data: Json): void {
    this.written.push({ offsetMs: Math.max(0, Math.round(offsetMs)), topic, data });
  }

  /** Patches of one car's line in a Lines-keyed topic. */
  line(offsetMs: number, topic: string, lines: Record<number, Json>): void {
    const patch: Record<string, Json> = {};
    for (const [number, value] of Object.entries(lines)) patch[number] = value;
    this.push(offsetMs, topic, { Lines: patch });
  }

  /**
   * A race-control message. The simulation may announce something a few
   * seconds ahead, so messages are numbered only once all are known.
   */
  control(offsetMs: number, lap: number | null, message: Record<string, Json>): void {
    const at = Math.max(0, Math.round(offsetMs));
    const entry: Record<string, Json> = { Utc: controlUtc(this.epochMs + at) };
    if (lap !== null) entry.Lap = lap;
    Object.assign(entry, message);
    this.controls.push({ offsetMs: at, entry });
  }

  /** Every message written, in time order (equal times keep the order written). */
  get messages(): FeedMessage[] {
    const controls = sortMessages(
      this.controls.map(({ offsetMs, entry }) => ({ offsetMs, topic: '', data: entry })),
    ).map(({ offsetMs, data }, index) => ({
      offsetMs,
      topic: 'RaceControlMessages',
      data: index === 0 ? { Messages: [data] } : { Messages: { [String(index)]: data } },
    }));
    return sortMessages([...this.written, ...controls]);
  }

  trackStatus(offsetMs: number, status: '1' | '2' | '4' | '5' | '6' | '7'): void {
    const names = {
      '1': 'AllClear',
      '2': 'Yellow',
      '4': 'SCDeployed',
      '5': 'Red',
      '6': 'VSCDeployed',
      '7': 'VSCEnding',
    } as const;
    this.push(offsetMs, 'TrackStatus', { Status: status, Message: names[status] });
  }

  sessionStatus(offsetMs: number, status: string): void {
    this.push(offsetMs, 'SessionStatus', { Status: status });
  }
}

/** Local time of day as race control writes it ("TIMED AT 15:16:41"). */
export function localClock(epochMs: number, gmtOffset: string): string {
  const match = /^(-)?(\d{2}):(\d{2})/.exec(gmtOffset);
  const shift = match ? (match[1] ? -1 : 1) * (Number(match[2]) * 60 + Number(match[3])) : 0;
  return new Date(epochMs + shift * 60000).toISOString().slice(11, 19);
}

/**
 * A topic the feed sends as batches of samples: four a second (as the live feed
 * batches them), recomputed only when the second changes. `entry` gives the batch
 * element at a time in milliseconds from the start of the session.
 */
function batchedTopic(
  durationMs: number,
  member: string,
  entry: (whenMs: number) => Json,
): (offsetMs: number) => Json | undefined {
  let cachedAt = -1;
  let cached: Json | undefined;
  return (offsetMs) => {
    if (offsetMs < 0) return undefined;
    const at = Math.floor(Math.min(offsetMs, durationMs) / 1000) * 1000;
    if (at === cachedAt) return cached;
    const entries: Json[] = [];
    for (const back of [750, 500, 250, 0]) {
      const when = at - back;
      if (when >= 0) entries.push(entry(when));
    }
    cachedAt = at;
    cached = { [member]: entries };
    return cached;
  };
}

/** Every car's value at one time, keyed by car number; cars without one are left out. */
function byCar(
  carKeys: readonly string[],
  sample: (index: number, whenMs: number) => Json | undefined,
  whenMs: number,
): Record<string, Json> {
  const cars: Record<string, Json> = {};
  carKeys.forEach((key, index) => {
    const value = sample(index, whenMs);
    if (value !== undefined) cars[key] = value;
  });
  return cars;
}

/**
 * The CarData topic of a synthetic session. `sample` gives one car's channels at a
 * time in milliseconds from the start of the session.
 */
export function carDataTopic(
  durationMs: number,
  epochMs: number,
  carKeys: readonly string[],
  sample: (index: number, whenMs: number) => Json,
): (offsetMs: number) => Json | undefined {
  return batchedTopic(durationMs, 'Entries', (when) => ({
    Utc: isoUtc(epochMs + when),
    Cars: byCar(carKeys, sample, when),
  }));
}

/**
 * The Position topic of a synthetic session: `{"Position":[{"Timestamp","Entries":{
 * "44":{"Status","X","Y","Z"}}}]}`, batched as CarData is. `sample` gives one car's
 * entry at a time, or undefined for a car the feed does not place then.
 */
export function positionTopic(
  durationMs: number,
  epochMs: number,
  carKeys: readonly string[],
  sample: (index: number, whenMs: number) => Json | undefined,
): (offsetMs: number) => Json | undefined {
  return batchedTopic(durationMs, 'Position', (when) => ({
    Timestamp: isoUtc(epochMs + when),
    Entries: byCar(carKeys, sample, when),
  }));
}
