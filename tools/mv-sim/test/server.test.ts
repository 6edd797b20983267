import { afterEach, describe, expect, it } from 'vitest';
import {
  CREATE_PLAYER_MUTATION,
  PING_QUERY,
  PLAYERS_QUERY,
  SET_MUTED_MUTATION,
  SNAPSHOT_QUERY,
  SYNC_STATE_QUERY,
} from '../../../ui/lib/mv/operations.js';
import { EPOCH, FakeClock, start, type Running } from './helpers.js';

let run: Running | null = null;
afterEach(async () => {
  await run?.close();
  run = null;
});

const contentId = '1000009999';

describe('control endpoints', () => {
  it('reports and changes the playback', async () => {
    const clock = new FakeClock();
    run = await start({ now: clock.now, speed: 2, startMs: 1000 });
    expect(await run.get('/sim/status')).toEqual({
      offsetMs: 1000,
      durationMs: 600_000,
      paused: false,
      speed: 2,
      source: 'test:tiny',
    });
    clock.advance(500);
    expect(await run.get('/sim/status')).toMatchObject({ offsetMs: 2000 });
    const changed = await run.control({ seekMs: 250_000, paused: true, speed: 20 });
    expect(changed).toEqual({
      status: 200,
      body: {
        offsetMs: 250_000,
        durationMs: 600_000,
        paused: true,
        speed: 20,
        source: 'test:tiny',
      },
    });
    clock.advance(10_000);
    const snapshot = await run.gql(SNAPSHOT_QUERY);
    expect((snapshot.body.data!.liveTimingState as Record<string, unknown>).LapCount).toEqual({
      CurrentLap: 3,
      TotalLaps: 5,
    });
    await run.control({ paused: false });
    clock.advance(1_000);
    expect(await run.get('/sim/status')).toMatchObject({ offsetMs: 270_000, paused: false });
    // Playback stops at the end of the session.
    await run.control({ seekMs: 10_000_000 });
    expect(await run.get('/sim/status')).toMatchObject({ offsetMs: 600_000 });
  });

  it.each([
    [{ seekMs: 'soon' }, /seekMs/],
    [{ paused: 'yes' }, /paused/],
    [{ speed: 0 }, /speed/],
    [{ fault: { status: 99 } }, /status/],
    [{ fault: { latency: 5 } }, /unknown fault member latency/],
    [{ fault: { dropConnection: 1 } }, /dropConnection/],
    [{ rewind: true }, /unknown control member rewind/],
    [[1, 2], /JSON object/],
  ])('refuses %j without changing anything', async (body, message) => {
    run = await start({ paused: true });
    const answer = await run.control(body);
    expect(answer.status).toBe(400);
    expect(String(answer.body.error)).toMatch(message);
    expect(await run.get('/sim/status')).toMatchObject({ offsetMs: 0, paused: true, speed: 1 });
  });

  it('logs every mutation with its variables, in order, and no queries', async () => {
    run = await start({ paused: true, withPlayer: true });
    await run.gql(PLAYERS_QUERY);
    await run.gql(SET_MUTED_MUTATION, { id: '1', muted: true });
    await run.gql(CREATE_PLAYER_MUTATION, { input: { contentId, driverNumber: 16 } });
    await run.gql(SET_MUTED_MUTATION, { id: '7', muted: false });
    const log = (await run.get('/sim/log')) as Record<string, unknown>[];
    expect(log.map((e) => [e.seq, e.operationName, e.fields, e.variables, e.applied])).toEqual([
      [1, 'SetMuted', ['playerSetMuted'], { id: '1', muted: true }, true],
      [2, 'CreatePlayer', ['playerCreate'], { input: { contentId, driverNumber: 16 } }, true],
      [3, 'SetMuted', ['playerSetMuted'], { id: '7', muted: false }, true],
    ]);
  });

  it('answers 404 elsewhere and 405 for GET on the GraphQL path', async () => {
    run = await start();
    expect((await fetch(`${run.base}/nothing`)).status).toBe(404);
    expect((await fetch(`${run.base}/api/graphql`)).status).toBe(405);
  });
});

