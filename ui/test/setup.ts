// Runs before every test file, in the node and in the DOM environment alike.
import { afterEach, vi } from "vitest";

// Tests never reach the network: a request that no test answered with a fake of its
// own fails the test that made it, even when the code under test swallows the error.
// Servers a test starts itself on the loopback interface may be reached.
const unexpected: string[] = [];
const realFetch = globalThis.fetch;

function refuse(what: string): never {
  unexpected.push(what);
  throw new TypeError(`unexpected network request in a test: ${what}`);
}

function describeRequest(input: unknown): string {
  if (typeof input === "string") return input;
  if (input instanceof URL) return input.href;
  if (typeof Request !== "undefined" && input instanceof Request) return input.url;
  return String(input);
}

function isLoopback(url: string): boolean {
  try {
    return ["127.0.0.1", "[::1]", "localhost"].includes(new URL(url).hostname);
  } catch {
    // A relative address would go to the test page's made-up origin.
    return false;
  }
}

// Assigned, not stubbed: restoring the stubs after each test brings this one back.
globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
  const url = describeRequest(input);
  if (isLoopback(url)) return realFetch(input, init);
  return Promise.resolve().then(() => refuse(`fetch ${url}`));
};
for (const name of ["XMLHttpRequest", "WebSocket", "EventSource"] as const) {
  if (name in globalThis) {
    Object.defineProperty(globalThis, name, {
      configurable: true,
      writable: true,
      value: class {
        constructor(url?: unknown) {
          refuse(`${name} ${describeRequest(url)}`);
        }
      },
    });
  }
}

afterEach(() => {
  vi.unstubAllGlobals();
  if (unexpected.length > 0) {
    const seen = unexpected.splice(0);
    throw new Error(
      `the test made ${seen.length} real network request(s); fake them instead:\n  ${[...new Set(seen)].join("\n  ")}`,
    );
  }
});

// The DOM environment also gets the DOM's clean-up.
if (typeof window !== "undefined") await import("./setupDom");
