/**
 * Replays the recordings in the shared fixtures folder and compares what the
 * simulator serves with values read straight from the raw files by the small
 * readers below (which share no code with the simulator's merge).
 */
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { inflateRawSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { loadRecording } from '../src/recording.js';
import { Simulator } from '../src/server.js';
import { ReplayCursor } from '../src/session.js';
import { SNAPSHOT_QUERY } from '../../../ui/lib/mv/operations.js';

const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const fixtures = resolve(repoRoot, '../shared/fixtures/livetiming');
const present = existsSync(fixtures);
if (!present) {
  console.warn(`fixtures.test: ${fixtures} is absent; the recorded-data checks are skipped`);
}

type Raw = Record<string, unknown>;

/** Lines of an archive topic file as [offset ms, parsed value]. */
function rawArchive(folder: string, topic: string): [number, Raw][] {
  const text = readFileSync(join(fixtures, folder, `${topic}.jsonStream`), 'utf8');
  return text
    .replace(/^\uFEFF/, '')
    .split('\n')
    .map((line) => line.replace(/\r$/, ''))
    .filter((line) => line.length > 0)
    .map((line) => {
      const [h, m, s] = line.slice(0, 12).split(':');
      return [
        (Number(h) * 3600 + Number(m) * 60 + Number(s)) * 1000,
        JSON.parse(line.slice(12)) as Raw,
      ];
    });
}

function parseStamp(utc: string): number {
  return Date.parse(utc.replace(/(\.\d{3})\d*/, '$1'));
}

/** Feed lines as [offset ms from the first line, topic, data]. */
function rawFeed(folder: string): [number, string, Raw][] {
  const lines = readFileSync(join(fixtures, folder, 'live.txt'), 'utf8')
    .split('\n')
    .filter((line) => line.trim().length > 0)
    .map((line) => (JSON.parse(line) as { A: [string, Raw, string] }).A);
  const first = parseStamp(lines[0]![2]);
  return lines.map(([topic, data, utc]) => [Math.max(0, parseStamp(utc) - first), topic, data]);
}

/** The last value a member took in the lines at or before t. */
function lastMember(lines: [number, Raw][], t: number, pick: (value: Raw) => unknown): unknown {
  let found: unknown;
  for (const [offset, value] of lines) {
    if (offset > t) break;
    const member = pick(value);
    if (member !== undefined) found = member;
  }
  return found;
}

/** Each car's Position as last sent at or before t. */
function positionsAt(lines: [number, Raw][], t: number): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [offset, value] of lines) {
    if (offset > t) continue;
    const carLines = (value.Lines ?? {}) as Record<string, Raw>;
    for (const [car, line] of Object.entries(carLines)) {
      if (typeof line?.Position === 'string') out[car] = line.Position;
    }
  }
  return out;
}

/** Race-control texts by index as sent at or before t. */
function controlTextsAt(lines: [number, Raw][], t: number): string[] {
  const texts = new Map<number, string>();
  for (const [offset, value] of lines) {
    if (offset > t) continue;
    const messages = value.Messages as Raw[] | Record<string, Raw> | undefined;
    const entries = Array.isArray(messages)
      ? messages.map((m, i) => [i, m] as const)
      : Object.entries(messages ?? {}).map(([k, m]) => [Number(k), m] as const);
    for (const [index, message] of entries) {
      if (typeof message.Message === 'string') texts.set(index, message.Message);
    }
  }
  return [...texts.entries()].sort((a, b) => a[0] - b[0]).map(([, text]) => text);
}

function servedPositions(state: Record<string, unknown>): Record<string, string> {
  const lines = (state.TimingData as { Lines: Record<string, { Position?: string }> }).Lines;
  return Object.fromEntries(
    Object.entries(lines)
      .filter(([, line]) => line.Position !== undefined)
      .map(([car, line]) => [car, line.Position!]),
  );
}

function servedTexts(state: Record<string, unknown>): string[] {
  const topic = state.RaceControlMessages as { Messages: { Message: string }[] } | undefined;
  return (topic?.Messages ?? []).map((m) => m.Message);
}

const hms = (h: number, m: number, s = 0): number => ((h * 60 + m) * 60 + s) * 1000;

