#!/usr/bin/env node
// Where Race Day's per-poll work goes in the page, with a race in progress: script,
// style and layout time per second from Chromium's own counters, the functions that
// take the most script time from its sampling profiler, and which React components
// render in each commit (read from the fiber tree through React's developer-tools
// hook, which production builds call too). Prints figures; never fails on them.
//
// The interface is built for production without minifying names, so components and
// functions keep their own names; the simulator plays the synthetic race from
// PROFILE_START_MIN (15) at 1x with a player; the page settles PROFILE_SETTLE_S (20)
// and is then measured over PROFILE_WINDOW_S (30).
import { spawn } from 'node:child_process';
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { chromium } from 'playwright-core';
import { build } from 'vite';

const root = resolve(import.meta.dirname, '..');
const START_MIN = Number(process.env.PROFILE_START_MIN ?? 15);
const SETTLE_S = Number(process.env.PROFILE_SETTLE_S ?? 20);
const WINDOW_S = Number(process.env.PROFILE_WINDOW_S ?? 30);
const PAGE = process.env.PROFILE_PAGE ?? '/session?template=starter:race-day';
const SIM_ARGS = process.env.PROFILE_SIM_ARGS?.split(' ') ?? [
  '--synthetic',
  'race',
  '--start-ms',
  String(START_MIN * 60_000),
  '--with-player',
];

const dist = mkdtempSync(join(tmpdir(), 'vantor-profile-'));
await build({
  root: join(root, 'ui'),
  configFile: join(root, 'ui/vite.config.ts'),
  logLevel: 'error',
  build: { outDir: dist, emptyOutDir: true, minify: false },
});

