import { vi } from "vitest";

export interface MvRequest {
  url: string;
  method: string;
  headers: Headers;
  query: string;
  variables: Record<string, unknown> | undefined;
  signal: AbortSignal | null;
}

type Answer = Response | Error | "hang" | Promise<Response>;

/**
 * Replaces the page's fetch with a scripted MultiViewer. `answer` decides per request;
 * an Error rejects, "hang" never answers but honours the abort signal, a promise
 * answers when it settles, and `delayMs`
 * holds the answer back on the (possibly fake) timers.
 */
export function stubMv(answer: (request: MvRequest) => Answer, delayMs = 0) {
  const requests: MvRequest[] = [];
  const fetchStub = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const body =
      typeof init?.body === "string"
        ? (JSON.parse(init.body) as { query: string; variables?: Record<string, unknown> })
        : null;
    const request: MvRequest = {
      url: input instanceof Request ? input.url : input.toString(),
      method: init?.method ?? "GET",
      headers: new Headers(init?.headers),
      query: body?.query ?? "",
      variables: body?.variables,
      signal: init?.signal ?? null,
    };
    requests.push(request);
    const result = answer(request);
    return new Promise<Response>((resolve, reject) => {
      const abort = () => reject(new DOMException("The operation was aborted.", "AbortError"));
      if (request.signal?.aborted) return abort();
      request.signal?.addEventListener("abort", abort, { once: true });
      if (result === "hang") return;
      const settle = () => {
        if (result instanceof Error) reject(result);
        else if (result instanceof Promise) result.then(resolve, reject);
        else resolve(result);
      };
      if (delayMs > 0) setTimeout(settle, delayMs);
      else settle();
    });
  });
  vi.stubGlobal("fetch", fetchStub);
  return { requests, fetch: fetchStub };
}

export const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), {
    status,
    headers: { "content-type": "application/json" },
  });

export const facts = (version = "2.7.3", platform = "linux", arch = "x64") =>
  json({ data: { version, systemInfo: { platform, arch } } });
