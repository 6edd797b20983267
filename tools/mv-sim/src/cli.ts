import { SESSION_KINDS, type SessionKind } from './synthetic/index.js';

export interface CliOptions {
  recording: string | null;
  synthetic: SessionKind;
  seed: number;
  port: number;
  speed: number;
  startMs: number;
  paused: boolean;
  withPlayer: boolean;
  version: string | null;
  createDelay: { minMs: number; maxMs: number };
  schema: 'full' | 'current';
  bigintAsText: boolean;
  help: boolean;
}

export const USAGE = `usage: mv-sim [--recording PATH] [--synthetic race|sprint|qualifying|practice]
              [--seed N] [--port N] [--speed X] [--start-ms N] [--paused]
              [--with-player] [--mv-version TEXT] [--player-create-delay-ms MIN-MAX]
              [--schema full|current] [--bigint-as-text]

  --recording PATH   replay an archive folder of .jsonStream topics, a capture folder
                     (subscribe*.txt state and/or live.txt feed lines) or one such file
  --synthetic KIND   run the built-in session (default: race) when no recording is given
  --seed N           seed of the synthetic session and of player drift (default 1)
  --port N           port on 127.0.0.1 (default 10101; 0 picks a free one)
  --speed X          playback speed factor (default 1)
  --start-ms N       start the playback N milliseconds into the session
  --paused           start paused
  --with-player      open one INTERNATIONAL player at start
  --mv-version TEXT  version reported to clients (default 2.7.3)
  --player-create-delay-ms MIN-MAX
                     a created player appears after a random delay in this range,
                     as MultiViewer opens windows asynchronously (default 200-800)
  --schema KIND      "full" (default) serves the older liveTimingState and
                     liveTimingClock beside the current names; "current" only the latter
  --bigint-as-text   send the clock's BigInt values as base-10 text`;

function number(flag: string, text: string | undefined, check: (n: number) => boolean): number {
  const value = text === undefined ? NaN : Number(text);
  if (text === undefined || text.trim() === '' || !Number.isFinite(value) || !check(value)) {
    throw new Error(
      `${flag} needs a valid number, got ${text === undefined ? 'nothing' : `"${text}"`}`,
    );
  }
  return value;
}

/** Parses the command line; throws an Error with a readable message on misuse. */
export function parseArgs(argv: readonly string[]): CliOptions {
  const options: CliOptions = {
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
  let syntheticGiven = false;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i]!;
    const [flag, inline] =
      arg.startsWith('--') && arg.includes('=') ? arg.split(/=(.*)/s, 2) : [arg];
    const value = (): string | undefined => (inline !== undefined ? inline : argv[++i]);
    switch (flag) {
      case '--recording': {
        const path = value();
        if (!path) throw new Error('--recording needs a path');
        options.recording = path;
        break;
      }
      case '--synthetic': {
        const kind = value();
        if (!SESSION_KINDS.includes(kind as SessionKind)) {
          throw new Error(`--synthetic must be one of ${SESSION_KINDS.join(', ')}`);
        }
        options.synthetic = kind as SessionKind;
        syntheticGiven = true;
        break;
      }
      case '--seed':
        options.seed = number('--seed', value(), (n) => Number.isInteger(n) && n >= 0);
        break;
      case '--port':
        options.port = number('--port', value(), (n) => Number.isInteger(n) && n >= 0 && n < 65536);
        break;
      case '--speed':
        options.speed = number('--speed', value(), (n) => n > 0 && n <= 1000);
        break;
      case '--start-ms':
        options.startMs = number('--start-ms', value(), (n) => n >= 0);
        break;
      case '--paused':
        options.paused = true;
        break;
      case '--with-player':
        options.withPlayer = true;
        break;
      case '--mv-version': {
        const text = value();
        if (!text) throw new Error('--mv-version needs a version text');
        options.version = text;
        break;
      }
      case '--player-create-delay-ms': {
        const text = value() ?? '';
        const match = /^(\d+)-(\d+)$/.exec(text.trim());
        if (!match || Number(match[1]) > Number(match[2])) {
          throw new Error(
            `--player-create-delay-ms needs MIN-MAX in milliseconds with MIN <= MAX, got "${text}"`,
          );
        }
        options.createDelay = { minMs: Number(match[1]), maxMs: Number(match[2]) };
        break;
      }
      case '--schema': {
        const kind = value();
        if (kind !== 'full' && kind !== 'current') {
          throw new Error('--schema must be full or current');
        }
        options.schema = kind;
        break;
      }
      case '--bigint-as-text':
        options.bigintAsText = true;
        break;
      case '--help':
      case '-h':
        options.help = true;
        break;
      default:
        throw new Error(`unknown argument ${arg}`);
    }
  }
  if (options.recording !== null && syntheticGiven) {
    throw new Error('--recording and --synthetic cannot be combined');
  }
  return options;
}
