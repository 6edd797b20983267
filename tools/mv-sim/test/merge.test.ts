import { deflateRawSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { applyMessage, decodeTopic, mergeTopic, type Json, type TopicState } from '../src/merge.js';

function mergeAll(messages: Json[]): Json | undefined {
  let state: Json | undefined;
  for (const message of messages) state = mergeTopic(state, message);
  return state;
}

describe('live-timing merge', () => {
  it.each<[string, Json[], Json]>([
    [
      'deep merge keeps untouched members',
      [{ Lines: { '1': { Position: '1', InPit: false } } }, { Lines: { '1': { InPit: true } } }],
      { Lines: { '1': { Position: '1', InPit: true } } },
    ],
    [
      'array sent whole, then patched by index',
      [
        { Sectors: [{ Value: '' }, { Value: '' }, { Value: '' }] },
        { Sectors: { '1': { Value: '38.202' } } },
      ],
      { Sectors: [{ Value: '' }, { Value: '38.202' }, { Value: '' }] },
    ],
    [
      'index patch deep inside an array element',
      [
        { Sectors: [{ Segments: [{ Status: 0 }, { Status: 0 }] }] },
        { Sectors: { '0': { Segments: { '1': { Status: 2049 } } } } },
      ],
      { Sectors: [{ Segments: [{ Status: 0 }, { Status: 2049 }] }] },
    ],
    [
      'index past the end appends (race control)',
      [
        { Messages: [{ Message: 'GREEN LIGHT - PIT EXIT OPEN' }] },
        { Messages: { '1': { Message: 'PIT EXIT CLOSED' } } },
        { Messages: { '2': { Message: 'DRS ENABLED' } } },
      ],
      {
        Messages: [
          { Message: 'GREEN LIGHT - PIT EXIT OPEN' },
          { Message: 'PIT EXIT CLOSED' },
          { Message: 'DRS ENABLED' },
        ],
      },
    ],
    [
      'a new stint on an empty list',
      [{ Stints: [] }, { Stints: { '0': { Compound: 'MEDIUM', TotalLaps: 0 } } }],
      { Stints: [{ Compound: 'MEDIUM', TotalLaps: 0 }] },
    ],
    [
      'an array in a patch replaces the old one',
      [{ Entries: [{ Utc: 'a' }, { Utc: 'b' }] }, { Entries: [{ Utc: 'c' }] }],
      { Entries: [{ Utc: 'c' }] },
    ],
    [
      '_deleted removes the named members at its own level only',
      [
        { BestLapTime: { Value: '1:20.366', Lap: 38 }, Lap: 5 },
        { BestLapTime: { Value: '', _deleted: ['Lap'] } },
      ],
      { BestLapTime: { Value: '' }, Lap: 5 },
    ],
    [
      '_kf is bookkeeping at any level',
      [
        { Status: '1', _kf: true },
        { Inner: { A: 1, _kf: true }, _kf: true },
      ],
      { Status: '1', Inner: { A: 1 } },
    ],
    [
      'bookkeeping inside a value that is new to the state is dropped too',
      [{ Lines: {} }, { Lines: { '2': { Tla: 'GAS', _deleted: ['NameFormat'], _kf: true } } }],
      { Lines: { '2': { Tla: 'GAS' } } },
    ],
    [
      'scalars and nulls replace',
      [
        { A: { B: 1 }, C: 'x' },
        { A: null, C: 2 },
      ],
      { A: null, C: 2 },
    ],
  ])('%s', (_name, messages, expected) => {
    expect(mergeAll(messages)).toEqual(expected);
  });

  it('never lets a later patch change a recorded message', () => {
    const first: Json = { Lines: { '1': { Sectors: [{ Value: '' }] } } };
    const second: Json = { Lines: { '1': { Sectors: { '0': { Value: '29.1' } } } } };
    const snapshot = JSON.stringify([first, second]);
    const state: TopicState = {};
    applyMessage(state, 'TimingData', first);
    applyMessage(state, 'TimingData', second);
    applyMessage(state, 'TimingData', { Lines: { '1': { Sectors: { '0': { Value: '30.0' } } } } });
    expect(JSON.stringify([first, second])).toBe(snapshot);
  });
});

describe('compressed topics', () => {
  it('inflates raw-DEFLATE base64 into the plain topic', () => {
    const carData = {
      Entries: [{ Utc: '2024-05-19T14:31:01.45Z', Cars: { '44': { Channels: { '0': 11000 } } } }],
    };
    const packed = deflateRawSync(Buffer.from(JSON.stringify(carData))).toString('base64');
    expect(decodeTopic('CarData.z', packed)).toEqual({ topic: 'CarData', data: carData });
    expect(decodeTopic('Position.z', packed).topic).toBe('Position');
  });

  it('passes other topics through and refuses data that is not DEFLATE', () => {
    expect(decodeTopic('TimingData', { Lines: {} })).toEqual({
      topic: 'TimingData',
      data: { Lines: {} },
    });
    expect(() => decodeTopic('CarData.z', Buffer.from('not deflate').toString('base64'))).toThrow();
  });
});
