// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePolling } from "./usePolling";

/** A request whose answers the test hands out one by one, in any order. */
function controlledRequest() {
  const pending: { signal: AbortSignal; answer: (n: number) => void; fail: () => void }[] = [];
  const request = vi.fn(
    (signal: AbortSignal) =>
      new Promise<number>((resolve, reject) => {
        pending.push({ signal, answer: resolve, fail: () => reject(new Error("broken")) });
      }),
  );
  return { request, pending };
}

/** Lets the awaited answers reach the hook. */
const settle = () => act(async () => {});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("usePolling", () => {
  it("asks at once and then every interval, and stops when unmounted", async () => {
    const { request, pending } = controlledRequest();
    const onAnswer = vi.fn();
    const { unmount } = renderHook(() => usePolling(request, onAnswer, 1000));
    expect(request).toHaveBeenCalledTimes(1);

    pending[0]!.answer(1);
    await settle();
    expect(onAnswer.mock.calls).toEqual([[1]]);

    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(request).toHaveBeenCalledTimes(3);

    unmount();
    act(() => {
      vi.advanceTimersByTime(5000);
    });
    expect(request).toHaveBeenCalledTimes(3);
  });

  it("drops an answer that arrives after the answer of a later request", async () => {
    const { request, pending } = controlledRequest();
    const onAnswer = vi.fn();
    renderHook(() => usePolling(request, onAnswer, 1000));
    act(() => {
      vi.advanceTimersByTime(2000);
    });
    expect(pending).toHaveLength(3);

    pending[1]!.answer(2);
    await settle();
    pending[0]!.answer(1);
    await settle();
    pending[2]!.answer(3);
    await settle();
    expect(onAnswer.mock.calls).toEqual([[2], [3]]);
  });

  it("aborts the requests in flight on unmount and drops their answers", async () => {
    const { request, pending } = controlledRequest();
    const onAnswer = vi.fn();
    const { unmount } = renderHook(() => usePolling(request, onAnswer, 1000));
    const signal = pending[0]!.signal;
    expect(signal.aborted).toBe(false);

    unmount();
    expect(signal.aborted).toBe(true);
    pending[0]!.answer(1);
    await settle();
    expect(onAnswer).not.toHaveBeenCalled();
  });

  it("asks nothing while disabled, and starts over when enabled", async () => {
    const { request, pending } = controlledRequest();
    const onAnswer = vi.fn();
    const { rerender } = renderHook(({ on }) => usePolling(request, onAnswer, 1000, on), {
      initialProps: { on: false },
    });
    act(() => {
      vi.advanceTimersByTime(3000);
    });
    expect(request).not.toHaveBeenCalled();

    rerender({ on: true });
    expect(request).toHaveBeenCalledTimes(1);
    rerender({ on: false });
    expect(pending[0]!.signal.aborted).toBe(true);
    pending[0]!.answer(1);
    await settle();
    expect(onAnswer).not.toHaveBeenCalled();
  });

  it("polls now on demand and uses the latest callbacks without restarting the timer", async () => {
    const { request, pending } = controlledRequest();
    const first = vi.fn();
    const second = vi.fn();
    const { result, rerender } = renderHook(({ cb }) => usePolling(request, cb, 1000), {
      initialProps: { cb: first },
    });
    rerender({ cb: second });

    let done = false;
    const polled = result.current.pollNow().then(() => (done = true));
    expect(request).toHaveBeenCalledTimes(2);
    expect(done).toBe(false);
    pending[1]!.answer(7);
    await act(() => polled);
    expect(done).toBe(true);
    expect(second.mock.calls).toEqual([[7]]);
    expect(first).not.toHaveBeenCalled();

    // The interval still counts from the mount.
    act(() => {
      vi.advanceTimersByTime(1000);
    });
    expect(request).toHaveBeenCalledTimes(3);
  });

  it("logs and drops a request that rejects, and keeps polling", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { request, pending } = controlledRequest();
    const onAnswer = vi.fn();
    renderHook(() => usePolling(request, onAnswer, 1000));
    pending[0]!.fail();
    await settle();
    expect(onAnswer).not.toHaveBeenCalled();
    expect(warn).toHaveBeenCalledTimes(1);

    act(() => {
      vi.advanceTimersByTime(1000);
    });
    pending[1]!.answer(2);
    await settle();
    expect(onAnswer.mock.calls).toEqual([[2]]);
  });
});
