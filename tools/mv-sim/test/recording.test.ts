import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';
import { afterAll, describe, expect, it } from 'vitest';
import { loadRecording, parseOffset, parseUtc, readArchiveTopic } from '../src/recording.js';
import { ReplayCursor } from '../src/session.js';

const dir = mkdtempSync(join(tmpdir(), 'mv-sim-recording-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function write(name: string, text: string): string {
  const path = join(dir, name);
  writeFileSync(path, text);
  return path;
}

/** An archive topic file as the archive writes it: BOM, CRLF, offset prefix. */
function archive(lines: [string, unknown][]): string {
  return (
    '\uFEFF' +
    lines.map(([offset, value]) => `${offset}${JSON.stringify(value)}`).join('\r\n') +
    '\r\n'
  );
}

describe('value parsers', () => {
  it.each([
    ['00:00:00.000', 0],
    ['01:13:07.987', 4_387_987],
    ['10:00:00.001{"x":1}', 36_000_001],
    ['1:13:07.987', null],
    ['', null],
  ])('offset %s', (text, expected) => {
    expect(parseOffset(text)).toBe(expected);
  });

  it.each([
    ['2024-05-18T13:59:11.3884546Z', Date.UTC(2024, 4, 18, 13, 59, 11, 388)],
    ['2025-05-03T15:30:00', Date.UTC(2025, 4, 3, 15, 30, 0)],
    ['2024-05-18T15:03:07.24Z', Date.UTC(2024, 4, 18, 15, 3, 7, 240)],
    ['2024-05-18T15:03:07+02:00', Date.UTC(2024, 4, 18, 13, 3, 7)],
    ['yesterday', null],
  ])('utc %s', (text, expected) => {
    expect(parseUtc(text)).toBe(expected);
  });
});

describe('archive folders', () => {
  const folder = join(dir, 'archive');
  const carData = {
    Entries: [{ Utc: '2025-05-03T15:30:05Z', Cars: { '1': { Channels: { '2': 300 } } } }],
  };
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, 'LapCount.jsonStream'),
    archive([
      ['00:00:01.000', { CurrentLap: 1, TotalLaps: 19 }],
      ['00:49:42.053', { TotalLaps: 18 }],
      ['01:13:07.987', { CurrentLap: 2 }],
    ]),
  );
  writeFileSync(
    join(folder, 'RaceControlMessages.jsonStream'),
    archive([
      [
        '00:10:00.500',
        { Messages: [{ Utc: '2025-05-03T15:30:00', Message: 'GREEN LIGHT - PIT EXIT OPEN' }] },
      ],
      [
        '00:11:00.900',
        { Messages: { '1': { Utc: '2025-05-03T15:31:00', Message: 'PIT EXIT CLOSED' } } },
      ],
    ]),
  );
  writeFileSync(
    join(folder, 'SessionStatus.jsonStream'),
    archive([
      ['00:00:00.100', { Status: 'Inactive' }],
      ['01:10:45.523', { Status: 'Started' }],
    ]),
  );
  writeFileSync(
    join(folder, 'CarData.z.jsonStream'),
    archive([
      ['00:10:05.000', deflateRawSync(Buffer.from(JSON.stringify(carData))).toString('base64')],
    ]),
  );

  it('reads every topic with its offsets and merges them over time', () => {
    const session = loadRecording(folder);
    const cursor = new ReplayCursor(session);
    expect(session.durationMs).toBe(4_387_987);
    expect(cursor.stateAt(99)).toEqual({});
    expect(cursor.stateAt(100)).toEqual({ SessionStatus: { Status: 'Inactive' } });
    expect(cursor.stateAt(2_982_053).LapCount).toEqual({ CurrentLap: 1, TotalLaps: 18 });
    expect(cursor.stateAt(4_387_987).LapCount).toEqual({ CurrentLap: 2, TotalLaps: 18 });
    expect(cursor.stateAt(605_000).CarData).toEqual(carData);
    const messages = cursor.stateAt(700_000).RaceControlMessages as { Messages: unknown[] };
    expect(messages.Messages).toHaveLength(2);
  });

  it('places offset 0 by the race-control stamps and starts the session at "Started"', () => {
    const session = loadRecording(folder);
    // Stamped 15:30:00 and seen 600.5 s in; stamped 15:31:00 and seen 660.9 s in. Neither
    // can arrive before its stamp, so offset 0 is no earlier than 15:19:59.5.
    const epoch = Date.UTC(2025, 4, 3, 15, 30, 0) - 600_500;
    expect(session.epochMs).toBe(epoch);
    expect(session.startEpochMs).toBe(epoch + 4_245_523);
  });

  it('names the file and line of a malformed line', () => {
    const bad = write('Broken.jsonStream', '\uFEFF00:00:01.000{"a":1}\r\n00:00:02.000{"a":\r\n');
    expect(() => readArchiveTopic(bad)).toThrow(/Broken\.jsonStream:2/);
    const noOffset = write('NoOffset.jsonStream', '{"a":1}\r\n');
    expect(() => readArchiveTopic(noOffset)).toThrow(/NoOffset\.jsonStream:1: .*HH:MM:SS\.mmm/);
  });
});