describe.skipIf(!present)('2025 Miami sprint archive', () => {
  const folder = '2025-miami-sprint';
  const session = present ? loadRecording(join(fixtures, folder)) : null!;
  const cursor = present ? new ReplayCursor(session) : null!;
  const offsets = [
    hms(0, 1, 20),
    hms(0, 47, 0),
    hms(1, 20, 0),
    hms(1, 37, 30),
    hms(1, 45, 0),
    session?.durationMs ?? 0,
  ];

  it('serves the driver list of the recording', () => {
    const [[, first]] = rawArchive(folder, 'DriverList') as [[number, Record<string, Raw>]];
    const state = cursor.stateAt(hms(0, 1, 0));
    const served = state.DriverList as Record<string, Raw>;
    const codes = (list: Record<string, Raw>): string[] =>
      Object.values(list)
        .filter((d) => typeof d === 'object' && d !== null && 'Tla' in d)
        .map((d) => String(d.Tla))
        .sort();
    expect(codes(served)).toHaveLength(20);
    expect(codes(served)).toEqual(codes(first));
  });

  it.each(offsets.map((t) => [t]))('lap count, positions and race control at %i ms', (t) => {
    const state = cursor.stateAt(t);
    const laps = rawArchive(folder, 'LapCount');
    expect(state.LapCount).toEqual({
      CurrentLap: lastMember(laps, t, (v) => v.CurrentLap),
      TotalLaps: lastMember(laps, t, (v) => v.TotalLaps),
    });
    expect(servedPositions(state)).toEqual(positionsAt(rawArchive(folder, 'TimingData'), t));
    const texts = controlTextsAt(rawArchive(folder, 'RaceControlMessages'), t);
    // The first message arrives 12:40 into the recording.
    expect(texts.length > 0).toBe(t > hms(0, 12, 41));
    expect(servedTexts(state)).toEqual(texts);
    expect(state.TrackStatus).toEqual({
      Status: lastMember(rawArchive(folder, 'TrackStatus'), t, (v) => v.Status),
      Message: lastMember(rawArchive(folder, 'TrackStatus'), t, (v) => v.Message),
    });
  });

  it('ends with all 107 race-control messages and the flag', () => {
    const state = cursor.stateAt(session.durationMs);
    expect(servedTexts(state)).toHaveLength(107);
    expect(servedTexts(state)).toContain('CHEQUERED FLAG');
    expect(state.SessionStatus).toEqual({ Status: 'Ends' });
  });

  it('answers the Snapshot query over HTTP at a sought offset', async () => {
    const sim = new Simulator({ session, paused: true });
    const port = await sim.listen(0);
    try {
      await fetch(`http://127.0.0.1:${port}/sim/control`, {
        method: 'POST',
        body: JSON.stringify({ seekMs: hms(1, 40, 0) }),
      });
      const response = await fetch(`http://127.0.0.1:${port}/api/graphql`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ query: SNAPSHOT_QUERY }),
      });
      const body = (await response.json()) as {
        data: { liveTimingState: Record<string, unknown> };
      };
      const live = body.data.liveTimingState;
      expect(live.TrackStatus).toEqual({ Status: '4', Message: 'SCDeployed' });
      expect(live.LapCount).toEqual({ CurrentLap: 15, TotalLaps: 18 });
      expect(live.SessionInfo).toMatchObject({
        Name: 'Sprint',
        Meeting: { Name: 'Miami Grand Prix' },
      });
      expect(live.CarData).toBeNull();
      expect(live.LapSeries).toBeNull();
    } finally {
      await sim.close();
    }
  });
});

