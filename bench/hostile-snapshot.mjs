#!/usr/bin/env node
// Hostile Snapshot answers: what one poll costs when MultiViewer (broken, or not
// MultiViewer at all) answers with 10 000 drivers, or with 50 MB of driver names.
// Goal: parsing the body and normalising it fit well inside the normal poll budget
// (the 3000 ms default poll interval), and the state keeps only what the limits
// allow. Prints figures; never fails on them.
//
// The interface's TypeScript is loaded through Vite (from the workspace's
// node_modules), so `npm ci` at the repository root must have run.
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ui = join(root, 'ui');
const { createServer } = await import('vite').catch(() => {
  console.error('vite is missing: run `npm ci` at the repository root first');
  process.exit(1);
});

const N = Number(process.env.HOSTILE_BENCH_N ?? 10);
const POLL_BUDGET_MS = 3000;

const server = await createServer({
  root: ui,
  configFile: false,
  logLevel: 'error',
  appType: 'custom',
  server: { middlewareMode: true, hmr: false, watch: null },
  optimizeDeps: { noDiscovery: true },
});

function answer(topics) {
  return JSON.stringify({ data: { liveTimingState: topics, f1LiveTimingClock: null } });
}

function manyDrivers(n) {
  const drivers = {};
  const lines = {};
  const stints = {};
  const cars = {};
  for (let i = 1; i <= n; i++) {
    drivers[i] = { Tla: `D${i}`, FullName: `Driver ${i}`, TeamName: 'Team', TeamColour: '3671C6' };
    lines[i] = {
      Position: String(i),
      GapToLeader: `+${i}.000`,
      Sectors: [{ Value: '30.1' }, {}, {}],
    };
    stints[i] = { Stints: [{ Compound: 'SOFT', TotalLaps: 3 }] };
    cars[i] = { Channels: { 0: 11000, 2: 300, 3: 7, 4: 100, 5: 0, 45: 0 } };
  }
  const messages = Array.from({ length: n }, (_, i) => ({
    Message: `MESSAGE ${i}`,
    Category: 'Other',
  }));
  return answer({
    SessionInfo: { Key: 1, Name: 'Race', Meeting: { Name: 'Hostile Grand Prix' } },
    LapCount: { CurrentLap: 10, TotalLaps: 50 },
    DriverList: drivers,
    TimingData: { Lines: lines },
    TimingAppData: { Lines: stints },
    RaceControlMessages: { Messages: messages },
    CarData: { Entries: [{ Cars: cars }] },
  });
}

function hugeNames(totalBytes) {
  const drivers = {};
  const each = Math.floor(totalBytes / 20);
  for (let i = 1; i <= 20; i++)
    drivers[i] = { Tla: `D${i}`, FullName: 'N'.repeat(each), TeamName: 'T'.repeat(1000) };
  return answer({ LapCount: { TotalLaps: 50 }, DriverList: drivers });
}

try {
  const { mapToLiveTimingState, lastSnapshotCuts } =
    await server.ssrLoadModule('/lib/mv/snapshot.ts');

  function measure(label, body) {
    const parse = [];
    const normalise = [];
    let state = null;
    // One warm-up round, then N polls, each from the text as it arrives.
    for (let i = 0; i <= N; i++) {
      const t0 = performance.now();
      const parsed = JSON.parse(body);
      const t1 = performance.now();
      state = mapToLiveTimingState(parsed.data.liveTimingState);
      const t2 = performance.now();
      if (i > 0) {
        parse.push(t1 - t0);
        normalise.push(t2 - t1);
      }
    }
    const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const max = (xs) => Math.max(...xs);
    const total = parse.map((p, i) => p + normalise[i]);
    const longestText = Math.max(
      ...Object.values(state.drivers).flatMap((d) => [d.fullName.length, d.team.length]),
    );
    console.log(
      `${label}: ${(body.length / 1e6).toFixed(1)} MB answer, n=${N}\n` +
        `  parse median=${median(parse).toFixed(1)} ms, normalise median=${median(normalise).toFixed(2)} ms, ` +
        `parse+normalise median=${median(total).toFixed(1)} ms max=${max(total).toFixed(1)} ms ` +
        `(budget: one poll, ${POLL_BUDGET_MS} ms)\n` +
        `  kept: ${Object.keys(state.drivers).length} drivers, ${state.liveDrivers.length} timing lines, ` +
        `${Object.keys(state.telemetry).length} cars with car data, ${state.raceControl.length} messages, ` +
        `longest text ${longestText} characters\n` +
        `  cut: ${lastSnapshotCuts() || 'nothing'}`,
    );
  }

  measure('10 000 drivers (and 10 000 race-control messages)', manyDrivers(10_000));
  measure('50 MB of driver names', hugeNames(50_000_000));
} finally {
  await server.close();
}