describe('GraphQL transport', () => {
  it.each([
    ['not JSON', '{"query":', 400, 'Body is not valid JSON'],
    ['no query', '{"variables":{}}', 400, 'Must provide query string.'],
    ['a syntax error', '{"query":"{ players { id "}', 400, 'Syntax Error'],
    [
      'variables that are not an object',
      '{"query":"{ version }","variables":[1]}',
      400,
      'Variables must be an object.',
    ],
  ])('rejects %s', async (_name, body, status, message) => {
    run = await start();
    const response = await fetch(`${run.base}/api/graphql`, { method: 'POST', body });
    expect(response.status).toBe(status);
    const answer = (await response.json()) as { errors: { message: string }[] };
    expect(answer.errors[0]!.message).toContain(message);
  });

  it('reports a variable that does not fit its type as an error, executing nothing', async () => {
    run = await start({ withPlayer: true });
    const answer = await run.gql(SET_MUTED_MUTATION, { id: '1', muted: 'quiet' });
    expect(answer.body.data).toBeUndefined();
    expect(answer.body.errors![0]!.message).toContain('Boolean cannot represent');
  });

  it('picks the named operation of a document with several', async () => {
    run = await start();
    const response = await fetch(`${run.base}/api/graphql`, {
      method: 'POST',
      body: JSON.stringify({
        query: 'query A { version } query B { __typename }',
        operationName: 'B',
      }),
    });
    expect(await response.json()).toEqual({ data: { __typename: 'Query' } });
  });
});

describe('fault injection', () => {
  it('adds latency before answering', async () => {
    run = await start();
    await run.control({ fault: { latencyMs: 300 } });
    const began = performance.now();
    expect((await run.gql(PING_QUERY)).status).toBe(200);
    expect(performance.now() - began).toBeGreaterThanOrEqual(290);
  });

  it('fails with an HTTP status and leaves mutations undone', async () => {
    run = await start({ withPlayer: true });
    await run.control({ fault: { status: 503 } });
    const answer = await run.gql(SET_MUTED_MUTATION, { id: '1', muted: true });
    expect(answer).toEqual({ status: 503, body: { errors: [{ message: 'Simulated HTTP 503' }] } });
    await run.control({ fault: null });
    const audio = await run.gql(SYNC_STATE_QUERY);
    expect(audio.body.data).toMatchObject({ players: [{ state: { muted: false } }] });
    const log = (await run.get('/sim/log')) as { applied: boolean }[];
    expect(log.map((e) => e.applied)).toEqual([false]);
  });

  it('adds GraphQL errors: queries keep their data, mutations fail whole', async () => {
    run = await start({ withPlayer: true });
    await run.control({ fault: { graphqlErrors: true } });
    const query = await run.gql(PING_QUERY);
    expect(query.body).toEqual({
      data: { __typename: 'Query' },
      errors: [{ message: 'Simulated MultiViewer error', extensions: { code: 'SIMULATED' } }],
    });
    const mutation = await run.gql(SET_MUTED_MUTATION, { id: '1', muted: true });
    expect(mutation.status).toBe(200);
    expect(mutation.body.data).toBeNull();
    expect(mutation.body.errors).toHaveLength(1);
    await run.control({ fault: null });
    expect((await run.gql(SYNC_STATE_QUERY)).body.data).toMatchObject({
      players: [{ state: { muted: false } }],
    });
  });

  it('sends a body that is not JSON', async () => {
    run = await start();
    await run.control({ fault: { malformedBody: true } });
    const response = await fetch(`${run.base}/api/graphql`, {
      method: 'POST',
      body: JSON.stringify({ query: SNAPSHOT_QUERY }),
    });
    expect(response.status).toBe(200);
    expect(response.headers.get('content-type')).toContain('application/json');
    const text = await response.text();
    expect(text.length).toBeGreaterThan(0);
    expect(() => JSON.parse(text)).toThrow();
  });

  it('drops the connection', async () => {
    run = await start();
    await run.control({ fault: { dropConnection: true } });
    await expect(run.gql(PING_QUERY)).rejects.toThrow();
    await run.control({ fault: null });
    expect((await run.gql(PING_QUERY)).status).toBe(200);
  });

  it('behaves as MultiViewer with no session loaded', async () => {
    run = await start({ withPlayer: true });
    await run.control({ fault: { noSession: true } });
    const snapshot = await run.gql(SNAPSHOT_QUERY);
    expect(snapshot.body).toEqual({ data: { liveTimingState: null, f1LiveTimingClock: null } });
    expect((await run.gql(PLAYERS_QUERY)).body).toEqual({ data: { players: [] } });
    const create = await run.gql(CREATE_PLAYER_MUTATION, { input: { contentId } });
    expect(create.body.errors![0]!.message).toBe('No session is loaded');
    // Control requests are never faulted.
    expect(await run.get('/sim/status')).toMatchObject({ source: 'test:tiny' });
  });

  it('replaces one fault by the next and clears with null', async () => {
    run = await start();
    await run.control({ fault: { status: 500 } });
    await run.control({ fault: { graphqlErrors: true } });
    const answer = await run.gql(PING_QUERY);
    expect(answer.status).toBe(200);
    expect(answer.body.errors).toHaveLength(1);
    await run.control({ fault: null });
    expect((await run.gql(PING_QUERY)).body).toEqual({ data: { __typename: 'Query' } });
  });
});