describe.skipIf(!present)('2024 Imola race state (Subscribe with compressed topics)', () => {
  const path = join(fixtures, '2024-imola-race-state');
  const session = present ? loadRecording(path) : null!;
  const raw = present
    ? (JSON.parse(
        readFileSync(join(path, 'subscribe_w_z.txt'), 'utf8').replace(/^\uFEFF/, ''),
      ) as Raw)
    : {};
  const inflate = (key: string): unknown =>
    JSON.parse(inflateRawSync(Buffer.from(String(raw[key]), 'base64')).toString('utf8'));

  it('serves the final state: lap 63 of 63, 98 messages, no bookkeeping members', () => {
    const state = new ReplayCursor(session).stateAt(0);
    expect(state.LapCount).toEqual({ CurrentLap: 63, TotalLaps: 63 });
    expect(servedTexts(state)).toHaveLength(98);
    expect(JSON.stringify(state)).not.toContain('_kf');
    expect(Object.keys(state.DriverList as Raw)).toHaveLength(20);
    expect(session.durationMs).toBe(0);
  });

  it('inflates CarData.z and Position.z into plain topics', () => {
    const state = new ReplayCursor(session).stateAt(0);
    expect(state.CarData).toEqual(inflate('CarData.z'));
    expect(state.Position).toEqual(inflate('Position.z'));
    expect((state.CarData as { Entries: unknown[] }).Entries).toHaveLength(3);
  });

  it('takes the session status and start from the status series', () => {
    const state = new ReplayCursor(session).stateAt(0);
    expect(state.SessionStatus).toEqual({ Status: 'Ends' });
    expect(session.startEpochMs).toBe(Date.UTC(2024, 4, 19, 13, 3, 16, 593));
  });
});

describe.skipIf(!present)('2024 Imola qualifying feed (Subscribe + live lines)', () => {
  const folder = '2024-imola-qualifying-feed';
  const session = present ? loadRecording(join(fixtures, folder)) : null!;
  const cursor = present ? new ReplayCursor(session) : null!;
  const subscribe = present
    ? (JSON.parse(
        readFileSync(join(fixtures, folder, 'subscribe.txt'), 'utf8').replace(/^\uFEFF/, ''),
      ) as Record<string, Raw>)
    : {};
  const feed = present ? rawFeed(folder) : [];
  const ofTopic = (topic: string): [number, Raw][] => [
    ...(subscribe[topic] ? [[0, subscribe[topic]] as [number, Raw]] : []),
    ...feed.filter(([, t]) => t === topic).map(([o, , d]) => [o, d] as [number, Raw]),
  ];

  it.each([[hms(0, 10)], [hms(0, 30)], [hms(0, 55)], [session?.durationMs ?? 0]])(
    'weather, positions and race control at %i ms',
    (t) => {
      const state = cursor.stateAt(t);
      expect((state.WeatherData as Raw).AirTemp).toBe(
        lastMember(ofTopic('WeatherData'), t, (v) => v.AirTemp),
      );
      expect((state.WeatherData as Raw).TrackTemp).toBe(
        lastMember(ofTopic('WeatherData'), t, (v) => v.TrackTemp),
      );
      expect(servedPositions(state)).toEqual(positionsAt(ofTopic('TimingData'), t));
      expect(servedTexts(state)).toEqual(controlTextsAt(ofTopic('RaceControlMessages'), t));
    },
  );

  it('covers the capture from the first feed line to the last', () => {
    expect(session.durationMs).toBe(Math.max(...feed.map(([o]) => o)));
    expect(session.messages.length).toBe(Object.keys(subscribe).length + feed.length);
  });
});

describe.skipIf(!present)('other archives', () => {
  it('2026 China race: drivers but no timing lines', () => {
    const session = loadRecording(join(fixtures, '2026-china-race-no-timingdata'));
    const state = new ReplayCursor(session).stateAt(session.durationMs);
    expect(Object.keys(state.DriverList as Raw)).toHaveLength(22);
    expect(state.TimingData).toBeUndefined();
    expect(state.LapCount).toEqual({ CurrentLap: 56, TotalLaps: 56 });
  });

  it.each(['2024-spain-qualifying', '2024-china-sprint-qualifying'])(
    '%s: qualifying without a lap count',
    (folder) => {
      const session = loadRecording(join(fixtures, folder));
      const state = new ReplayCursor(session).stateAt(session.durationMs);
      expect(state.LapCount).toBeUndefined();
      expect(Object.keys((state.TimingData as { Lines: Raw }).Lines)).toHaveLength(20);
      expect(servedPositions(state)).toEqual(
        positionsAt(rawArchive(folder, 'TimingData'), session.durationMs),
      );
    },
  );
});
