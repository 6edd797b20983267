import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The ring is module state that lives for one page load; each test gets a fresh load.
async function freshRing() {
  vi.resetModules();
  return import("./diagnostics");
}

describe("diagnostics ring", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-03-15T07:01:02.345Z"));
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("starts empty and stamps each entry with the append time in UTC", async () => {
    const ring = await freshRing();
    expect(ring.readDiagnostics()).toEqual([]);
    ring.appendDiagnostic("mv-fetch", "snapshot non-OK 500 Internal Server Error");
    vi.setSystemTime(new Date("2026-03-15T07:01:03.000Z"));
    ring.appendDiagnostic("sync", "drift 420 ms");
    expect(ring.readDiagnostics()).toEqual([
      {
        ts: "2026-03-15T07:01:02.345Z",
        category: "mv-fetch",
        text: "snapshot non-OK 500 Internal Server Error",
      },
      { ts: "2026-03-15T07:01:03.000Z", category: "sync", text: "drift 420 ms" },
    ]);
  });

  it("keeps the newest 200 entries: after 201 appends it holds entries 2 to 201", async () => {
    const ring = await freshRing();
    for (let i = 1; i <= 201; i++) ring.appendDiagnostic("general", `entry ${i}`);
    const list = ring.readDiagnostics();
    expect(list).toHaveLength(200);
    expect(list[0]?.text).toBe("entry 2");
    expect(list[199]?.text).toBe("entry 201");
  });

  it("hands out a new list on each append and leaves earlier lists untouched", async () => {
    const ring = await freshRing();
    ring.appendDiagnostic("general", "one");
    const before = ring.readDiagnostics();
    ring.appendDiagnostic("general", "two");
    expect(before.map((e) => e.text)).toEqual(["one"]);
    expect(ring.readDiagnostics()).not.toBe(before);
  });

  it("calls every subscriber without arguments until it unsubscribes", async () => {
    const ring = await freshRing();
    const a = vi.fn();
    const b = vi.fn();
    const stopA = ring.subscribeDiagnostics(a);
    ring.subscribeDiagnostics(b);
    ring.appendDiagnostic("mv-stale", "no new data for 9 s");
    expect(a).toHaveBeenCalledTimes(1);
    expect(a).toHaveBeenCalledWith();
    stopA();
    ring.appendDiagnostic("mv-stale", "again");
    expect(a).toHaveBeenCalledTimes(1);
    expect(b).toHaveBeenCalledTimes(2);
  });

  it("sees the entry from inside a subscriber and survives one that throws", async () => {
    const ring = await freshRing();
    vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: number[] = [];
    ring.subscribeDiagnostics(() => {
      throw new Error("broken view");
    });
    ring.subscribeDiagnostics(() => seen.push(ring.readDiagnostics().length));
    expect(() => ring.appendDiagnostic("general", "x")).not.toThrow();
    expect(seen).toEqual([1]);
  });

  it("lets the same function subscribe twice and be removed once", async () => {
    const ring = await freshRing();
    const fn = vi.fn();
    const stopFirst = ring.subscribeDiagnostics(fn);
    ring.subscribeDiagnostics(fn);
    stopFirst();
    stopFirst();
    ring.appendDiagnostic("general", "x");
    expect(fn).toHaveBeenCalledTimes(1);
  });

  it("formats entries for the clipboard, one line each, no trailing line feed", async () => {
    const ring = await freshRing();
    expect(ring.formatDiagnosticsForClipboard([])).toBe("(no diagnostic entries)");
    expect(ring.formatDiagnosticsForClipboard()).toBe("(no diagnostic entries)");
    ring.appendDiagnostic("mv-fetch", "snapshot fetch failed: Failed to fetch");
    ring.appendDiagnostic("ai-chat", "prompt sent");
    const text =
      "[2026-03-15T07:01:02.345Z] [mv-fetch] snapshot fetch failed: Failed to fetch\n[2026-03-15T07:01:02.345Z] [ai-chat] prompt sent";
    expect(ring.formatDiagnosticsForClipboard(ring.readDiagnostics())).toBe(text);
    expect(ring.formatDiagnosticsForClipboard()).toBe(text);
  });
});
