// Vantor beside Chromium in app mode and a bare WebKitGTK window, on the same built
// interface and the same simulated race. Run through bench/side-by-side, which builds
// what it needs and puts this inside a private desktop (its own display and network,
// so the simulator owns 127.0.0.1:10101 there and nothing else does).
//
// Memory is the proportional set size of a program's whole process tree; CPU is the
// user and system time of that tree over a fixed window while the race runs, as a
// share of one core; first paint is from the process's start to the page's first
// contentful paint. Programs run in turn, A B A B, so a change in the machine's load
// touches both sides of a pair alike; medians and per-pair ratios are printed.
import { spawn } from 'node:child_process';
import {
  closeSync,
  existsSync,
  mkdtempSync,
  openSync,
  readFileSync,
  readSync,
  readdirSync,
  rmSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { repo, serveInterface, startSimulator } from '../tests/e2e/harness.mjs';

const env = (name, fallback) => Number(process.env[name] ?? fallback);
const pairs = env('SIDE_PAIRS', 5);
const settleS = env('SIDE_SETTLE_S', 10);
const windowS = env('SIDE_WINDOW_S', 20);
const longMinutes = env('SIDE_LONG_MIN', 30);
const long = process.argv.includes('--long');
const floorExe = process.env.SIDE_FLOOR_EXE;
const vantorExe = process.env.SIDE_VANTOR_EXE ?? join(repo, 'build/vantor_bench_startup');
// Another build of Vantor in Chromium's place (and no floor): a change measured A B A B.
const otherVantor = process.env.SIDE_VANTOR_B;
const chromiumExe = process.env.CHROMIUM ?? '/usr/bin/chromium';

// A fan in the middle of a race has been through the onboarding.
const stored = { 'vantor:onboarding': { schemaVersion: 1, completed: true } };
const pages = [
  { name: 'home', path: '/' },
  { name: 'Race Day', path: '/session?template=starter:race-day' },
].filter((p) => (process.env.SIDE_PAGES ?? 'home,Race Day').split(',').includes(p.name));

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticksPerSecond = 100; // USER_HZ on Linux

/** Parent of every process, read once from /proc. */
function parents() {
  const map = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const f = statFields(Number(name));
    if (f) map.set(Number(name), Number(f[4]));
  }
  return map;
}

// Fields of /proc/PID/stat numbered as proc(5) numbers them; null once it is gone.
function statFields(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const rest = text
      .slice(text.lastIndexOf(')') + 2)
      .trim()
      .split(/\s+/);
    return [null, String(pid), '', ...rest];
  } catch {
    return null;
  }
}

function tree(root) {
  const parent = parents();
  const family = [root];
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, ppid] of parent) {
      if (!family.includes(pid) && family.includes(ppid)) {
        family.push(pid);
        grew = true;
      }
    }
  }
  return family.filter((pid) => parent.has(pid));
}

/** CPU ticks of the process tree, in all and by process name. */
function cpuTicks(root) {
  const byName = new Map();
  for (const pid of tree(root)) {
    const f = statFields(pid);
    if (!f) continue;
    const name = /\((.*)\)/.exec(readFileSync(`/proc/${pid}/stat`, 'utf8'))?.[1] ?? '?';
    const key = `${name}:${pid}`;
    byName.set(key, Number(f[14]) + Number(f[15]));
  }
  return byName;
}

/** Share of one core each process of the tree used between two readings. */
function cpuShares(before, after, seconds) {
  const shares = new Map();
  for (const [key, ticks] of after) {
    const name = key.replace(/:\d+$/, '');
    const used = ticks - (before.get(key) ?? 0);
    shares.set(name, (shares.get(name) ?? 0) + (100 * used) / ticksPerSecond / seconds);
  }
  return shares;
}

