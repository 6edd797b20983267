import { parseArgs, USAGE } from './cli.js';
import { loadRecording } from './recording.js';
import { Simulator } from './server.js';
import { buildSyntheticSession } from './synthetic/index.js';

async function main(): Promise<number> {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    process.stderr.write(`mv-sim: ${(error as Error).message}\n${USAGE}\n`);
    return 2;
  }
  if (options.help) {
    process.stdout.write(`${USAGE}\n`);
    return 0;
  }
  let session;
  try {
    session = options.recording
      ? loadRecording(options.recording)
      : buildSyntheticSession(options.synthetic, options.seed);
  } catch (error) {
    process.stderr.write(`mv-sim: ${(error as Error).message}\n`);
    return 1;
  }
  const simulator = new Simulator({
    session,
    speed: options.speed,
    startMs: options.startMs,
    paused: options.paused,
    seed: options.seed,
    withPlayer: options.withPlayer,
    createDelay: options.createDelay,
    schema: options.schema,
    bigintAsText: options.bigintAsText,
    ...(options.version ? { version: options.version } : {}),
  });
  let port: number;
  try {
    port = await simulator.listen(options.port);
  } catch (error) {
    const code = (error as NodeJS.ErrnoException).code;
    const reason =
      code === 'EADDRINUSE'
        ? `port ${options.port} is already in use (is MultiViewer or another mv-sim running?)`
        : (error as Error).message;
    process.stderr.write(`mv-sim: cannot listen on 127.0.0.1:${options.port}: ${reason}\n`);
    return 1;
  }
  process.stdout.write(`mv-sim listening on http://127.0.0.1:${port}/api/graphql\n`);
  const stop = (): void => {
    void simulator.close().then(() => process.exit(0));
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
  return -1;
}

void main().then((code) => {
  if (code >= 0) process.exit(code);
});
