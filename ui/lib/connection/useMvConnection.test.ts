// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { facts, json, stubMv, type MvRequest } from "../../test/fakeMv";
import { useMvConnection } from "./useMvConnection";

const PING = "{ __typename }";

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

/** A MultiViewer that can be switched off and on, and whose facts answer is scripted. */
function switchableMv(
  factsAnswer: (req: MvRequest) => Response | Promise<Response> = () => facts(),
) {
  const mv = { up: true, pings: 0, factsAsked: 0 };
  const stub = stubMv((req) => {
    if (req.query === PING) {
      mv.pings += 1;
      return mv.up ? json({ data: { __typename: "Query" } }) : new TypeError("Failed to fetch");
    }
    mv.factsAsked += 1;
    return mv.up ? factsAnswer(req) : new TypeError("Failed to fetch");
  });
  return Object.assign(mv, { stub });
}

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

describe("useMvConnection", () => {
  it("pings at once and every 5 s, and asks the facts once per connected stretch", async () => {
    const mv = switchableMv();
    const { result } = renderHook(() => useMvConnection());
    expect(result.current.status).toBe("connecting");
    await tick(0);
    expect(result.current).toMatchObject({ status: "connected", consecutiveFailures: 0 });
    expect(result.current.about).toEqual({ version: "2.7.3", platform: "linux", arch: "x64" });
    expect(mv.pings).toBe(1);

    await tick(5000);
    await tick(5000);
    expect(mv.pings).toBe(3);
    expect(mv.factsAsked).toBe(1);

    mv.up = false;
    await tick(5000);
    expect(result.current).toMatchObject({
      status: "degraded",
      consecutiveFailures: 1,
      lastError: "MultiViewer is not answering — is it running?",
      about: null,
    });
    await tick(10000);
    expect(result.current).toMatchObject({ status: "disconnected", consecutiveFailures: 3 });

    mv.up = true;
    await tick(5000);
    expect(result.current.status).toBe("connected");
    expect(result.current.about?.version).toBe("2.7.3");
    expect(mv.factsAsked).toBe(2);
  });

  it("does not ask again for facts that were missing until the connection comes back", async () => {
    const mv = switchableMv(() => json({ data: { version: "" } }));
    const { result } = renderHook(() => useMvConnection());
    await tick(0);
    await tick(15000);
    expect(result.current.about).toBeNull();
    expect(mv.factsAsked).toBe(1);

    mv.up = false;
    await tick(5000);
    mv.up = true;
    await tick(5000);
    expect(mv.factsAsked).toBe(2);
  });

  it("drops a facts answer that arrives after the status has moved on", async () => {
    const answers: ((r: Response) => void)[] = [];
    const mv = switchableMv(() => new Promise<Response>((resolve) => answers.push(resolve)));
    const { result } = renderHook(() => useMvConnection());
    await tick(0);
    mv.up = false;
    await tick(5000);
    mv.up = true;
    // A ping brings the status back to connected, which asks anew.
    await act(() => result.current.ping());
    expect(result.current.status).toBe("connected");
    expect(answers).toHaveLength(2);

    answers[0]?.(facts("9.9.9"));
    await tick(0);
    expect(result.current.about).toBeNull();
    answers[1]?.(facts("2.7.4"));
    await tick(0);
    expect(result.current.about?.version).toBe("2.7.4");
  });

  it("runs an extra ping on demand and stops pinging when unmounted", async () => {
    const mv = switchableMv();
    const { result, unmount } = renderHook(() => useMvConnection());
    await tick(0);
    await act(() => result.current.ping());
    expect(mv.pings).toBe(2);
    unmount();
    await tick(20000);
    expect(mv.pings).toBe(2);
  });
});
