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

// The platform's `Request` normalises every form of request a caller may pass, but it
// costs more than the rest of a request's way through the page together, and nearly
// every request is the same plain shape: a string body and a plain object of headers.
// That shape is normalised here to exactly what `Request` gives for it; anything else
// (other body types, `Headers`, other options, anything `Request` would refuse or
// change in ways engines disagree on) still goes through `Request`.
const TOKEN = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const NORMALISED_METHODS = new Set(["DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT"]);
// Names a page may not set: `Request` drops them, and engines differ on the list.
const FORBIDDEN_HEADER =
  /^(?:accept-charset|accept-encoding|access-control-request-headers|access-control-request-method|connection|content-length|cookie|cookie2|date|dnt|expect|host|keep-alive|origin|referer|set-cookie|te|trailer|transfer-encoding|upgrade|via|x-http-method|x-http-method-override|x-method-override|proxy-.*|sec-.*)$/;
const HTTP_WHITESPACE_EDGES = /^[\t\n\r ]+|[\t\n\r ]+$/g;
// A byte string without NUL, CR or LF once the edges are stripped.
const PLAIN_HEADER_VALUE = /^[^\0\r\n\u0100-\uffff]*$/;
// A lone surrogate: the body's UTF-8 encoding would replace it.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;
const PLAIN_INIT_KEYS = new Set(["method", "headers", "body"]);

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== "object" || value === null) return false;
  const proto: unknown = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

// The endpoint is the same on every poll; only absolute addresses are kept, as a
// relative one depends on the page's address.
let lastUrl: { input: string; href: string } | null = null;

function absoluteHref(input: string): string | null {
  if (lastUrl?.input === input) return lastUrl.href;
  if (!URL.canParse(input)) return null;
  const url = new URL(input);
  // `Request` refuses addresses with credentials in them.
  if (url.username !== "" || url.password !== "") return null;
  lastUrl = { input, href: url.href };
  return url.href;
}

function plainHeaders(init: unknown, body: string | null): [string, string][] | null {
  const headers = new Map<string, string>();
  if (init !== undefined) {
    if (!isPlainObject(init) || Object.getOwnPropertySymbols(init).length > 0) return null;
    for (const name of Object.keys(init)) {
      const raw = init[name];
      if (typeof raw !== "string" || !TOKEN.test(name)) return null;
      const key = name.toLowerCase();
      if (FORBIDDEN_HEADER.test(key)) return null;
      const value = raw.replace(HTTP_WHITESPACE_EDGES, "");
      if (!PLAIN_HEADER_VALUE.test(value)) return null;
      const before = headers.get(key);
      headers.set(key, before === undefined ? value : `${before}, ${value}`);
    }
  }
  if (body !== null && !headers.has("content-type")) {
    headers.set("content-type", "text/plain;charset=UTF-8");
  }
  // The platform's headers list names in order.
  return [...headers].sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
}

/** The request `Request` would make of a plain string-bodied call, or null for any other. */
export function plainRequest(url: string, init: RequestInit): OutgoingRequest | null {
  if (!isPlainObject(init)) return null;
  for (const key of Object.keys(init)) if (!PLAIN_INIT_KEYS.has(key)) return null;
  const { method: rawMethod = "GET", body: rawBody = null, headers: rawHeaders } = init;
  if (typeof rawMethod !== "string" || !TOKEN.test(rawMethod)) return null;
  const method = rawMethod.toUpperCase();
  if (!NORMALISED_METHODS.has(method)) return null;
  if (rawBody !== null && typeof rawBody !== "string") return null;
  if (rawBody !== null && (method === "GET" || method === "HEAD")) return null;
  if (rawBody !== null && LONE_SURROGATE.test(rawBody)) return null;
  const href = absoluteHref(url);
  if (href === null) return null;
  const headers = plainHeaders(rawHeaders, rawBody);
  if (headers === null) return null;
  const body = method === "GET" || method === "HEAD" ? null : (rawBody ?? "");
  return { url: href, method, headers, body };
}

/** Any request, normalised by the platform. */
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
  const outgoing = plainRequest(url, rest) ?? (await platformRequest(url, rest));
  // Reading an unusual body may have taken a while.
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
