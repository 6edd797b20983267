import { vi } from "vitest";

type Handler = (payload: unknown) => void;

/**
 * Stands in for the object the desktop host injects. `invoke` and `host` answer
 * through the given implementations; `emit` delivers an event like native code would.
 */
export function installFakeHost(
  impl: {
    invoke?: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;
    host?: (op: string, args?: Record<string, unknown>) => Promise<unknown>;
  } = {},
) {
  const listeners = new Map<string, Set<Handler>>();
  const fake = {
    invoke: vi.fn(impl.invoke ?? (() => Promise.reject("unknown command"))),
    host: vi.fn(impl.host ?? (() => Promise.reject("unknown host op"))),
    listen: vi.fn((event: string, handler: Handler) => {
      const set = listeners.get(event) ?? new Set<Handler>();
      listeners.set(event, set);
      set.add(handler);
      return () => set.delete(handler);
    }),
  };
  window.__VANTOR_HOST__ = fake;
  return {
    ...fake,
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listenerCount(event: string) {
      return listeners.get(event)?.size ?? 0;
    },
  };
}

export function removeFakeHost() {
  delete window.__VANTOR_HOST__;
}
