import { describe, expect, it } from 'vitest';
import { Playback } from '../src/playback.js';
import { PlayerTable, type PlaybackView } from '../src/players.js';
import { FakeClock } from './helpers.js';

const INSTANT = { minMs: 0, maxMs: 0 };

describe('Playback', () => {
  it('advances with the speed factor and stops at the end', () => {
    const clock = new FakeClock();
    const playback = new Playback({ durationMs: 60_000, speed: 4, now: clock.now });
    clock.advance(5_000);
    expect([playback.offsetMs, playback.liveEdgeMs]).toEqual([20_000, 20_000]);
    playback.setSpeed(0.5);
    clock.advance(10_000);
    expect(playback.offsetMs).toBe(25_000);
    clock.advance(1_000_000);
    expect(playback.offsetMs).toBe(60_000);
  });

  it.each([
    // [what happens, offset, live edge] after 10 s of wall time at speed 1
    ['keeps playing live', () => undefined, 15_000, 15_000],
    [
      'pause: the position holds, the broadcast goes on',
      (p: Playback) => p.setPaused(true),
      5_000,
      15_000,
    ],
    ['seek back: behind live', (p: Playback) => p.seek(1_000), 11_000, 15_000],
    ['seek past the edge: live again', (p: Playback) => p.seek(40_000), 50_000, 50_000],
    ['seek before the start clamps to 0', (p: Playback) => p.seek(-500), 10_000, 15_000],
  ])('%s', (_name, act, offset, edge) => {
    const clock = new FakeClock();
    const playback = new Playback({ durationMs: 100_000, startMs: 5_000, now: clock.now });
    act(playback);
    clock.advance(10_000);
    expect([playback.offsetMs, playback.liveEdgeMs]).toEqual([offset, edge]);
  });

  it('rejects speeds it cannot play', () => {
    expect(() => new Playback({ durationMs: 1, speed: 0 })).toThrow(/speed/);
    const playback = new Playback({ durationMs: 1 });
    expect(() => playback.setSpeed(Number.NaN)).toThrow(/speed/);
    expect(() => playback.seek(Number.POSITIVE_INFINITY)).toThrow(/seekMs/);
  });
});

describe('PlayerTable', () => {
  const state = {
    SessionInfo: { Key: 5, Meeting: { Key: 2 } },
    DriverList: { '44': { Tla: 'HAM', TeamName: 'Ferrari' }, _kf: true },
  };
  const view = (offsetMs: number, paused = false): PlaybackView => ({
    offsetMs,
    paused,
    liveEdgeMs: offsetMs,
    state,
  });
  const position = (table: PlayerTable, id: string, offsetMs: number): number => {
    const player = table.one(id, view(offsetMs)) as { state: { interpolatedCurrentTime: number } };
    return player.state.interpolatedCurrentTime;
  };

  it('lets positions drift apart while playing and brings one back with sync', () => {
    const table = new PlayerTable({ seed: 9, createDelay: INSTANT });
    const first = table.create({ contentId: '1000000005' }, view(0));
    const second = table.create({ contentId: '1000000005', driverTla: 'ham' }, view(0));
    expect(position(table, first, 0)).toBe(0);
    // An hour of playback: drift rates of up to 12 ms/s add up to seconds.
    const drifts = [first, second].map((id) => position(table, id, 3_600_000) - 3600);
    expect(drifts.some((d) => Math.abs(d) > 0.3)).toBe(true);
    expect(drifts.every((d) => Math.abs(d) <= 10)).toBe(true);
    // The first window is the one heard: the second is brought to it, not to the clock.
    expect(position(table, first, 3_600_000)).not.toBe(3600);
    expect(table.sync(second, view(3_600_000))).toBe(true);
    expect(position(table, second, 3_600_000)).toBe(position(table, first, 3_600_000));
    // The one heard has no other to follow, so it goes back to the session clock.
    expect(table.sync(first, view(3_600_000))).toBe(true);
    expect(position(table, first, 3_600_000)).toBe(3600);
  });

  it('syncs to the session clock when no other window is heard', () => {
    const table = new PlayerTable({ seed: 9, createDelay: INSTANT });
    const first = table.create({ contentId: '1000000005' }, view(0));
    const second = table.create({ contentId: '1000000005', driverTla: 'ham' }, view(0));
    table.setMuted(first, true);
    position(table, first, 3_600_000);
    expect(table.sync(second, view(3_600_000))).toBe(true);
    expect(position(table, second, 3_600_000)).toBe(3600);
  });

  it('holds a paused window while the session moves on, and seeks it', () => {
    const table = new PlayerTable({ seed: 1, createDelay: INSTANT });
    const id = table.create({ contentId: '1000000005' }, view(10_000));
    table.setPaused(id, true, view(10_000));
    expect(position(table, id, 14_000)).toBe(10);
    expect(table.seekTo(id, null, 2.5, view(14_000))).toBe(12.5);
    expect(table.seekTo(id, 100, null, view(14_000))).toBe(100);
  });

  it.each([
    ['unknown content', { contentId: '42' }, 'Unknown content id 42'],
    [
      'unknown car',
      { contentId: '1000000005', driverNumber: 99 },
      'No onboard stream for driver #99',
    ],
    [
      'unknown channel',
      { contentId: '1000000005', streamTitle: 'F1 KIDS' },
      'No stream titled "F1 KIDS"',
    ],
    [
      'unknown channel id',
      { contentId: '1000000005', channelId: 7 },
      'No stream with channel id 7',
    ],
    [
      'an empty window',
      { contentId: '1000000005', bounds: { x: 0, y: 0, width: 0, height: 10 } },
      'bounds width and height must be positive',
    ],
  ])('refuses to open a player for %s', (_name, input, message) => {
    expect(() => new PlayerTable({ seed: 1, createDelay: INSTANT }).create(input, view(0))).toThrow(
      message,
    );
  });

  it('checks volume and unknown ids', () => {
    const table = new PlayerTable({ seed: 1, createDelay: INSTANT });
    const id = table.create({ contentId: '1000000005' }, view(0));
    expect(() => table.setVolume(id, 101)).toThrow('volume must be between 0 and 100');
    expect(table.setVolume(id, 0)).toBe(0);
    expect(() => table.setMuted('9', true)).toThrow('No player with id 9');
  });
});