describe('live-timing clock', () => {
  async function clockOf(r: Running): Promise<Record<string, number | boolean>> {
    const answer = await r.gql(
      '{ f1LiveTimingClock { trackTime systemTime liveTimingStartTime paused } liveTimingClock { trackTime } }',
    );
    const data = answer.body.data!;
    expect((data.liveTimingClock as { trackTime: number }).trackTime).toBe(
      (data.f1LiveTimingClock as { trackTime: number }).trackTime,
    );
    return data.f1LiveTimingClock as Record<string, number | boolean>;
  }

  it('follows live, falls behind when paused or sent back, and catches up by seeking forward', async () => {
    const clock = new FakeClock();
    run = await start({ now: clock.now, startMs: 120_000 });
    clock.advance(30_000);
    expect(await clockOf(run)).toEqual({
      trackTime: EPOCH + 150_000,
      systemTime: EPOCH + 150_000,
      liveTimingStartTime: EPOCH + 60_000,
      paused: false,
    });
    await run.control({ paused: true });
    clock.advance(20_000);
    expect(await clockOf(run)).toMatchObject({
      trackTime: EPOCH + 150_000,
      systemTime: EPOCH + 170_000,
      paused: true,
    });
    await run.control({ paused: false, seekMs: 60_000 });
    clock.advance(1_000);
    expect(await clockOf(run)).toMatchObject({
      trackTime: EPOCH + 61_000,
      systemTime: EPOCH + 171_000,
      paused: false,
    });
    await run.control({ seekMs: 400_000 });
    expect(await clockOf(run)).toMatchObject({
      trackTime: EPOCH + 400_000,
      systemTime: EPOCH + 400_000,
    });
  });
});

describe('the schema a real MultiViewer client sees', () => {
  const SNAPSHOT_CURRENT = '{ f1LiveTimingState { LapCount } f1LiveTimingClock { trackTime } }';

  it('serves the current and the deprecated names side by side by default', async () => {
    run = await start();
    const both = await run.gql(`{ liveTimingState { LapCount } ${SNAPSHOT_CURRENT.slice(1)}`);
    expect(both.body.errors).toBeUndefined();
    expect(both.body.data!.liveTimingState).toEqual(both.body.data!.f1LiveTimingState);
    const deprecated = await run.gql(
      '{ __type(name: "Query") { fields(includeDeprecated: true) { name isDeprecated } } }',
    );
    const fields = (
      deprecated.body.data!.__type as { fields: { name: string; isDeprecated: boolean }[] }
    ).fields;
    expect(fields.filter((f) => f.isDeprecated).map((f) => f.name)).toEqual([
      'liveTimingState',
      'liveTimingClock',
    ]);
  });

  it('with the current schema refuses the older names and answers the current ones', async () => {
    run = await start({ schema: 'current' });
    const old = await run.gql(SNAPSHOT_QUERY);
    expect(old.status).toBe(400);
    expect(old.body.errors![0]!.message).toContain(
      'Cannot query field "liveTimingState" on type "Query".',
    );
    const current = await run.gql(SNAPSHOT_CURRENT);
    expect(current.body.data!.f1LiveTimingState).toEqual({
      LapCount: { CurrentLap: 1, TotalLaps: 5 },
    });
  });

  it.each([
    [false, EPOCH + 1000],
    [true, String(EPOCH + 1000)],
  ])('BigInt as text: %s', async (asText, expected) => {
    const clock = new FakeClock();
    run = await start({ now: clock.now, startMs: 1000, paused: true, bigintAsText: asText });
    const answer = await run.gql('{ f1LiveTimingClock { trackTime } }');
    expect(answer.body.data).toEqual({ f1LiveTimingClock: { trackTime: expected } });
  });

  it('answers the remaining player mutations and Mutation.version', async () => {
    run = await start({ withPlayer: true });
    const answer = await run.gql(
      `mutation ($id: ID!) {
        version
        on: playerSetAlwaysOnTop(id: $id)
        off: playerSetAlwaysOnTop(id: $id)
        set: playerSetAlwaysOnTop(id: $id, alwaysOnTop: true, level: FLOATING)
        speedo: playerSetSpeedometerVisibility(id: $id)
        shown: playerSetSpeedometerVisibility(id: $id, visible: true)
        header: playerSetDriverHeaderMode(id: $id, mode: OBC_LIVE_TIMING)
      }`,
      { id: '1' },
    );
    expect(answer.body).toEqual({
      data: {
        version: '2.7.3',
        on: true,
        off: false,
        set: true,
        speedo: false,
        shown: true,
        header: 'OBC_LIVE_TIMING',
      },
    });
  });

  it('keeps the rectangle members a move leaves out, also when creating', async () => {
    run = await start();
    const created = await run.gql(CREATE_PLAYER_MUTATION, {
      input: { contentId, bounds: { width: 400 } },
    });
    const id = created.body.data!.playerCreate as string;
    const moved = await run.gql(
      'mutation ($id: ID!, $b: RectangleInput!) { playerSetBounds(id: $id, bounds: $b) { x y width height } }',
      { id, b: { x: 5, height: 300 } },
    );
    // The window opens at MultiViewer's default rectangle with the width given.
    expect(moved.body.data).toEqual({ playerSetBounds: { x: 5, y: 100, width: 400, height: 300 } });
  });
});