describe('captures', () => {
  const folder = join(dir, 'capture');
  mkdirSync(folder, { recursive: true });
  const packed = deflateRawSync(
    Buffer.from(JSON.stringify({ Entries: [{ Utc: 'x', Cars: {} }] })),
  ).toString('base64');
  writeFileSync(
    join(folder, 'subscribe.txt'),
    JSON.stringify(
      {
        Heartbeat: { Utc: '2024-05-18T13:58:58.5466284Z', _kf: true },
        LapCount: { CurrentLap: 1, TotalLaps: 63, _kf: true },
        'CarData.z': packed,
        SessionData: {
          StatusSeries: [{ Utc: '2024-05-18T14:00:00.492Z', SessionStatus: 'Started' }],
        },
      },
      null,
      2,
    ),
  );
  const feed = (topic: string, data: unknown, utc: string): string =>
    JSON.stringify({ H: 'Streaming', M: 'feed', A: [topic, data, utc] });
  writeFileSync(
    join(folder, 'live.txt'),
    [
      feed('Heartbeat', { Utc: '2024-05-18T13:59:13Z', _kf: true }, '2024-05-18T13:59:11.3884546Z'),
      feed('LapCount', { CurrentLap: 2 }, '2024-05-18T14:01:11.3884546Z'),
      // Arrives later but is stamped earlier: it belongs before the lap change.
      feed('WeatherData', { AirTemp: '24.3', _kf: true }, '2024-05-18T14:00:11.3884546Z'),
      '',
    ].join('\n'),
  );

  it('starts from the Subscribe state and places feed lines by their stamps', () => {
    const session = loadRecording(folder);
    const cursor = new ReplayCursor(session);
    expect(session.epochMs).toBe(Date.UTC(2024, 4, 18, 13, 59, 11, 388));
    expect(session.startEpochMs).toBe(Date.UTC(2024, 4, 18, 14, 0, 0, 492));
    const start = cursor.stateAt(0);
    expect(start.LapCount).toEqual({ CurrentLap: 1, TotalLaps: 63 });
    expect(start.CarData).toEqual({ Entries: [{ Utc: 'x', Cars: {} }] });
    expect(start.SessionStatus).toEqual({ Status: 'Started' });
    expect(cursor.stateAt(60_000).WeatherData).toEqual({ AirTemp: '24.3' });
    expect(cursor.stateAt(60_000).LapCount).toEqual({ CurrentLap: 1, TotalLaps: 63 });
    expect(cursor.stateAt(120_000).LapCount).toEqual({ CurrentLap: 2, TotalLaps: 63 });
    expect(session.durationMs).toBe(120_000);
  });

  it('opens a lone state file and a lone feed file', () => {
    const state = loadRecording(join(folder, 'subscribe.txt'));
    expect(state.durationMs).toBe(0);
    expect(state.epochMs).toBe(Date.UTC(2024, 4, 18, 13, 58, 58, 546));
    const lines = loadRecording(join(folder, 'live.txt'));
    expect(lines.messages.map((m) => m.topic)).toEqual(['Heartbeat', 'WeatherData', 'LapCount']);
  });

  it('reads hub frames that carry several feed invocations', () => {
    const frame = JSON.stringify({
      C: 'd-1',
      M: [
        { H: 'Streaming', M: 'feed', A: ['LapCount', { CurrentLap: 3 }, '2024-05-18T14:00:00Z'] },
        { H: 'Streaming', M: 'other', A: ['ignored'] },
        { H: 'Streaming', M: 'feed', A: ['LapCount', { TotalLaps: 9 }, '2024-05-18T14:00:02Z'] },
      ],
    });
    const session = loadRecording(write('frames.txt', `${frame}\n`));
    expect(session.messages.map((m) => [m.offsetMs, m.data])).toEqual([
      [0, { CurrentLap: 3 }],
      [2000, { TotalLaps: 9 }],
    ]);
    expect(() =>
      loadRecording(write('nostamp.txt', '{"H":"Streaming","M":"feed","A":["X",{}]}\n')),
    ).toThrow(/nostamp\.txt:1: feed message without a valid utc/);
  });

  it('unwraps a SignalR result and rejects what is neither', () => {
    const wrapped = write(
      'wrapped.json',
      JSON.stringify({ R: { LapCount: { CurrentLap: 7 } }, I: '1' }),
    );
    expect(new ReplayCursor(loadRecording(wrapped)).stateAt(0).LapCount).toEqual({ CurrentLap: 7 });
    expect(() => loadRecording(write('array.json', '[1,2]'))).toThrow(/JSON object/);
    expect(() => loadRecording(join(dir, 'missing'))).toThrow(/not found/);
    const empty = join(dir, 'empty');
    mkdirSync(empty, { recursive: true });
    expect(() => loadRecording(empty)).toThrow(/no \.jsonStream/);
  });
});
