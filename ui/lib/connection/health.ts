/**
 * MultiViewer health: one ping, the facts query, the status rule and the version
 * check. Pure apart from the two requests, so the timing rules are tested without
 * rendering anything.
 */
import { z } from "zod";
import { requestGraphql } from "../mv/client";
import { FACTS_QUERY, PING_QUERY } from "../mv/operations";

export const APP_VERSION = __APP_VERSION__;
export const PING_INTERVAL_MS = 5000;
export const REQUEST_TIMEOUT_MS = 3000;
export const SLOW_PING_MS = 2000;
export const FAILURES_UNTIL_OFFLINE = 3;
export const MIN_TESTED_MV_VERSION = "2.7.0";
export const MAX_TESTED_MV_VERSION = "2.7.99";

export type ConnectionStatus = "connecting" | "connected" | "degraded" | "disconnected";

export interface MvFacts {
  version: string;
  platform: string;
  arch: string;
}

export interface ConnectionState {
  status: ConnectionStatus;
  consecutiveFailures: number;
  lastLatencyMs: number | null;
  lastError: string | null;
  about: MvFacts | null;
}

export type PingResult = { ok: true; latencyMs: number } | { ok: false; error: string };

export const INITIAL_CONNECTION: ConnectionState = Object.freeze({
  status: "connecting",
  consecutiveFailures: 0,
  lastLatencyMs: null,
  lastError: null,
  about: null,
});

/** Aborts the request after REQUEST_TIMEOUT_MS, or earlier when `outer` aborts. */
async function withTimeout<T>(
  run: (signal: AbortSignal) => Promise<T>,
  outer?: AbortSignal,
): Promise<T> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), REQUEST_TIMEOUT_MS);
  const abort = () => controller.abort();
  if (outer?.aborted) abort();
  outer?.addEventListener("abort", abort);
  try {
    return await run(controller.signal);
  } finally {
    clearTimeout(timer);
    outer?.removeEventListener("abort", abort);
  }
}

/**
 * A failed ping as a sentence a fan can act on. The browser's own texts ("Failed to
 * fetch", "signal is aborted without reason") and the host's differ by platform and
 * say nothing to a user; what they mean is one of three things.
 */
export function pingFailureText(failure: { timedOut: boolean } | { status: number }): string {
  if ("status" in failure) {
    return `MultiViewer answered with an error (HTTP ${failure.status})`;
  }
  return failure.timedOut
    ? `MultiViewer took longer than ${REQUEST_TIMEOUT_MS / 1000} s to answer`
    : "MultiViewer is not answering — is it running?";
}

/** Latency runs on the monotonic clock, to the arrival of the response headers. */
export async function pingMv(signal?: AbortSignal): Promise<PingResult> {
  let timedOut = false;
  try {
    return await withTimeout(async (request) => {
      // The caller giving up (the page going away) is no timeout.
      request.addEventListener("abort", () => (timedOut = !signal?.aborted), { once: true });
      const started = performance.now();
      const response = await requestGraphql(PING_QUERY, { signal: request });
      const latencyMs = Math.round(performance.now() - started);
      if (!response.ok) return { ok: false, error: pingFailureText({ status: response.status }) };
      return { ok: true, latencyMs };
    }, signal);
  } catch {
    return { ok: false, error: pingFailureText({ timedOut }) };
  }
}

const nonEmpty = z.string().min(1);
const FactsAnswerSchema = z.object({
  data: z.object({
    version: nonEmpty,
    systemInfo: z.object({ platform: nonEmpty, arch: nonEmpty }),
  }),
});

export async function fetchMvFacts(): Promise<MvFacts | null> {
  try {
    return await withTimeout(async (signal) => {
      const response = await requestGraphql(FACTS_QUERY, { signal });
      if (!response.ok) return null;
      const parsed = FactsAnswerSchema.safeParse(await response.json());
      if (!parsed.success) return null;
      const { version, systemInfo } = parsed.data.data;
      return { version, platform: systemInfo.platform, arch: systemInfo.arch };
    });
  } catch {
    return null;
  }
}

export function applyPingResult(prev: ConnectionState, result: PingResult): ConnectionState {
  if (result.ok) {
    return {
      ...prev,
      status: result.latencyMs > SLOW_PING_MS ? "degraded" : "connected",
      consecutiveFailures: 0,
      lastLatencyMs: result.latencyMs,
      lastError: null,
    };
  }
  const failures = prev.consecutiveFailures + 1;
  return {
    status: failures >= FAILURES_UNTIL_OFFLINE ? "disconnected" : "degraded",
    consecutiveFailures: failures,
    lastLatencyMs: prev.lastLatencyMs,
    lastError: result.error,
    about: null,
  };
}

export type VersionCheck =
  { kind: "compatible" } | { kind: "unparseable" | "older" | "newer"; message: string };

type Version = [number, number, number];

function parseVersion(text: string): Version | null {
  const core = text.split(/[-+]/, 1)[0] ?? "";
  const parts = core.split(".");
  if (parts.length > 3 || !parts.every((p) => /^\d+$/.test(p))) return null;
  const [major = 0, minor = 0, patch = 0] = parts.map(Number);
  return [major, minor, patch];
}

function compare(a: Version, b: Version): number {
  return a[0] - b[0] || a[1] - b[1] || a[2] - b[2];
}

export function checkMvVersion(version: string): VersionCheck {
  const parsed = parseVersion(version);
  if (!parsed) {
    return {
      kind: "unparseable",
      message: `Could not parse MV version "${version}" as MAJOR.MINOR.PATCH.`,
    };
  }
  if (compare(parsed, parseVersion(MIN_TESTED_MV_VERSION)!) < 0) {
    return {
      kind: "older",
      message: `MV ${version} is older than Vantor's tested minimum (${MIN_TESTED_MV_VERSION}). Update MV if you hit GraphQL errors.`,
    };
  }
  if (compare(parsed, parseVersion(MAX_TESTED_MV_VERSION)!) > 0) {
    return {
      kind: "newer",
      message: `MV ${version} is newer than Vantor's tested maximum (${MAX_TESTED_MV_VERSION}). Things may work, but this combination hasn't been verified.`,
    };
  }
  return { kind: "compatible" };
}