function pssMb(root) {
  let kib = 0;
  for (const pid of tree(root)) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

/**
 * Memory of the tree counted by physical page: every resident page any of its
 * processes maps, once, however many of them map it and whatever else on the
 * machine maps it too. PSS divides a library's pages among all the processes that
 * use it, so another WebKit program starting or quitting elsewhere on the machine
 * moves a program's PSS by tens of megabytes; this figure does not move with it.
 * It is what PSS would read with nothing else running. Also split into the
 * private kind of pages (heaps, the JavaScript heap, pixel buffers) and files
 * (libraries, fonts). Needs root to read the frame numbers; null otherwise.
 */
function pagesMb(root) {
  const frames = new Set();
  const chunk = Buffer.alloc(8 * 65536);
  let files = 0;
  for (const pid of tree(root)) {
    let smaps;
    let fd;
    try {
      smaps = readFileSync(`/proc/${pid}/smaps`, 'utf8');
      fd = openSync(`/proc/${pid}/pagemap`, 'r');
    } catch {
      continue; // gone meanwhile
    }
    try {
      const mappings = smaps.split(/\n(?=[0-9a-f]+-[0-9a-f]+ )/);
      for (const m of mappings) {
        const head = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \S+\s*(.*)$/m.exec(m);
        const rss = /^Rss:\s+(\d+)/m.exec(m);
        if (!head || !rss || rss[1] === '0') continue;
        const file = head[3].startsWith('/') && !/^\/(memfd:|SYSV|dev\/shm\/)/.test(head[3]);
        const first = parseInt(head[1], 16) / 4096;
        const count = (parseInt(head[2], 16) - parseInt(head[1], 16)) / 4096;
        // One 8-byte entry per page; the engine reserves gigabytes it barely
        // touches, so read them a slice at a time.
        for (let done = 0; done < count; done += chunk.length / 8) {
          const n = Math.min(chunk.length / 8, count - done);
          readSync(fd, chunk, 0, n * 8, (first + done) * 8);
          for (let i = 0; i < n; i++) {
            const high = chunk.readUInt32LE(i * 8 + 4);
            if (!(high & 0x80000000)) continue; // not resident
            const frame = (high & 0x7fffff) * 2 ** 32 + chunk.readUInt32LE(i * 8);
            if (frame === 0) return null; // frame numbers hidden: not root
            if (!frames.has(frame)) {
              frames.add(frame);
              if (file) files++;
            }
          }
        }
      }
    } catch {
      // gone meanwhile
    } finally {
      closeSync(fd);
    }
  }
  const mb = (pages) => (pages * 4) / 1024;
  return { pages: mb(frames.size), files: mb(files), own: mb(frames.size - files) };
}

async function stopTree(child) {
  const family = tree(child.pid);
  if (child.exitCode === null) {
    child.kill('SIGTERM');
    await Promise.race([new Promise((r) => child.once('exit', r)), sleep(5000)]);
  }
  for (const pid of family) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // already gone
    }
  }
  await sleep(500);
}

/** CPU over the window (after the settle time) and memory at its end. */
async function measure(child) {
  await sleep(settleS * 1000);
  const before = cpuTicks(child.pid);
  await sleep(windowS * 1000);
  const shares = cpuShares(before, cpuTicks(child.pid), windowS);
  const cpu = [...shares.values()].reduce((a, b) => a + b, 0);
  if (process.env.SIDE_BY_PROCESS) {
    const parts = [...shares].filter(([, v]) => v >= 0.05).sort((a, b) => b[1] - a[1]);
    console.log(`  CPU by process: ${parts.map(([k, v]) => `${k} ${fmt(v, 1)} %`).join(', ')}`);
  }
  const pages = pagesMb(child.pid);
  return { cpu, pss: pssMb(child.pid), pages: pages?.pages ?? NaN, own: pages?.own ?? NaN };
}

function launch(exe, args, extraEnv = {}) {
  const child = spawn(exe, args, {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...extraEnv },
  });
  let out = '';
  child.stdout.on('data', (d) => (out += d));
  child.stderr.on('data', () => {});
  return { child, output: () => out };
}