describe('asynchronous player creation', () => {
  it('answers the id at once and opens the window only after the delay', async () => {
    const clock = new FakeClock();
    run = await start({ now: clock.now, createDelay: { minMs: 200, maxMs: 800 } });
    const created = await run.gql(CREATE_PLAYER_MUTATION, { input: { contentId } });
    const id = created.body.data!.playerCreate as string;
    const mute = () => run!.gql(SET_MUTED_MUTATION, { id, muted: true });
    expect((await mute()).body.errors![0]!.message).toBe(`No player with id ${id}`);
    expect((await run.gql(PLAYERS_QUERY)).body.data!.players).toEqual([]);
    clock.advance(199);
    expect((await mute()).body.errors).toBeDefined();
    clock.advance(601);
    expect((await mute()).body).toEqual({ data: { playerSetMuted: true } });
    expect((await run.gql(PLAYERS_QUERY)).body.data!.players).toHaveLength(1);
  });

  it('draws the delays from the seed, inside the range', async () => {
    const delays = async (seed: number): Promise<number[]> => {
      const clock = new FakeClock();
      run = await start({ now: clock.now, seed, createDelay: { minMs: 200, maxMs: 800 } });
      const out: number[] = [];
      for (let i = 0; i < 4; i++) {
        const id = (await run.gql(CREATE_PLAYER_MUTATION, { input: { contentId } })).body.data!
          .playerCreate as string;
        let waited = 0;
        while ((await run.gql(SET_MUTED_MUTATION, { id, muted: true })).body.errors) {
          clock.advance(50);
          waited += 50;
        }
        out.push(waited);
        clock.advance(1000);
      }
      await run.close();
      run = null;
      return out;
    };
    const first = await delays(3);
    expect(first.every((ms) => ms >= 200 && ms <= 850)).toBe(true);
    expect(new Set(first).size).toBeGreaterThan(1);
    expect(await delays(3)).toEqual(first);
  });
});

describe('disturbing a player behind the API', () => {
  it('moves a window and pushes its drift without logging a mutation', async () => {
    const clock = new FakeClock();
    run = await start({ now: clock.now, withPlayer: true, paused: true });
    const answer = await run.control({
      player: { id: '1', bounds: { x: 50, y: 0, width: 1280, height: 720 }, driftMs: -900 },
    });
    expect(answer.status).toBe(200);
    const players = (
      await run.gql('{ players { bounds { x } state { interpolatedCurrentTime } } }')
    ).body.data!.players;
    expect(players).toEqual([{ bounds: { x: 50 }, state: { interpolatedCurrentTime: 0 } }]);
    expect(await run.get('/sim/log')).toEqual([]);
  });

  it.each([
    [{ player: { id: '7', driftMs: 10 } }, 404, 'no player with id 7'],
    [{ player: { id: '1', driftMs: 'far' } }, 400, 'player.driftMs must be a number'],
    [{ player: { id: '1', bounds: { x: 0 } } }, 400, 'player.bounds must have integer'],
    [{ player: { id: '1', spin: true } }, 400, 'unknown player member spin'],
  ])('refuses %j', async (body, status, message) => {
    run = await start({ withPlayer: true });
    const answer = await run.control(body);
    expect(answer.status).toBe(status);
    expect(String(answer.body.error)).toContain(message);
  });
});
