/**
 * The MultiViewer simulator as a child process on a free loopback port, for tests
 * that hold the interface's MultiViewer code against a real GraphQL server. Such
 * test files run in Node's environment (real fetch) and point the client at the
 * simulator through VITE_MV_GRAPHQL_URL before loading it.
 */
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { vi } from "vitest";
import type { Rectangle } from "../session/video/players";

const MAIN = resolve(import.meta.dirname, "../../tools/mv-sim/dist/main.js");

/** False (with a line saying why) when the simulator has not been built. */
export function simulatorBuilt(): boolean {
  if (existsSync(MAIN)) return true;
  console.warn(`simulator tests skipped: ${MAIN} is missing (make sim builds it)`);
  return false;
}

export interface MutationLogEntry {
  seq: number;
  operationName: string | null;
  fields: string[];
  variables: Record<string, unknown>;
  applied: boolean;
}

export interface RunningSimulator {
  /** The GraphQL endpoint. */
  url: string;
  control(body: unknown): Promise<void>;
  log(): Promise<MutationLogEntry[]>;
  /** Any query, answered as MultiViewer answers it (for reading back what tests did). */
  query(text: string): Promise<Record<string, unknown>>;
  stop(): Promise<void>;
}

export async function startSimulator(args: string[] = []): Promise<RunningSimulator> {
  const child = spawn(process.execPath, [MAIN, "--port", "0", ...args], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d: Buffer) => (stderr += d.toString()));
  const base = await new Promise<string>((resolveBase, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`simulator did not start: ${stderr}`)), 30_000);
    child.stdout.on("data", (d: Buffer) => {
      out += d.toString();
      const m = /mv-sim listening on (http:\/\/127\.0\.0\.1:\d+)\/api\/graphql/.exec(out);
      if (m?.[1]) {
        clearTimeout(timer);
        resolveBase(m[1]);
      }
    });
    child.once("exit", (code) => reject(new Error(`simulator exited with ${code}: ${stderr}`)));
  });
  return {
    url: `${base}/api/graphql`,
    async control(body) {
      const r = await fetch(`${base}/sim/control`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (!r.ok) throw new Error(`control ${JSON.stringify(body)}: ${r.status} ${await r.text()}`);
    },
    async log() {
      return (await (await fetch(`${base}/sim/log`)).json()) as MutationLogEntry[];
    },
    async query(text) {
      const r = await fetch(`${base}/api/graphql`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ query: text }),
      });
      const body = (await r.json()) as { data?: Record<string, unknown>; errors?: unknown };
      if (!body.data) throw new Error(`query failed: ${JSON.stringify(body.errors)}`);
      return body.data;
    },
    async stop() {
      if (child.exitCode !== null) return;
      child.kill();
      await new Promise((r) => child.once("exit", r));
    },
  };
}

/** The dashboard's place on screen in the simulator tests: below a 100 px header. */
export const SIM_DASHBOARD: Rectangle = { x: 0, y: 100, width: 1200, height: 960 };

/** A tile as drawn: 3 px inside its grid cell (gaps and padding). */
export const drawnTile = (r: Rectangle): Rectangle => ({
  x: r.x + 3,
  y: r.y + 3,
  width: r.width - 6,
  height: r.height - 6,
});

/** In-memory page storage and window events: enough for the stores in Node's environment. */
export function fakePageStorage(): void {
  const items = new Map<string, string>();
  vi.stubGlobal("localStorage", {
    getItem: (k: string) => items.get(k) ?? null,
    setItem: (k: string, v: string) => void items.set(k, v),
    removeItem: (k: string) => void items.delete(k),
    clear: () => items.clear(),
  });
  vi.stubGlobal("window", new EventTarget());
}