async function runVantor(path, seed = false, exe = vantorExe) {
  const args = seed ? ['2', path, JSON.stringify(stored)] : ['100000', path];
  const { child, output } = launch(exe, args);
  const deadline = Date.now() + 60_000;
  let m;
  while (!(m = /cold start to first paint: (\d+) ms/.exec(output())) && Date.now() < deadline) {
    if (child.exitCode !== null) break;
    await sleep(100);
  }
  if (!m) {
    await stopTree(child);
    throw new Error(`Vantor showed no first paint: ${output()}`);
  }
  if (seed) {
    await new Promise((r) => (child.exitCode !== null ? r() : child.once('exit', r)));
    return null;
  }
  const figures = await measure(child);
  await stopTree(child);
  return { paint: Number(m[1]), ...figures };
}

async function chromiumPaint(profile) {
  const port = readFileSync(join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0];
  const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  try {
    const page = browser.contexts()[0].pages()[0];
    return await page.evaluate(() => {
      const fcp = performance.getEntriesByName('first-contentful-paint')[0];
      return fcp ? performance.timeOrigin + fcp.startTime : null;
    });
  } finally {
    await browser.close().catch(() => {});
  }
}

async function runChromium(site, path, profile, seed = false) {
  const started = Date.now();
  const { child } = launch(chromiumExe, [
    `--app=${site.url}${path}`,
    `--user-data-dir=${profile}`,
    '--window-size=1920,1080',
    '--window-position=0,0',
    '--no-sandbox', // we run as root in the private desktop
    '--no-first-run',
    '--no-default-browser-check',
    '--password-store=basic',
    '--remote-debugging-port=0',
  ]);
  for (let i = 0; i < 100 && !existsSync(join(profile, 'DevToolsActivePort')); i++)
    await sleep(100);
  if (seed) {
    await sleep(3000);
    const port = readFileSync(join(profile, 'DevToolsActivePort'), 'utf8').split('\n')[0];
    const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    const page = browser.contexts()[0].pages()[0];
    await page.evaluate((entries) => {
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, JSON.stringify(v));
    }, stored);
    await sleep(2000); // the storage is written to disk a moment later
    const session = await browser.newBrowserCDPSession();
    await session.send('Browser.close').catch(() => {});
    await Promise.race([new Promise((r) => child.once('exit', r)), sleep(10_000)]);
    await stopTree(child);
    return null;
  }
  const figures = await measure(child);
  // Read after the window, so no debugging client is attached while CPU is counted.
  const paintEpoch = await chromiumPaint(profile).catch(() => null);
  await stopTree(child);
  // The profile's DevToolsActivePort of this run must not answer for the next one.
  rmSync(join(profile, 'DevToolsActivePort'), { force: true });
  return { paint: paintEpoch === null ? NaN : paintEpoch - started, ...figures };
}

async function runFloor() {
  const { child } = launch(floorExe, []);
  const figures = await measure(child);
  await stopTree(child);
  return { paint: NaN, ...figures };
}

const median = (xs) => {
  const v = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (v.length === 0) return NaN;
  const m = Math.floor(v.length / 2);
  return v.length % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
};
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : '–');
const range = (xs, d) => {
  const v = xs.filter(Number.isFinite);
  return v.length ? `${fmt(Math.min(...v), d)}–${fmt(Math.max(...v), d)}` : '–';
};

const startMs = 10 * 60_000;

/**
 * Every program starts on the same stretch of the race with the same players: the
 * simulator goes back to the race minute the run began at, and the players the last
 * program opened (the battle cams) are closed, keeping the one open at the start. A
 * quiet stretch of the race (no gap or lap changes for 20 s) costs half what a busy
 * one does, so without this the two sides of a pair measured different races.
 */
async function resetRace(sim) {
  // A reset that half worked would measure the two sides on different races again;
  // the simulator's GraphQL calls throw on any refusal or error.
  const { players } = await sim.graphql('{ players { id } }');
  for (const { id } of players.slice(1)) {
    const { playerDelete } = await sim.graphql('mutation ($id: ID!) { playerDelete(id: $id) }', {
      id,
    });
    if (playerDelete !== true) throw new Error(`resetting the race: player ${id} stayed open`);
  }
  await sim.control({ seekMs: startMs });
}

