import { spawn, type ChildProcess } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it } from 'vitest';
import { parseArgs, type CliOptions } from '../src/cli.js';

const defaults: CliOptions = {
  recording: null,
  synthetic: 'race',
  seed: 1,
  port: 10101,
  speed: 1,
  startMs: 0,
  paused: false,
  withPlayer: false,
  version: null,
  createDelay: { minMs: 200, maxMs: 800 },
  schema: 'full',
  bigintAsText: false,
  help: false,
};

describe('parseArgs', () => {
  it.each<[string[], Partial<CliOptions>]>([
    [[], {}],
    [['--synthetic', 'qualifying', '--seed', '42'], { synthetic: 'qualifying', seed: 42 }],
    [
      ['--recording', '/tmp/x', '--port=0', '--speed', '20'],
      { recording: '/tmp/x', port: 0, speed: 20 },
    ],
    [
      ['--start-ms', '90000', '--paused', '--with-player'],
      { startMs: 90_000, paused: true, withPlayer: true },
    ],
    [['--mv-version', '2.8.0', '-h'], { version: '2.8.0', help: true }],
    [
      ['--player-create-delay-ms', '0-0', '--schema', 'current', '--bigint-as-text'],
      { createDelay: { minMs: 0, maxMs: 0 }, schema: 'current', bigintAsText: true },
    ],
    [['--player-create-delay-ms=50-1500'], { createDelay: { minMs: 50, maxMs: 1500 } }],
  ])('%j', (argv, expected) => {
    expect(parseArgs(argv)).toEqual({ ...defaults, ...expected });
  });

  it.each([
    [['--synthetic', 'fp2'], /--synthetic must be one of race, sprint, qualifying, practice/],
    [['--port', '70000'], /--port needs a valid number, got "70000"/],
    [
      ['--player-create-delay-ms', '800-200'],
      /MIN-MAX in milliseconds with MIN <= MAX, got "800-200"/,
    ],
    [['--player-create-delay-ms', '300'], /MIN-MAX/],
    [['--schema', 'legacy'], /--schema must be full or current/],
    [['--speed', '0'], /--speed/],
    [['--speed'], /--speed needs a valid number, got nothing/],
    [['--seed', '1.5'], /--seed/],
    [['--start-ms', '-1'], /--start-ms/],
    [['--recording'], /--recording needs a path/],
    [['--recording', 'x', '--synthetic', 'race'], /cannot be combined/],
    [['--fast'], /unknown argument --fast/],
  ])('refuses %j', (argv, message) => {
    expect(() => parseArgs(argv)).toThrow(message);
  });
});

const here = dirname(fileURLToPath(import.meta.url));
const script = resolve(here, '..', 'mv-sim');
const built = existsSync(resolve(here, '..', 'dist', 'main.js'));
if (!built)
  console.warn(
    'cli.test: dist/main.js is missing (npm test builds it); the end-to-end run is skipped',
  );

let child: ChildProcess | null = null;
afterEach(() => {
  child?.kill('SIGTERM');
  child = null;
});

/** Starts the script and resolves with the line it prints once it listens. */
function launch(args: string[]): Promise<string> {
  return new Promise((resolvePromise, reject) => {
    const proc = spawn(script, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    child = proc;
    let out = '';
    let err = '';
    proc.stdout!.on('data', (chunk: Buffer) => {
      out += chunk.toString();
      if (out.includes('\n')) resolvePromise(out.trim());
    });
    proc.stderr!.on('data', (chunk: Buffer) => (err += chunk.toString()));
    proc.on('exit', (code) => reject(new Error(`exited with ${code}: ${err}`)));
  });
}

describe.skipIf(!built)('the mv-sim script', () => {
  it('prints where it listens and serves a sped-up synthetic race', async () => {
    const line = await launch([
      '--synthetic',
      'sprint',
      '--port',
      '0',
      '--speed',
      '50',
      '--with-player',
    ]);
    const match = /^mv-sim listening on (http:\/\/127\.0\.0\.1:(\d+)\/api\/graphql)$/.exec(line);
    expect(match).not.toBeNull();
    const status = (await (
      await fetch(match![1]!.replace('/api/graphql', '/sim/status'))
    ).json()) as Record<string, unknown>;
    expect(status).toMatchObject({ speed: 50, paused: false, source: 'synthetic:sprint (seed 1)' });
    const answer = await fetch(match![1]!, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ query: '{ version players { streamData { title } } }' }),
    });
    expect(await answer.json()).toEqual({
      data: { version: '2.7.3', players: [{ streamData: { title: 'INTERNATIONAL' } }] },
    });
  });

  it('fails with a clear message on a bad argument and on a missing recording', async () => {
    await expect(launch(['--speed', 'fast'])).rejects.toThrow(
      /exited with 2: mv-sim: --speed needs a valid number/,
    );
    await expect(launch(['--recording', join(here, 'no-such-folder')])).rejects.toThrow(
      /exited with 1: mv-sim: recording not found/,
    );
  });
});
