#!/usr/bin/env node
// Normaliser cost: how long mapToLiveTimingState takes for a full race state, once
// the Snapshot answer is parsed. Goal: median at most 1 ms for the Imola race state
// (20 cars with car data, 98 race-control messages). Also times the Miami sprint
// merged to its end. Prints figures; never fails on them.
//
// The interface's TypeScript is loaded through Vite (from the workspace's
// node_modules), so `npm ci` at the repository root must have run. The recordings
// come from ../shared/fixtures.
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ui = join(root, 'ui');
const { createServer } = await import('vite').catch(() => {
  console.error('vite is missing: run `npm ci` at the repository root first');
  process.exit(1);
});

const N = Number(process.env.SNAPSHOT_BENCH_N ?? 2000);
const WARMUP = 200;

const server = await createServer({
  root: ui,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, watch: null },
  optimizeDeps: { noDiscovery: true },
});
try {
  const { mapToLiveTimingState } = await server.ssrLoadModule('/lib/mv/snapshot.ts');
  const fixtures = await server.ssrLoadModule('/test/liveTiming.ts');

  function measure(label, topics) {
    const input = fixtures.snapshotTopics(topics);
    // Each round gets its own copy, as each poll parses a fresh answer.
    const copies = Array.from({ length: WARMUP + N }, () => structuredClone(input));
    const times = [];
    let state = null;
    for (let i = 0; i < copies.length; i++) {
      const began = performance.now();
      state = mapToLiveTimingState(copies[i]);
      const elapsed = performance.now() - began;
      if (i >= WARMUP) times.push(elapsed);
    }
    if (state === null) throw new Error(`${label}: the state normalised to nothing`);
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
    console.log(
      `${label}: n=${N} median=${at(0.5).toFixed(3)} ms p95=${at(0.95).toFixed(3)} ms ` +
        `max=${times[times.length - 1].toFixed(3)} ms (${state.liveDrivers.length} lines, ` +
        `${Object.keys(state.telemetry).length} cars with telemetry, ${state.raceControl.length} messages) ` +
        `(goal: median <= 1 ms)`,
    );
  }

  if (!fixtures.HAVE_FIXTURES) {
    console.log(`recordings not found at ${fixtures.FIXTURES_DIR}: nothing to measure`);
  } else {
    const imola = fixtures.fixturePath('livetiming', '2024-imola-race-state', 'subscribe_w_z.txt');
    measure('Imola 2024 race, merged state with car data', fixtures.readSubscribeState(imola));
    const miami = fixtures.fixturePath('livetiming', '2025-miami-sprint');
    measure('Miami 2025 sprint, merged to its end', fixtures.mergeArchiveFolder(miami));
  }
} finally {
  await server.close();
}