async function sideBySide(site, sim) {
  const profile = mkdtempSync(join(tmpdir(), 'side-by-side-chromium-'));
  try {
    console.log("preparing: onboarding marked done in Vantor's and Chromium's storage");
    await runVantor('/', true);
    if (!otherVantor) await runChromium(site, '/', profile, true);

    const results = {};
    for (const page of pages) {
      results[page.name] = { vantor: [], chromium: [], floor: [] };
      for (let i = 1; i <= pairs; i++) {
        const r = results[page.name];
        await resetRace(sim);
        const v = await runVantor(page.path);
        await resetRace(sim);
        const c = otherVantor
          ? await runVantor(page.path, false, otherVantor)
          : await runChromium(site, page.path, profile);
        // The floor does not depend on the page: one run per pair, on the first page.
        const first = results[pages[0].name].floor[i - 1];
        const none = { paint: NaN, cpu: NaN, pss: NaN, pages: NaN, own: NaN };
        const f = otherVantor ? none : (first ?? (await runFloor()));
        r.vantor.push(v);
        r.chromium.push(c);
        r.floor.push(f);
        console.log(
          `${page.name} pair ${i}: ` +
            `Vantor ${fmt(v.pss)} MB (pages ${fmt(v.pages)}) ${fmt(v.paint)} ms ${fmt(v.cpu, 1)} % | ` +
            `${otherVantor ? 'Vantor B' : 'Chromium'} ${fmt(c.pss)} MB (pages ${fmt(c.pages)}) ` +
            `${fmt(c.paint)} ms ${fmt(c.cpu, 1)} % | ` +
            `WebKitGTK floor ${fmt(f.pss)} MB (pages ${fmt(f.pages)}) ${fmt(f.cpu, 1)} %`,
        );
      }
    }
    report(results);
  } finally {
    rmSync(profile, { recursive: true, force: true });
  }
}

function report(results) {
  console.log(
    `\nmedians of ${pairs} interleaved pairs (settle ${settleS} s, CPU over ${windowS} s, synthetic race at 1x)`,
  );
  const rows = [];
  const row = (measure, v, c, f, ratios, goal) => rows.push({ measure, v, c, f, ratios, goal });
  for (const page of pages) {
    const r = results[page.name];
    if (!r) continue;
    const get = (side, key) => r[side].map((x) => x[key]);
    const ratios = (key) => r.vantor.map((v, i) => v[key] / r.chromium[i][key]);
    const above = r.vantor.map((v, i) => v.pss - r.floor[i].pss);
    const limit = page.name === 'home' ? 30 : 40;
    row(
      `memory (PSS), ${page.name}`,
      `${fmt(median(get('vantor', 'pss')))} MB`,
      `${fmt(median(get('chromium', 'pss')))} MB`,
      `${fmt(median(get('floor', 'pss')))} MB`,
      `V/C ${fmt(median(ratios('pss')), 2)} (${range(ratios('pss'), 2)})`,
      '',
    );
    row(
      `memory above the floor, ${page.name}`,
      `${fmt(median(above))} MB`,
      '',
      '',
      `per pair ${range(above, 0)} MB`,
      `<= ${limit} MB`,
    );
    // The same by physical page, which other programs on the machine do not move.
    const abovePages = r.vantor.map((v, i) => v.pages - r.floor[i].pages);
    const aboveOwn = r.vantor.map((v, i) => v.own - r.floor[i].own);
    row(
      `memory (pages once), ${page.name}`,
      `${fmt(median(get('vantor', 'pages')))} MB`,
      `${fmt(median(get('chromium', 'pages')))} MB`,
      `${fmt(median(get('floor', 'pages')))} MB`,
      `V/C ${fmt(median(ratios('pages')), 2)} (${range(ratios('pages'), 2)})`,
      '',
    );
    row(
      `  above the floor, ${page.name}`,
      `${fmt(median(abovePages))} MB`,
      '',
      '',
      `per pair ${range(abovePages, 0)} MB`,
      `<= ${limit} MB`,
    );
    row(
      `  of which heaps and buffers`,
      `${fmt(median(aboveOwn))} MB`,
      '',
      '',
      `per pair ${range(aboveOwn, 0)} MB`,
      '',
    );
    row(
      `first paint, ${page.name}`,
      `${fmt(median(get('vantor', 'paint')))} ms`,
      `${fmt(median(get('chromium', 'paint')))} ms`,
      '',
      `V/C ${fmt(median(ratios('paint')), 2)} (${range(ratios('paint'), 2)})`,
      '<= 0.80 x Chromium',
    );
    row(
      `CPU while a race runs, ${page.name}`,
      `${fmt(median(get('vantor', 'cpu')), 1)} %`,
      `${fmt(median(get('chromium', 'cpu')), 1)} %`,
      `${fmt(median(get('floor', 'cpu')), 1)} %`,
      `V/C ${fmt(median(ratios('cpu')), 2)} (${range(ratios('cpu'), 2)})`,
      '<= 2 % and below Chromium',
    );
  }
  const widths = ['measure', 'v', 'c', 'f', 'ratios'].map((k) =>
    Math.max(...rows.map((r) => r[k].length), 8),
  );
  const line = (cells) => cells.map((c, i) => c.padEnd(widths[i] ?? 0)).join('  ');
  const names = otherVantor
    ? ['Vantor A', 'Vantor B', '', 'ratio A/B']
    : ['Vantor', 'Chromium', 'WebKitGTK', 'per-pair ratio'];
  console.log(line(['measure', ...names, 'goal']));
  for (const r of rows) console.log(line([r.measure, r.v, r.c, r.f, r.ratios, r.goal]));
}

