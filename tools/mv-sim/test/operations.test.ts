import { parse, validate } from 'graphql';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import * as operations from '../../../ui/lib/mv/operations.js';
import { createSchema } from '../src/schema.js';
import { buildSyntheticSession } from '../src/synthetic/index.js';
import { start, type Running } from './helpers.js';

const schema = createSchema();
const texts = Object.entries(operations) as [string, string][];

function errorsOf(text: string): string[] {
  return validate(schema, parse(text)).map((error) => error.message);
}

/** For each operation, one field name a typo could break. */
const MUTATIONS: Record<string, [string, string]> = {
  SNAPSHOT_QUERY: ['TrackStatus', 'TrackState'],
  SNAPSHOT_CURRENT_QUERY: ['f1LiveTimingState', 'f1LiveTimingStat'],
  SESSION_CLOCK_QUERY: ['ExtrapolatedClock', 'ExtrapolatedClocks'],
  SESSION_CLOCK_CURRENT_QUERY: ['f1LiveTimingState', 'f1LiveTimingStat'],
  SESSION_QUERY: ['LapSeries', 'LapSerie'],
  TRACK_POSITION_QUERY: ['liveTimingState', 'liveTimingStat'],
  TRACK_POSITION_CURRENT_QUERY: ['f1LiveTimingState', 'f1LiveTimingStat'],
  SESSION_CURRENT_QUERY: ['f1LiveTimingState', 'f1LiveTimingStat'],
  PING_QUERY: ['__typename', '__typenam'],
  FACTS_QUERY: ['platform', 'platfrom'],
  PLAYERS_QUERY: ['contentId', 'contentID'],
  CREATE_PLAYER_MUTATION: ['playerCreate', 'createPlayer'],
  DELETE_PLAYER_MUTATION: ['playerDelete', 'playerRemove'],
  SET_BOUNDS_MUTATION: ['height', 'hieght'],
  SET_ALWAYS_ON_TOP_MUTATION: ['playerSetAlwaysOnTop', 'playerSetOnTop'],
  SYNC_STATE_QUERY: ['interpolatedCurrentTime', 'interpolatedTime'],
  SYNC_MUTATION: ['playerSync', 'playerResync'],
  AUDIO_PLAYERS_QUERY: ['driverNumber', 'number'],
  SET_MUTED_MUTATION: ['playerSetMuted', 'playerMute'],
  SET_VOLUME_MUTATION: ['playerSetVolume', 'playerVolume'],
};

describe('operation texts against the schema', () => {
  it('covers every operation the interface sends', () => {
    expect(texts.map(([name]) => name).sort()).toEqual(Object.keys(MUTATIONS).sort());
  });

  it.each(texts)('%s validates', (_name, text) => {
    expect(errorsOf(text)).toEqual([]);
  });

  it.each(texts)('%s fails with a mistyped field', (name, text) => {
    const [from, to] = MUTATIONS[name]!;
    expect(text).toContain(from);
    const errors = errorsOf(text.replace(from, to));
    expect(errors.length).toBeGreaterThan(0);
    expect(errors.join('\n')).toContain(to);
  });

  it.each([
    [
      'an unknown argument',
      'mutation { playerSync(id: "1", force: true) }',
      'Unknown argument "force"',
    ],
    [
      'a variable of the wrong type',
      'mutation SetVolume($id: ID!, $volume: String!) { playerSetVolume(id: $id, volume: $volume) }',
      'Variable "$volume" of type "String!" used in position expecting type "Float!"',
    ],
    [
      'a missing required argument',
      'mutation { playerDelete }',
      'argument "id" of type "ID!" is required',
    ],
    ['a scalar with a selection', '{ version { major } }', 'must not have a selection'],
  ])('rejects %s', (_name, text, message) => {
    expect(errorsOf(text).join('\n')).toContain(message);
  });

  it('gives every field a resolver', () => {
    for (const typeName of ['Query', 'Mutation']) {
      const type = typeName === 'Query' ? schema.getQueryType()! : schema.getMutationType()!;
      for (const field of Object.values(type.getFields())) {
        expect(field.resolve, `${typeName}.${field.name}`).toBeTypeOf('function');
      }
    }
  });
});

