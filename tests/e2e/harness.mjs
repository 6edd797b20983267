// Shared pieces of the browser tests: the simulator on a free port, the built
// interface served the way a static host would (with the MultiViewer path
// forwarded to the simulator), and Debian's Chromium driven by playwright-core.
// Every test file starts its own simulator, server and browser on free ports and
// keeps nothing on disk, so the files run side by side; most of their time goes
// waiting on the simulated race, which is why the runner takes more files at
// once than the machine has cores.
import { spawn } from "node:child_process";
import { createReadStream, existsSync, statSync } from "node:fs";
import http from "node:http";
import { extname, join, resolve } from "node:path";
import { chromium } from "playwright-core";

export const repo = resolve(import.meta.dirname, "../..");
export const dist = join(repo, "ui/dist");

/** Starts tools/mv-sim with the given arguments; resolves once it listens. */
export async function startSimulator(args = []) {
  const exe = join(repo, "tools/mv-sim/mv-sim");
  const child = spawn(exe, ["--port", "0", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const url = await new Promise((resolveUrl, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`simulator did not start: ${stderr}`)), 30_000);
    child.stdout.on("data", (d) => {
      out += d;
      const m = /mv-sim listening on (http:\/\/127\.0\.0\.1:\d+)\/api\/graphql/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolveUrl(m[1]);
      }
    });
    child.on("exit", (code) => reject(new Error(`simulator exited with ${code}: ${stderr}`)));
  });
  return {
    url,
    async control(body) {
      const r = await fetch(`${url}/sim/control`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!r.ok) throw new Error(`control ${JSON.stringify(body)}: ${r.status}`);
    },
    /** The answer's `data`; a refused request or a GraphQL error throws with the answer. */
    async graphql(query, variables) {
      const r = await fetch(`${url}/api/graphql`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ query, variables }),
      });
      const answer = await r.json();
      if (!r.ok || answer.errors || !answer.data) {
        throw new Error(`GraphQL ${r.status}: ${JSON.stringify(answer)}`);
      }
      return answer.data;
    },
    async stop() {
      if (child.exitCode !== null) return;
      child.kill();
      await new Promise((r) => child.once("exit", r));
    },
  };
}

const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".json": "application/json",
  ".png": "image/png",
  ".woff2": "font/woff2",
};

/** Serves ui/dist with the desktop host's route rule and forwards /mv/api/graphql. */
export async function serveInterface(simulatorUrl) {
  if (!existsSync(join(dist, "index.html")))
    throw new Error("ui/dist is missing: build the interface first");
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://x");
    if (url.pathname === "/mv/api/graphql") {
      const target = new URL("/api/graphql", simulatorUrl);
      const upstream = http.request(
        target,
        { method: req.method, headers: { ...req.headers, host: target.host } },
        (answer) => {
          res.writeHead(answer.statusCode ?? 502, answer.headers);
          answer.pipe(res);
        },
      );
      upstream.on("error", () => {
        res.writeHead(502);
        res.end();
      });
      req.pipe(upstream);
      return;
    }
    // The same lookup as the host: the path, then with ".html", then the home page.
    const path = url.pathname.replace(/^\/+/, "") || "index.html";
    const candidates = [path, `${path}.html`, join(path, "index.html"), "index.html"];
    const file = candidates
      .map((p) => resolve(dist, p))
      .find((p) => p.startsWith(dist) && existsSync(p) && statSync(p).isFile());
    res.writeHead(200, {
      "Content-Type": types[extname(file)] ?? "application/octet-stream",
    });
    createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    close: () => new Promise((r) => server.close(r)),
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

/** Polls `check` until it returns a truthy value or the time runs out. */
export async function eventually(
  check,
  { timeout = 30_000, interval = 200, what = "condition" } = {},
) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
  throw new Error(`timed out waiting for ${what} (last: ${last})`);
}

/**
 * The whole stack for one test file: a simulator with `simArgs`, the interface
 * served against it, and a Chromium page. `close` takes it all down again.
 */
export async function startStack(simArgs, viewport = { width: 1920, height: 1080 }) {
  const sim = await startSimulator(simArgs);
  const site = await serveInterface(sim.url).catch(async (e) => {
    await sim.stop();
    throw e;
  });
  const browser = await launchBrowser();
  const page = await browser.newPage({ viewport });
  return {
    sim,
    site,
    browser,
    page,
    async close() {
      await browser.close();
      await site.close();
      await sim.stop();
    },
  };
}

/** The value shown in the session header's chip with this caption ("Lap", "Weather"). */
export function chipValue(page, caption) {
  return page
    .locator(".chip", {
      has: page.locator(".chip-caption", { hasText: caption }),
    })
    .locator(".chip-value");
}