async function longRace(sim) {
  const page =
    pages.find((p) => p.name === (process.env.SIDE_LONG_PAGE ?? 'Race Day')) ??
    pages[pages.length - 1];
  await sim.control({ speed: 8 });
  await runVantor('/', true);
  const { child, output } = launch(vantorExe, ['100000', page.path]);
  try {
    for (let i = 0; i < 600 && !/first paint/.test(output()); i++) await sleep(100);
    console.log(`memory over ${longMinutes} min of a race at 8x on ${page.name} (PSS every 30 s):`);
    const samples = [];
    const byPage = [];
    const end = Date.now() + longMinutes * 60_000;
    while (Date.now() < end) {
      await sleep(30_000);
      const status = await (await fetch(`${sim.url}/sim/status`)).json();
      // At the flag the replay starts over, so the page keeps taking new laps.
      if (status.offsetMs >= status.durationMs - 5000) await sim.control({ seekMs: 0 });
      const pss = pssMb(child.pid);
      const pages = pagesMb(child.pid);
      samples.push(pss);
      if (pages) byPage.push(pages);
      console.log(
        `  ${fmt((samples.length * 30) / 60, 1)} min: ${fmt(pss, 1)} MB` +
          (pages
            ? `, pages once ${fmt(pages.pages, 1)} MB (heaps and buffers ${fmt(pages.own, 1)}, files ${fmt(pages.files, 1)})`
            : '') +
          ` (race at ${fmt(status.offsetMs / 60000, 1)} min)`,
      );
    }
    const growth = (label, xs) => {
      const fifth = Math.max(1, Math.floor(xs.length / 5));
      const first = median(xs.slice(0, fifth));
      const last = median(xs.slice(-fifth));
      console.log(
        `${label}: first fifth median ${fmt(first, 1)} MB, last fifth ${fmt(last, 1)} MB, ` +
          `growth ${fmt(last - first, 1)} MB, max ${fmt(Math.max(...xs), 1)} MB (goal: flat)`,
      );
    };
    growth('PSS', samples);
    if (byPage.length) {
      growth(
        'pages once',
        byPage.map((p) => p.pages),
      );
      growth(
        'heaps and buffers',
        byPage.map((p) => p.own),
      );
    }
  } finally {
    await stopTree(child);
  }
}

const sim = await startSimulator([
  '--port',
  '10101',
  '--synthetic',
  'race',
  '--start-ms',
  String(startMs),
  '--with-player',
]);
const site = await serveInterface(sim.url);
try {
  if (long) await longRace(sim);
  else await sideBySide(site, sim);
} finally {
  await site.close();
  await sim.stop();
}
