import { describe, expect, it } from 'vitest';
import { applyMessage, type Json, type TopicState } from '../src/merge.js';
import { Rng } from '../src/rng.js';
import {
  ReplayCursor,
  sortMessages,
  statusFromSessionData,
  type FeedMessage,
  type Session,
} from '../src/session.js';

/** A long patch sequence over a few topics, with arrays, deletions and replacements. */
function randomSession(count: number, seed: number): Session {
  const rng = new Rng(seed);
  const messages: FeedMessage[] = [
    { offsetMs: 0, topic: 'RaceControlMessages', data: { Messages: [{ Message: 'first' }] } },
    { offsetMs: 0, topic: 'TimingData', data: { Lines: {} } },
  ];
  let offset = 0;
  let controls = 1;
  for (let i = 0; i < count; i++) {
    offset += rng.int(0, 40);
    const car = String(rng.pick([1, 4, 16, 44, 81]));
    const roll = rng.next();
    if (roll < 0.5) {
      messages.push({
        offsetMs: offset,
        topic: 'TimingData',
        data: { Lines: { [car]: { GapToLeader: `+${rng.int(0, 9)}.${rng.int(100, 999)}` } } },
      });
    } else if (roll < 0.7) {
      messages.push({
        offsetMs: offset,
        topic: 'TimingData',
        data: { Lines: { [car]: { BestLapTime: { Value: '', _deleted: ['Lap'] } } } },
      });
    } else if (roll < 0.85) {
      messages.push({
        offsetMs: offset,
        topic: 'TimingData',
        data: { Lines: { [car]: { BestLapTime: { Value: '1:31.000', Lap: i } } } },
      });
    } else {
      messages.push({
        offsetMs: offset,
        topic: 'RaceControlMessages',
        data: { Messages: { [String(controls++)]: { Message: `m${i}` } } },
      });
    }
  }
  return { source: 'test', messages, durationMs: offset, epochMs: 0, startEpochMs: 0 };
}

function mergeUpTo(session: Session, offsetMs: number): TopicState {
  const state: TopicState = {};
  for (const m of session.messages)
    if (m.offsetMs <= offsetMs) applyMessage(state, m.topic, m.data);
  return state;
}

describe('ReplayCursor', () => {
  const session = randomSession(5000, 7);
  const cursor = new ReplayCursor(session);

  it('answers exactly the merge of every message at or before the offset, in any seek order', () => {
    const rng = new Rng(3);
    const probes = [
      0,
      session.durationMs,
      ...Array.from({ length: 40 }, () => rng.int(0, session.durationMs)),
    ];
    // Forwards, then backwards across checkpoints, then jumps around.
    for (const t of [...probes].sort((a, b) => a - b)) {
      expect(cursor.stateAt(t)).toEqual(mergeUpTo(session, t));
    }
    for (const t of [...probes].sort((a, b) => b - a)) {
      expect(cursor.stateAt(t)).toEqual(mergeUpTo(session, t));
    }
    for (const t of probes) expect(cursor.stateAt(t)).toEqual(mergeUpTo(session, t));
  });

  it('includes a message exactly at the offset and excludes one a millisecond later', () => {
    const s: Session = {
      source: 'test',
      messages: [
        { offsetMs: 0, topic: 'LapCount', data: { CurrentLap: 1, TotalLaps: 3 } },
        { offsetMs: 1000, topic: 'LapCount', data: { CurrentLap: 2 } },
      ],
      durationMs: 1000,
      epochMs: 0,
      startEpochMs: 0,
    };
    const c = new ReplayCursor(s);
    expect(c.stateAt(999).LapCount).toEqual({ CurrentLap: 1, TotalLaps: 3 });
    expect(c.stateAt(1000).LapCount).toEqual({ CurrentLap: 2, TotalLaps: 3 });
    expect(c.stateAt(-5)).toEqual({});
  });

  it('serves procedural topics beside the merged ones', () => {
    const s: Session = {
      source: 'test',
      messages: [{ offsetMs: 0, topic: 'LapCount', data: { CurrentLap: 1 } }],
      durationMs: 10_000,
      epochMs: 0,
      startEpochMs: 0,
      procedural: { CarData: (t) => (t < 1000 ? undefined : { Entries: [{ Utc: String(t) }] }) },
    };
    const c = new ReplayCursor(s);
    expect(c.stateAt(500).CarData).toBeUndefined();
    expect(c.stateAt(2500).CarData).toEqual({ Entries: [{ Utc: '2500' }] });
  });
});

describe('sortMessages', () => {
  it('orders by offset and keeps the recorded order of equal offsets', () => {
    const m = (offsetMs: number, id: number): FeedMessage => ({ offsetMs, topic: 'X', data: id });
    const sorted = sortMessages([m(5, 1), m(0, 2), m(5, 3), m(0, 4), m(1, 5)]);
    expect(sorted.map((x) => x.data)).toEqual([2, 4, 5, 1, 3]);
  });
});

describe('statusFromSessionData', () => {
  it.each<[string, Json | undefined, Json | null]>([
    [
      'newest session status of a series array',
      {
        StatusSeries: [
          { Utc: 'a', TrackStatus: 'AllClear' },
          { Utc: 'b', SessionStatus: 'Started' },
          { Utc: 'c', TrackStatus: 'Yellow' },
          { Utc: 'd', SessionStatus: 'Finished' },
        ],
      },
      { Status: 'Finished' },
    ],
    [
      'series kept as an index-keyed object',
      { StatusSeries: { '10': { SessionStatus: 'Ends' }, '2': { SessionStatus: 'Started' } } },
      { Status: 'Ends' },
    ],
    ['only track statuses', { StatusSeries: [{ TrackStatus: 'AllClear' }] }, null],
    ['no session data', undefined, null],
  ])('%s', (_name, data, expected) => {
    expect(statusFromSessionData(data)).toEqual(expected);
  });

  it('stands in for a missing SessionStatus topic but never overrides a real one', () => {
    const base: FeedMessage = {
      offsetMs: 0,
      topic: 'SessionData',
      data: { StatusSeries: [{ SessionStatus: 'Started' }] },
    };
    const derived = new ReplayCursor({
      source: 't',
      messages: [base],
      durationMs: 0,
      epochMs: 0,
      startEpochMs: 0,
    });
    expect(derived.stateAt(0).SessionStatus).toEqual({ Status: 'Started' });
    const real = new ReplayCursor({
      source: 't',
      messages: [base, { offsetMs: 0, topic: 'SessionStatus', data: { Status: 'Inactive' } }],
      durationMs: 0,
      epochMs: 0,
      startEpochMs: 0,
    });
    expect(real.stateAt(0).SessionStatus).toEqual({ Status: 'Inactive' });
  });
});