describe('operations answered over HTTP', () => {
  let run: Running;
  beforeAll(async () => {
    // Mid-sprint of the synthetic weekend: every snapshot topic has data by then.
    run = await start({
      session: buildSyntheticSession('sprint', 1),
      startMs: 20 * 60_000,
      paused: true,
      withPlayer: true,
    });
  }, 30_000);
  afterAll(() => run.close());

  it('Snapshot: the eleven topics as JSON objects and the clock in milliseconds', async () => {
    const { status, body } = await run.gql(operations.SNAPSHOT_QUERY);
    expect(status).toBe(200);
    expect(body.errors).toBeUndefined();
    const state = body.data!.liveTimingState as Record<string, unknown>;
    const names = [
      'SessionInfo',
      'SessionStatus',
      'DriverList',
      'TimingData',
      'TimingAppData',
      'RaceControlMessages',
      'WeatherData',
      'LapCount',
      'TrackStatus',
      'CarData',
      'LapSeries',
    ];
    expect(Object.keys(state)).toEqual(names);
    for (const name of names) expect(state[name], name).toBeTypeOf('object');
    for (const name of names) expect(state[name], name).not.toBeNull();
    const clock = body.data!.f1LiveTimingClock as Record<string, unknown>;
    expect(clock).toEqual({
      trackTime: expect.any(Number),
      systemTime: expect.any(Number),
      liveTimingStartTime: expect.any(Number),
      paused: true,
    });
    expect(clock.trackTime as number).toBeGreaterThan(clock.liveTimingStartTime as number);
  });

  it("TrackPosition: the newest batch of every car's place on the circuit", async () => {
    const { status, body } = await run.gql(operations.TRACK_POSITION_QUERY);
    expect(status).toBe(200);
    expect(body.errors).toBeUndefined();
    const state = body.data!.liveTimingState as { Position: { Position: unknown[] } };
    expect(Object.keys(state)).toEqual(['Position']);
    const batch = state.Position.Position as { Timestamp: string; Entries: object }[];
    expect(batch).toHaveLength(4);
    for (const sample of batch) {
      expect(Date.parse(sample.Timestamp)).not.toBeNaN();
      expect(Object.values(sample.Entries)[0]).toEqual({
        Status: expect.stringMatching(/^(OnTrack|OffTrack)$/),
        X: expect.any(Number),
        Y: expect.any(Number),
        Z: expect.any(Number),
      });
    }
    const current = await run.gql(operations.TRACK_POSITION_CURRENT_QUERY);
    expect(current.body.data!.f1LiveTimingState).toEqual(state);
  });

  it('ping and facts', async () => {
    expect((await run.gql(operations.PING_QUERY)).body).toEqual({ data: { __typename: 'Query' } });
    const facts = await run.gql(operations.FACTS_QUERY);
    expect(facts.body.data).toEqual({
      version: '2.7.3',
      systemInfo: { platform: process.platform, arch: process.arch },
    });
  });

  it('the player operations in the order the interface uses them', async () => {
    const players = await run.gql(operations.PLAYERS_QUERY);
    const list = players.body.data!.players as { id: string; streamData: { contentId: string } }[];
    expect(list).toHaveLength(1);
    expect(list[0]).toMatchObject({
      id: '1',
      type: 'ADDITIONAL',
      driverData: null,
      streamData: { title: 'INTERNATIONAL', channelId: 1025 },
    });
    const contentId = list[0]!.streamData.contentId;

    const bounds = { x: 10, y: 20, width: 640, height: 360 };
    const created = await run.gql(operations.CREATE_PLAYER_MUTATION, {
      input: { contentId, driverNumber: 44, bounds },
    });
    const id = created.body.data!.playerCreate as string;
    expect(id).toBe('2');
    const channel = await run.gql(operations.CREATE_PLAYER_MUTATION, {
      input: { contentId, streamTitle: 'pit lane', bounds },
    });
    expect(channel.body.data!.playerCreate).toBe('3');

    const after = (await run.gql(operations.PLAYERS_QUERY)).body.data!.players;
    expect(after).toEqual([
      expect.objectContaining({ id: '1' }),
      {
        id: '2',
        type: 'OBC',
        streamData: { channelId: 4144, contentId, title: 'HAM' },
        driverData: { driverNumber: 44 },
        bounds,
      },
      {
        id: '3',
        type: 'ADDITIONAL',
        streamData: { channelId: 1031, contentId, title: 'PIT LANE' },
        driverData: null,
        bounds,
      },
    ]);

    const moved = await run.gql(operations.SET_BOUNDS_MUTATION, {
      id,
      bounds: { x: 0, y: 0, width: 800, height: 450 },
    });
    expect(moved.body.data).toEqual({ playerSetBounds: { x: 0, y: 0, width: 800, height: 450 } });
    expect(
      (await run.gql(operations.SET_ALWAYS_ON_TOP_MUTATION, { id, alwaysOnTop: true })).body.data,
    ).toEqual({ playerSetAlwaysOnTop: true });
    expect((await run.gql(operations.SET_MUTED_MUTATION, { id, muted: false })).body.data).toEqual({
      playerSetMuted: false,
    });
    expect((await run.gql(operations.SET_VOLUME_MUTATION, { id, volume: 35 })).body.data).toEqual({
      playerSetVolume: 35,
    });

    const audio = (await run.gql(operations.AUDIO_PLAYERS_QUERY)).body.data!.players as unknown[];
    expect(audio[1]).toEqual({
      id: '2',
      streamData: { title: 'HAM' },
      driverData: { driverNumber: 44 },
      state: { muted: false, volume: 35 },
    });
    // A newly opened stream starts muted; the first window is the one heard.
    expect(audio[2]).toMatchObject({ state: { muted: true, volume: 100 } });
    expect(audio[0]).toMatchObject({ state: { muted: false } });

    const sync = (await run.gql(operations.SYNC_STATE_QUERY)).body.data!.players as {
      state: { interpolatedCurrentTime: number };
    }[];
    expect(sync).toHaveLength(3);
    expect(sync[0]!.state).toEqual({
      paused: true,
      muted: false,
      volume: 100,
      interpolatedCurrentTime: 1200,
    });
    // Opened streams buffer a little behind the one already playing.
    expect(sync[1]!.state.interpolatedCurrentTime).toBeLessThan(1200);
    expect((await run.gql(operations.SYNC_MUTATION, { id })).body.data).toEqual({
      playerSync: true,
    });
    const synced = (await run.gql(operations.SYNC_STATE_QUERY)).body.data!.players as {
      state: { interpolatedCurrentTime: number };
    }[];
    expect(synced[1]!.state.interpolatedCurrentTime).toBe(1200);

    expect((await run.gql(operations.DELETE_PLAYER_MUTATION, { id })).body.data).toEqual({
      playerDelete: true,
    });
    const gone = await run.gql(operations.DELETE_PLAYER_MUTATION, { id });
    expect(gone.body.data).toBeNull();
    expect(gone.body.errors![0]!.message).toBe('No player with id 2');
  });
});