const sim = spawn(join(root, 'tools/mv-sim/mv-sim'), ['--port', '0', ...SIM_ARGS], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const simUrl = await new Promise((ok, fail) => {
  let out = '';
  sim.stdout.on('data', (d) => {
    out += d;
    const m = /listening on (http:\/\/127\.0\.0\.1:\d+)\/api\/graphql/.exec(out);
    if (m) ok(m[1]);
  });
  sim.on('exit', (code) => fail(new Error(`simulator exited with ${code}`)));
});

const types = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
};
const server = http.createServer((req, res) => {
  const url = new URL(req.url ?? '/', 'http://x');
  if (url.pathname === '/mv/api/graphql') {
    const target = new URL('/api/graphql', simUrl);
    const up = http.request(
      target,
      { method: req.method, headers: { ...req.headers, host: target.host } },
      (a) => {
        res.writeHead(a.statusCode ?? 502, a.headers);
        a.pipe(res);
      },
    );
    up.on('error', () => res.writeHead(502).end());
    req.pipe(up);
    return;
  }
  const path = url.pathname.replace(/^\/+/, '') || 'index.html';
  const file = [path, `${path}.html`, 'index.html']
    .map((p) => resolve(dist, p))
    .find((p) => p.startsWith(dist) && existsSync(p) && statSync(p).isFile());
  res.writeHead(200, { 'Content-Type': types[extname(file)] ?? 'application/octet-stream' });
  createReadStream(file).pipe(res);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const site = `http://127.0.0.1:${server.address().port}`;

// Counts, per commit, the components whose function ran: a subtree whose child list
// is the one of the previous commit was not visited at all, as React's developer
// tools read it.
function installCommitCounter() {
  const COMPONENT_TAGS = new Set([0, 1, 11, 14, 15]);
  const stats = { commits: 0, renders: new Map() };
  globalThis.__profileStats = stats;
  const nameOf = (f) => {
    const t = f.type?.type ?? f.type?.render ?? f.type;
    return t?.displayName ?? t?.name ?? '(anonymous)';
  };
  const walk = (fiber) => {
    const prev = fiber.alternate;
    if (COMPONENT_TAGS.has(fiber.tag) && (prev === null || (fiber.flags & 1) === 1)) {
      const name = nameOf(fiber);
      stats.renders.set(name, (stats.renders.get(name) ?? 0) + 1);
    }
    if (prev !== null && fiber.child === prev.child) return;
    for (let c = fiber.child; c !== null; c = c.sibling) walk(c);
  };
  globalThis.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    onCommitFiberRoot(_id, root) {
      if (!globalThis.__profileCounting) return;
      stats.commits++;
      walk(root.current);
    },
    onCommitFiberUnmount() {},
    onPostCommitFiberRoot() {},
    checkDCE() {},
  };
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking'],
});
try {
  const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
  await page.addInitScript(() => {
    localStorage.setItem(
      'vantor:onboarding',
      JSON.stringify({ schemaVersion: 1, completed: true }),
    );
  });
  await page.addInitScript(installCommitCounter);
  await page.goto(`${site}${PAGE}`);
  await new Promise((r) => setTimeout(r, SETTLE_S * 1000));

  // Every request to MultiViewer in the window, by its operation, with the answer's size.
  const requests = new Map();
  let counting = false;
  page.on('requestfinished', async (request) => {
    if (!counting || !request.url().endsWith('/mv/api/graphql')) return;
    const query = String(request.postDataJSON()?.query ?? '');
    const name = /^\s*(?:query|mutation)\s+(\w+)/.exec(query)?.[1] ?? query.slice(0, 30);
    const size = (await request.sizes().catch(() => null))?.responseBodySize ?? 0;
    const seen = requests.get(name) ?? { n: 0, bytes: 0 };
    requests.set(name, { n: seen.n + 1, bytes: seen.bytes + size });
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  const metrics = async () =>
    Object.fromEntries(
      (await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]),
    );
  const before = await metrics();
  await page.evaluate(() => (globalThis.__profileCounting = true));
  counting = true;
  await cdp.send('Profiler.start');
  await new Promise((r) => setTimeout(r, WINDOW_S * 1000));
  const { profile } = await cdp.send('Profiler.stop');
  await page.evaluate(() => (globalThis.__profileCounting = false));
  counting = false;
  const after = await metrics();
  const react = await page.evaluate(() => ({
    commits: globalThis.__profileStats.commits,
    renders: [...globalThis.__profileStats.renders].sort((a, b) => b[1] - a[1]),
  }));

  // Running animations draw frames whatever the polls do.
  const animations = await page.evaluate(() =>
    document
      .getAnimations()
      .map((a) => `${a.animationName ?? 'transition'} on .${a.effect?.target?.className}`),
  );
  const perSecond = (k) => ((after[k] - before[k]) * 1000) / WINDOW_S;
  console.log(
    `Race Day ${START_MIN} min in, ${WINDOW_S} s window (ms of the main thread per second):`,
  );
  for (const k of ['TaskDuration', 'ScriptDuration', 'RecalcStyleDuration', 'LayoutDuration']) {
    console.log(`  ${k.padEnd(20)} ${perSecond(k).toFixed(2)}`);
  }
  console.log(`  running animations: ${animations.length === 0 ? 'none' : animations.join(', ')}`);
  console.log(`  JS heap used ${(after.JSHeapUsedSize / 1e6).toFixed(1)} MB, nodes ${after.Nodes}`);

  console.log('requests to MultiViewer in the window:');
  for (const [name, { n, bytes }] of [...requests].sort((a, b) => b[1].n - a[1].n)) {
    console.log(
      `  ${String(n).padStart(4)}  ${(bytes / Math.max(1, n) / 1024).toFixed(1).padStart(7)} KB each  ${name}`,
    );
  }

  // Self time per function (sample count × interval), then summed per source file.
  const byNode = new Map(profile.nodes.map((n) => [n.id, n]));
  const self = new Map();
  const dt = profile.timeDeltas;
  profile.samples.forEach((id, i) => self.set(id, (self.get(id) ?? 0) + (dt[i + 1] ?? 0)));
  const byFunction = new Map();
  const byFile = new Map();
  for (const [id, us] of self) {
    const f = byNode.get(id).callFrame;
    if (['(idle)', '(program)'].includes(f.functionName)) continue;
    const file = f.url.split('/').pop() || f.functionName;
    const key = `${f.functionName || '(anonymous)'} ${file}:${f.lineNumber + 1}`;
    byFunction.set(key, (byFunction.get(key) ?? 0) + us);
    byFile.set(file, (byFile.get(file) ?? 0) + us);
  }
  const total = [...byFunction.values()].reduce((a, b) => a + b, 0);
  console.log(`profiled script and GC: ${(total / 1000 / WINDOW_S).toFixed(2)} ms per second`);
  console.log('by file (ms per second):');
  for (const [k, us] of [...byFile].sort((a, b) => b[1] - a[1]).slice(0, 8)) {
    console.log(`  ${(us / 1000 / WINDOW_S).toFixed(2).padStart(6)}  ${k}`);
  }
  console.log('top functions by self time (ms per second):');
  for (const [k, us] of [...byFunction].sort((a, b) => b[1] - a[1]).slice(0, 25)) {
    console.log(`  ${(us / 1000 / WINDOW_S).toFixed(3).padStart(6)}  ${k}`);
  }
  // Time inside each function, callees included, counted once per sample however
  // often the function recurs on the stack.
  const parent = new Map();
  for (const n of profile.nodes) for (const c of n.children ?? []) parent.set(c, n.id);
  const inclusive = new Map();
  for (const [id, us] of self) {
    const seen = new Set();
    for (let at = id; at !== undefined; at = parent.get(at)) {
      const f = byNode.get(at).callFrame;
      if (!f.url.includes('/assets/')) continue;
      const key = `${f.functionName || '(anonymous)'} ${f.url.split('/').pop()}:${f.lineNumber + 1}`;
      if (seen.has(key)) continue;
      seen.add(key);
      inclusive.set(key, (inclusive.get(key) ?? 0) + us);
    }
  }
  console.log('page functions by time with callees (ms per second):');
  for (const [k, us] of [...inclusive].sort((a, b) => b[1] - a[1]).slice(0, 40)) {
    console.log(`  ${(us / 1000 / WINDOW_S).toFixed(3).padStart(6)}  ${k}`);
  }
  console.log(`React: ${react.commits} commits in ${WINDOW_S} s; renders per commit by component:`);
  for (const [name, n] of react.renders.slice(0, 40)) {
    console.log(
      `  ${(n / Math.max(1, react.commits)).toFixed(2).padStart(6)}  ${String(n).padStart(5)}  ${name}`,
    );
  }
} finally {
  await browser.close();
  server.close();
  sim.kill();
  rmSync(dist, { recursive: true, force: true });
}
