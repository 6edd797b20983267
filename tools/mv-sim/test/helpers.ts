import type { Json } from '../src/merge.js';
import { Simulator, type SimulatorOptions } from '../src/server.js';
import type { FeedMessage, Session } from '../src/session.js';

export const EPOCH = Date.UTC(2026, 6, 5, 13, 58, 30);

/** A small session: three cars, ten minutes, a lap change every two minutes. */
export function tinySession(): Session {
  const messages: FeedMessage[] = [
    {
      offsetMs: 0,
      topic: 'SessionInfo',
      data: { Key: 9999, Meeting: { Key: 1, Name: 'Test Grand Prix' }, Type: 'Race', Name: 'Race' },
    },
    {
      offsetMs: 0,
      topic: 'DriverList',
      data: {
        '1': { Tla: 'NOR', FirstName: 'Lando', LastName: 'Norris', TeamName: 'McLaren' },
        '16': { Tla: 'LEC', FirstName: 'Charles', LastName: 'Leclerc', TeamName: 'Ferrari' },
        '44': { Tla: 'HAM', FirstName: 'Lewis', LastName: 'Hamilton', TeamName: 'Ferrari' },
      },
    },
    { offsetMs: 0, topic: 'LapCount', data: { CurrentLap: 1, TotalLaps: 5 } },
  ];
  for (let lap = 2; lap <= 5; lap++) {
    messages.push({ offsetMs: (lap - 1) * 120_000, topic: 'LapCount', data: { CurrentLap: lap } });
  }
  return {
    source: 'test:tiny',
    messages,
    durationMs: 600_000,
    epochMs: EPOCH,
    startEpochMs: EPOCH + 60_000,
  };
}

/** A hand-driven wall clock for the playback. */
export class FakeClock {
  ms = 1_000_000;
  readonly now = (): number => this.ms;
  advance(ms: number): void {
    this.ms += ms;
  }
}

export interface GraphqlAnswer {
  status: number;
  body: { data?: Record<string, unknown> | null; errors?: { message: string }[] };
}

export interface Running {
  sim: Simulator;
  base: string;
  gql(query: string, variables?: Record<string, Json>): Promise<GraphqlAnswer>;
  control(body: unknown): Promise<{ status: number; body: Record<string, unknown> }>;
  get(path: string): Promise<unknown>;
  close(): Promise<void>;
}

/** Starts a simulator on a free port of the loopback address. */
export async function start(options: Partial<SimulatorOptions> = {}): Promise<Running> {
  // Players appear at once unless a test asks for MultiViewer's creation delay.
  const sim = new Simulator({
    session: tinySession(),
    createDelay: { minMs: 0, maxMs: 0 },
    ...options,
  });
  const port = await sim.listen(0);
  const base = `http://127.0.0.1:${port}`;
  return {
    sim,
    base,
    async gql(query, variables) {
      const response = await fetch(`${base}/api/graphql`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(variables ? { query, variables } : { query }),
      });
      return { status: response.status, body: (await response.json()) as GraphqlAnswer['body'] };
    },
    async control(body) {
      const response = await fetch(`${base}/sim/control`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
      return { status: response.status, body: (await response.json()) as Record<string, unknown> };
    },
    async get(path) {
      return (await fetch(`${base}${path}`)).json();
    },
    close: () => sim.close(),
  };
}
