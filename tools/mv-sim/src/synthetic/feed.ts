import type { Json } from '../merge.js';
import type { FeedMessage } from '../session.js';
import { controlUtc } from './format.js';

/**
 * Collects the messages of a synthetic session and keeps the feed's
 * conventions: the first race-control message arrives as an array, later
 * ones as index-keyed patches of it.
 */
export class FeedWriter {
  readonly messages: FeedMessage[] = [];
  private controlCount = 0;

  constructor(private readonly epochMs: number) {}

  push(offsetMs: number, topic: string, data: Json): void {
    this.messages.push({ offsetMs: Math.max(0, Math.round(offsetMs)), topic, data });
  }

  /** Patches of one car's line in a Lines-keyed topic. */
  line(offsetMs: number, topic: string, lines: Record<number, Json>): void {
    const patch: Record<string, Json> = {};
    for (const [number, value] of Object.entries(lines)) patch[number] = value;
    this.push(offsetMs, topic, { Lines: patch });
  }

  control(offsetMs: number, lap: number | null, message: Record<string, Json>): void {
    const entry: Record<string, Json> = { Utc: controlUtc(this.epochMs + offsetMs) };
    if (lap !== null) entry.Lap = lap;
    Object.assign(entry, message);
    const index = this.controlCount++;
    this.push(
      offsetMs,
      'RaceControlMessages',
      index === 0 ? { Messages: [entry] } : { Messages: { [String(index)]: entry } },
    );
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
