#!/usr/bin/env node
// Redraw cost of the timing widgets: how long Chromium takes to render one new live
// state into Race Day's timing widgets (timing tower, weather, pace heatmap) and
// recalculate style and layout. Goal: median at most 16 ms. Also times every timing
// widget on one page. Prints figures; never fails on them.
//
// The page (ui/test/redrawHarness.tsx) is built by Vite from the
// workspace's node_modules, so `npm ci` at the root must have run; the browser is
// the system's Chromium (CHROMIUM=/path to choose another), driven with
// playwright-core. Each redraw is measured in the page with performance.measure
// between two marks.
//
// TIMING_BENCH_SHOTS=DIR also saves screenshots of both pages, live and delayed.
import { createServer as createHttpServer } from 'node:http';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, extname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const ui = join(root, 'ui');
// Vite and playwright-core come from the workspace's node_modules.
const load = (name) =>
  import(name).catch(() => {
    console.error(`cannot load ${name}: run \`npm ci\` at the repository root first`);
    process.exit(1);
  });
const { chromium } = await load('playwright-core');

const executablePath = process.env.CHROMIUM ?? '/usr/bin/chromium';
if (!existsSync(executablePath)) {
  console.error(`no Chromium at ${executablePath} (set CHROMIUM)`);
  process.exit(1);
}

const N = Number(process.env.TIMING_BENCH_N ?? 400);
const WARMUP = 60;
const SHOTS = process.env.TIMING_BENCH_SHOTS;

// A production build, as the application ships: React's development checks would
// dominate the figures otherwise.
const { build } = await load('vite');
const react = (await load('@vitejs/plugin-react')).default;
const outDir = mkdtempSync(join(tmpdir(), 'vantor-timing-bench-'));
await build({
  root: ui,
  configFile: false,
  logLevel: 'error',
  mode: 'production',
  plugins: [react()],
  define: { 'process.env.NODE_ENV': '"production"' },
  build: {
    outDir,
    emptyOutDir: true,
    minify: true,
    lib: {
      entry: join(ui, 'test/redrawHarness.tsx'),
      formats: ['es'],
      fileName: () => 'harness.js',
      cssFileName: 'harness',
    },
  },
});

const PAGE = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Timing widgets</title>
<link rel="stylesheet" href="/harness.css"></head>
<body><div id="root" style="height:100vh"></div>
<script type="module">
  import { mountHarness } from "/harness.js";
  const q = new URLSearchParams(location.search);
  const viewerLap = q.has("viewerLap") ? Number(q.get("viewerLap")) : undefined;
  window.harness = mountHarness(document.getElementById("root"), q.get("layout") ?? "race-day",
    q.get("mode") ?? "live", viewerLap);
  window.harnessReady = true;
</script></body></html>`;

const TYPES = { '.js': 'text/javascript', '.css': 'text/css' };
const http = createHttpServer((req, res) => {
  const path = new URL(req.url ?? '/', 'http://x').pathname;
  if (path === '/') return res.writeHead(200, { 'content-type': 'text/html' }).end(PAGE);
  if (path === '/favicon.ico') return res.writeHead(204).end();
  const file = join(outDir, basename(path));
  if (!existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((ok) => http.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${http.address().port}/`;

const browser = await chromium.launch({
  executablePath,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run'],
});

async function open(query) {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push(m.text()));
  await page.goto(`${base}?${query}`);
  await page.waitForFunction(() => window.harnessReady === true, null, { timeout: 60_000 });
  return { page, errors };
}

async function measure(label, query) {
  const { page, errors } = await open(query);
  // One redraw per animation frame, so the browser paints and collects garbage between
  // them as it would between polls.
  const times = await page.evaluate(
    async ([n, warmup]) => {
      const out = [];
      for (let poll = 0; poll < warmup + n; poll++) {
        const t = window.harness.redraw(poll);
        if (poll >= warmup) out.push(t);
        await new Promise((r) => requestAnimationFrame(() => r()));
      }
      return out;
    },
    [N, WARMUP],
  );
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  console.log(
    `${label}: n=${N} median=${at(0.5).toFixed(2)} ms p95=${at(0.95).toFixed(2)} ms ` +
      `max=${times[times.length - 1].toFixed(2)} ms (goal: median <= 16 ms)`,
  );
  if (errors.length > 0) console.log(`  page errors: ${errors.join(' | ')}`);
  await page.close();
}

async function shoot(name, query, poll) {
  const { page, errors } = await open(query);
  await page.evaluate(async (last) => {
    // Feed the polls one by one so that the charts build their history.
    for (let p = 0; p <= last; p++) window.harness.redraw(p);
    await new Promise((r) => requestAnimationFrame(() => r()));
  }, poll);
  const file = join(SHOTS, `${name}.png`);
  await page.screenshot({ path: file });
  // The left half at full size, to judge legibility.
  await page.screenshot({
    path: join(SHOTS, `${name}-detail.png`),
    clip: { x: 0, y: 0, width: 960, height: 1080 },
  });
  console.log(`screenshot ${file}${errors.length ? ` (page errors: ${errors.join(' | ')})` : ''}`);
  await page.close();
}

try {
  console.log(`Chromium ${browser.version()} (${executablePath}), 1920 x 1080`);
  await measure("Race Day's timing widgets (tower, weather, pace heatmap)", 'layout=race-day');
  await measure('every timing widget on one page', 'layout=all');
  await measure(
    'every timing widget, delayed behind the live lap',
    'layout=all&mode=delayed&viewerLap=9',
  );
  if (SHOTS) {
    mkdirSync(SHOTS, { recursive: true });
    await shoot('race-day-live', 'layout=race-day', 700);
    await shoot('all-live', 'layout=all', 700);
    await shoot('all-delayed', 'layout=all&mode=delayed&viewerLap=18', 700);
  }
} finally {
  await browser.close();
  http.close();
  rmSync(outDir, { recursive: true, force: true });
}
