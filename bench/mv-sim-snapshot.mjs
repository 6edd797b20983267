#!/usr/bin/env node
// Snapshot answer time of the MultiViewer simulator: starts it in-process on a
// free loopback port with a full race state, sends the interface's Snapshot
// query N times one after the other, and prints the median and 95th percentile
// of the round trip. Goal: median at most 5 ms. Prints figures; never fails on them.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const dist = join(root, 'tools/mv-sim/dist');
if (!existsSync(join(dist, 'main.js'))) {
  console.error('mv-sim is not built: run `npm ci && npm run build -w tools/mv-sim` first');
  process.exit(1);
}
const { Simulator } = await import(join(dist, 'server.js'));
const { buildSyntheticSession } = await import(join(dist, 'synthetic/index.js'));
const { loadRecording } = await import(join(dist, 'recording.js'));

// The query text lives with the interface's other operations; read it from there.
const operations = readFileSync(join(root, 'ui/lib/mv/operations.ts'), 'utf8');
const query = /export const SNAPSHOT_QUERY = `([^`]*)`/.exec(operations)?.[1];
if (!query) throw new Error('SNAPSHOT_QUERY not found in ui/lib/mv/operations.ts');

const N = Number(process.env.MV_SIM_BENCH_N ?? 500);
const WARMUP = 50;

async function measure(label, session, startMs) {
  const sim = new Simulator({ session, startMs, speed: 1, withPlayer: true });
  const port = await sim.listen(0);
  const url = `http://127.0.0.1:${port}/api/graphql`;
  const body = JSON.stringify({ query });
  const times = [];
  let bytes = 0;
  for (let i = 0; i < WARMUP + N; i++) {
    const began = performance.now();
    const response = await fetch(url, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body,
    });
    const text = await response.text();
    const elapsed = performance.now() - began;
    if (response.status !== 200) throw new Error(`HTTP ${response.status}: ${text.slice(0, 200)}`);
    if (i >= WARMUP) times.push(elapsed);
    bytes = text.length;
  }
  await sim.close();
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(
    `${label}: n=${N} median=${at(0.5).toFixed(2)} ms p95=${at(0.95).toFixed(2)} ms ` +
      `max=${times[times.length - 1].toFixed(2)} ms answer=${(bytes / 1024).toFixed(0)} KiB (goal: median <= 5 ms)`,
  );
}

const race = buildSyntheticSession('race', 1);
// Late in the race: every car has stints, laps, and the full race-control list.
await measure('synthetic race, lap ~45, playing', race, race.durationMs - 15 * 60_000);

const miami = resolve(root, '../shared/fixtures/livetiming/2025-miami-sprint');
if (existsSync(miami)) {
  const session = loadRecording(miami);
  await measure(
    '2025 Miami sprint recording, final laps, playing',
    session,
    session.durationMs - 10 * 60_000,
  );
} else {
  console.log(`(${miami} absent: recording figure skipped)`);
}
