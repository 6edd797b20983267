/**
 * The one door to the native desktop host. The host injects `window.__VANTOR_HOST__`
 * before any page script runs; in a plain browser it is absent and every function
 * here gives its browser fallback, so pages also run in Chromium during development.
 */
import { z } from "zod";

interface VantorHost {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  host(op: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __VANTOR_HOST__?: VantorHost;
  }
}

export interface Monitor {
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
  scale_factor: number;
  primary: boolean;
}

export type CredentialName = "aiByoKey" | "aiSharedToken";

function host(): VantorHost | undefined {
  return typeof window === "undefined" ? undefined : window.__VANTOR_HOST__;
}

function requireHost(): VantorHost {
  const h = host();
  if (!h) throw new Error("not running inside the Vantor desktop app");
  return h;
}

/** The marker never changes during a page's life, so reading it each time is exact. */
export function isDesktopHost(): boolean {
  const h = host();
  return typeof h === "object" && h !== null;
}

/** The host rejects with plain strings; callers get an Error carrying that text. */
function asError(reason: unknown): Error {
  if (reason instanceof Error) return reason;
  return new Error(typeof reason === "string" ? reason : String(reason));
}

async function hostOp(op: string, args: Record<string, unknown>): Promise<unknown> {
  try {
    return await requireHost().host(op, args);
  } catch (reason) {
    throw asError(reason);
  }
}

export async function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
  const h = requireHost();
  try {
    return await (args === undefined ? h.invoke(cmd) : h.invoke(cmd, args));
  } catch (reason) {
    throw asError(reason);
  }
}

export function listen(event: string, handler: (payload: unknown) => void): () => void {
  const h = host();
  if (!h) return () => {};
  let unlisten: (() => void) | null = h.listen(event, handler);
  return () => {
    unlisten?.();
    unlisten = null;
  };
}

const FetchAnswerSchema = z.object({
  status: z.number().int(),
  statusText: z.string(),
  headers: z.array(z.tuple([z.string(), z.string()])),
  body: z.string(),
});

// Statuses that the Response constructor refuses to pair with a body.
const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

let nextRequestId = 0;

function abortError(): DOMException {
  return new DOMException("The operation was aborted.", "AbortError");
}

/** What the host is asked to send. */
interface OutgoingRequest {
  url: string;
  method: string;
  headers: [string, string][];
  body: string | null;
}

/** The request as the platform normalises it, whatever form the caller passed. */
async function platformRequest(url: string, init: RequestInit): Promise<OutgoingRequest> {
  const request = new Request(url, init);
  const body = request.method === "GET" || request.method === "HEAD" ? null : await request.text();
  return {
    url: request.url,
    method: request.method,
    headers: [...request.headers.entries()],
    body,
  };
}

/**
 * Like `fetch`, but made by the host (inside its allow-list and free of the page's
 * cross-origin rules). Outside the host it is the page's own fetch.
 */
export async function hostFetch(url: string, init?: RequestInit): Promise<Response> {
  const h = host();
  if (!h) return fetch(url, init);

  const signal = init?.signal ?? undefined;
  if (signal?.aborted) throw abortError();

  const { signal: _signal, ...rest } = init ?? {};
  const outgoing = await platformRequest(url, rest);
  // Reading the body may have taken a while.
  if (signal?.aborted) throw abortError();
  const requestId = `fetch-${++nextRequestId}-${Date.now()}`;
  const args = { ...outgoing, requestId };

  const answer = await new Promise<unknown>((resolve, reject) => {
    let settled = false;
    const onAbort = () => {
      if (settled) return;
      settled = true;
      reject(abortError());
      h.host("fetch_abort", { requestId }).catch(() => {});
    };
    signal?.addEventListener("abort", onAbort, { once: true });
    h.host("fetch", args).then(
      (value) => {
        signal?.removeEventListener("abort", onAbort);
        if (settled) return;
        settled = true;
        resolve(value);
      },
      (reason: unknown) => {
        signal?.removeEventListener("abort", onAbort);
        if (settled) return;
        settled = true;
        // A network-level failure, as the page's fetch would report it.
        reject(new TypeError(asError(reason).message));
      },
    );
  });

  const parsed = FetchAnswerSchema.safeParse(answer);
  if (!parsed.success) throw new TypeError("host fetch returned a malformed answer");
  const { status, statusText, headers, body: text } = parsed.data;
  if (status < 200 || status > 599) throw new TypeError(`host fetch returned status ${status}`);
  return new Response(NULL_BODY_STATUSES.has(status) ? null : text, {
    status,
    statusText,
    headers,
  });
}

export async function openExternal(url: string): Promise<void> {
  if (!isDesktopHost()) {
    window.open(url, "_blank", "noopener");
    return;
  }
  await hostOp("open_url", { url });
}

export async function hostNotify(title: string, body: string): Promise<void> {
  if (!isDesktopHost()) {
    if (typeof Notification !== "undefined" && Notification.permission === "granted") {
      new Notification(title, { body });
    }
    return;
  }
  await hostOp("notify", { title, body });
}

export async function setAlwaysOnTop(enabled: boolean): Promise<void> {
  if (!isDesktopHost()) return;
  await hostOp("set_always_on_top", { enabled });
}

const MonitorSchema = z.object({
  name: z.string(),
  x: z.number(),
  y: z.number(),
  width: z.number(),
  height: z.number(),
  scale_factor: z.number(),
  primary: z.boolean(),
});

/** Monitors with position and size in physical pixels. */
export async function listMonitors(): Promise<Monitor[]> {
  if (!isDesktopHost()) {
    const scale = window.devicePixelRatio || 1;
    const s = window.screen;
    return [
      {
        name: "screen",
        x: 0,
        y: 0,
        width: Math.round(s.width * scale),
        height: Math.round(s.height * scale),
        scale_factor: scale,
        primary: true,
      },
    ];
  }
  const parsed = z.array(MonitorSchema).safeParse(await hostOp("monitors", {}));
  if (!parsed.success) throw new Error("host returned a malformed monitor list");
  return parsed.data;
}

// Secrets never leave the host's credential store except through these three; outside
// the host there is no store, and silently dropping a secret would be worse than failing.
export async function readCredential(name: CredentialName): Promise<string | null> {
  const parsed = z
    .string()
    .nullable()
    .safeParse(await hostOp("credential_get", { name }));
  if (!parsed.success) throw new Error("host returned a malformed credential");
  return parsed.data;
}

export async function storeCredential(name: CredentialName, value: string): Promise<void> {
  await hostOp("credential_set", { name, value });
}

export async function deleteCredential(name: CredentialName): Promise<void> {
  await hostOp("credential_delete", { name });
}
