import { act, render, renderHook, screen } from "@testing-library/react";
import { memo, type ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { readDiagnostics } from "../diagnostics";
import type { LiveTimingState, SnapshotResult } from "../mv/snapshot";
import { DEFAULT_SETTINGS, writeSettings } from "../stores";
import {
  LiveStateProvider,
  useLiveSelector,
  useLiveSource,
  useLiveState,
  useLiveStateMeta,
  type LiveStateMeta,
} from "./LiveStateProvider";
import { OFFLINE_STATE } from "./offlineState";

// The provider's contract with the snapshot client is one call per poll with the
// provider's signal; what each call answers is scripted here.
// A null answer is a failure of the kind in `failure`.
type Failure = "unreachable" | "no-session" | "unreadable";
interface Script {
  answer: (signal?: AbortSignal) => Promise<SnapshotResult | null>;
  failure: Failure;
}
const snapshot = vi.hoisted((): Script => ({
  answer: () => Promise.resolve(null),
  failure: "unreachable",
}));
vi.mock("../mv/snapshot", () => ({
  fetchLiveOutcome: vi.fn(async (signal?: AbortSignal) => {
    const result = await snapshot.answer(signal);
    return result === null ? { kind: snapshot.failure } : { kind: "ok", result };
  }),
}));
const { fetchLiveOutcome: fetchSnapshot } = await import("../mv/snapshot");

const T0 = Date.UTC(2025, 4, 4, 20, 0, 0);

function stateAt(lap: number): LiveTimingState {
  return {
    ...OFFLINE_STATE,
    session: {
      ...OFFLINE_STATE.session,
      id: "9912",
      raceName: "Miami Grand Prix",
      currentLap: lap,
    },
  };
}
const CLOCK = { trackTime: 1, systemTime: 2, liveTimingStartTime: 3, paused: false };

/** A MultiViewer that answers each poll with the current lap, or not at all. */
function mv() {
  const control = { up: true, lap: 1 };
  snapshot.answer = () =>
    Promise.resolve(control.up ? { state: stateAt(control.lap), clock: CLOCK } : null);
  return control;
}

function Probe() {
  const state = useLiveState();
  const meta = useLiveStateMeta();
  return (
    <output>
      {state.session.id} lap {state.session.currentLap} · {meta.source} ·{" "}
      {meta.lastFetchAt === null ? "never" : meta.lastFetchAt - T0} ·{" "}
      {meta.clock === null ? "no clock" : "clock"}
    </output>
  );
}

const shown = () => screen.getByRole("status").textContent;
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const staleEntries = () => readDiagnostics().filter((e) => e.category === "mv-stale");

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  vi.mocked(fetchSnapshot).mockClear();
  snapshot.failure = "unreachable";
});
afterEach(() => {
  vi.useRealTimers();
});

describe("LiveStateProvider polling", () => {
  it.each<["no-session" | "unreadable"]>([["no-session"], ["unreadable"]])(
    "says %s before the first snapshot when MultiViewer answers without one",
    async (failure) => {
      const control = mv();
      control.up = false;
      snapshot.failure = failure;
      render(
        <LiveStateProvider>
          <Probe />
        </LiveStateProvider>,
      );
      await tick(0);
      expect(shown()).toBe(`mv:offline lap 0 · ${failure} · never · no clock`);
      control.up = true;
      await tick(3000);
      expect(shown()).toMatch(/^9912 lap 1 · live/);
    },
  );

  it("says at once when the session is unloaded, and only when stale that answers are unreadable", async () => {
    const control = mv();
    render(
      <LiveStateProvider>
        <Probe />
      </LiveStateProvider>,
    );
    await tick(0);
    control.up = false;
    snapshot.failure = "no-session";
    await tick(3000);
    // The last state stays on show; the header says what MultiViewer said.
    expect(shown()).toMatch(/^9912 lap 1 · no-session/);

    control.up = true;
    await tick(3000);
    control.up = false;
    snapshot.failure = "unreadable";
    await tick(3000);
    expect(shown()).toMatch(/^9912 lap 1 · live/);
    await tick(9000);
    expect(shown()).toMatch(/^9912 lap 1 · unreadable/);
  });

  it("shows the offline placeholder until MultiViewer answers, and never calls that stale", async () => {
    const control = mv();
    control.up = false;
    render(
      <LiveStateProvider>
        <Probe />
      </LiveStateProvider>,
    );
    const before = staleEntries().length;
    await tick(60_000);
    expect(shown()).toBe("mv:offline lap 0 · unreachable · never · no clock");
    expect(staleEntries()).toHaveLength(before);

    control.up = true;
    await tick(3000);
    expect(shown()).toBe("9912 lap 1 · live · 63000 · clock");
  });

  it("polls at once and then every period from the settings, read once", async () => {
    mv();
    writeSettings({ ...DEFAULT_SETTINGS, syncCheckIntervalMs: 1000 });
    render(<LiveStateProvider />);
    expect(fetchSnapshot).toHaveBeenCalledTimes(1);
    await tick(3000);
    expect(fetchSnapshot).toHaveBeenCalledTimes(4);

    writeSettings({ ...DEFAULT_SETTINGS, syncCheckIntervalMs: 10_000 });
    await tick(2000);
    expect(fetchSnapshot).toHaveBeenCalledTimes(6);
  });

  it("does not wait for a slow answer before the next poll", async () => {
    snapshot.answer = () => new Promise(() => {});
    render(<LiveStateProvider />);
    await tick(9000);
    expect(fetchSnapshot).toHaveBeenCalledTimes(4);
  });

  it("drops an answer that arrives after a later poll's answer", async () => {
    const pending: ((r: SnapshotResult | null) => void)[] = [];
    snapshot.answer = () => new Promise((resolve) => pending.push(resolve));
    render(
      <LiveStateProvider>
        <Probe />
      </LiveStateProvider>,
    );
    await tick(6000);
    expect(pending).toHaveLength(3);
    pending[1]?.({ state: stateAt(2), clock: null });
    await tick(0);
    pending[0]?.({ state: stateAt(1), clock: null });
    await tick(0);
    expect(shown()).toMatch(/^9912 lap 2 · live/);
    // A poll that fails changes nothing; the next success is shown.
    pending[2]?.(null);
    await tick(3000);
    pending[3]?.({ state: stateAt(4), clock: null });
    await tick(0);
    expect(shown()).toMatch(/^9912 lap 4 · live/);
  });

  it("goes stale after three silent periods, logs once per silence and recovers", async () => {
    const control = mv();
    render(
      <LiveStateProvider>
        <Probe />
      </LiveStateProvider>,
    );
    await tick(0);
    expect(shown()).toBe("9912 lap 1 · live · 0 · clock");
    const before = staleEntries().length;

    control.up = false;
    await tick(9000);
    // Exactly 3 × P since the last success is not yet "more than".
    expect(shown()).toBe("9912 lap 1 · live · 0 · clock");
    await tick(3000);
    expect(shown()).toBe("9912 lap 1 · stale · 0 · clock");
    await tick(30_000);
    expect(
      staleEntries()
        .slice(before)
        .map((e) => e.text),
    ).toEqual(["MV silent for 12s (intervalMs=3000)"]);

    control.up = true;
    control.lap = 7;
    await tick(3000);
    expect(shown()).toBe("9912 lap 7 · live · 45000 · clock");

    control.up = false;
    await tick(12_000);
    expect(shown()).toMatch(/ · stale · 45000 · /);
    expect(
      staleEntries()
        .slice(before)
        .map((e) => e.text),
    ).toEqual(["MV silent for 12s (intervalMs=3000)", "MV silent for 12s (intervalMs=3000)"]);
  });

  it("keeps what did not change from one poll to the next", async () => {
    const control = mv();
    const seen: LiveTimingState[] = [];
    function Collector() {
      seen.push(useLiveState());
      return null;
    }
    render(
      <LiveStateProvider>
        <Collector />
      </LiveStateProvider>,
    );
    await tick(0);
    const first = seen.at(-1)!;
    expect(first.session.id).toBe("9912");
    await tick(3000);
    // An answer equal to the shown one is the shown state itself.
    expect(vi.mocked(fetchSnapshot)).toHaveBeenCalledTimes(2);
    expect(seen.at(-1)).toBe(first);

    control.lap = 2;
    await tick(3000);
    const second = seen.at(-1)!;
    expect(second.session.currentLap).toBe(2);
    expect(second.session.weather).toBe(first.session.weather);
    expect(second.drivers).toBe(first.drivers);
  });

  it("tells readers behind a memo boundary, and a reader of the state alone only when it changes", async () => {
    const control = mv();
    let renders = 0;
    function LapOnly() {
      renders++;
      return <p>lap {useLiveState().session.currentLap}</p>;
    }
    const Frozen = memo(function Frozen() {
      return <LapOnly />;
    });
    render(
      <LiveStateProvider>
        <Frozen />
        <Probe />
      </LiveStateProvider>,
    );
    await tick(0);
    expect(screen.getByText("lap 1")).toBeTruthy();
    const before = renders;
    await tick(3000);
    // The poll time moved, the state did not.
    expect(shown()).toBe("9912 lap 1 · live · 3000 · clock");
    expect(renders).toBe(before);
    control.lap = 2;
    await tick(3000);
    expect(screen.getByText("lap 2")).toBeTruthy();
    expect(renders).toBe(before + 1);
  });

  it("draws a reader of a derived value only when that value changes, not on every poll", async () => {
    const control = mv();
    let track = 0;
    // The playback clock moves on every answer, as MultiViewer's does.
    snapshot.answer = () =>
      Promise.resolve(
        control.up
          ? { state: stateAt(control.lap), clock: { ...CLOCK, trackTime: (track += 1000) } }
          : null,
      );
    let bandRenders = 0;
    let sourceRenders = 0;
    const lapBand = (state: LiveTimingState, meta: LiveStateMeta) =>
      meta.clock === null ? "none" : state.session.currentLap < 3 ? "early" : "late";
    function LapBand() {
      bandRenders++;
      return <p>band {useLiveSelector(lapBand)}</p>;
    }
    function Source() {
      sourceRenders++;
      return <p>source {useLiveSource()}</p>;
    }
    render(
      <LiveStateProvider>
        <LapBand />
        <Source />
      </LiveStateProvider>,
    );
    await tick(0);
    expect(screen.getByText("band early")).toBeTruthy();
    expect(screen.getByText("source live")).toBeTruthy();
    const before = { band: bandRenders, source: sourceRenders };
    control.lap = 2;
    await tick(6000);
    // Two polls, a new lap and a moving clock: neither value changed.
    expect({ band: bandRenders, source: sourceRenders }).toEqual(before);
    control.lap = 3;
    await tick(3000);
    expect(screen.getByText("band late")).toBeTruthy();
    expect({ band: bandRenders, source: sourceRenders }).toEqual({
      ...before,
      band: before.band + 1,
    });
    control.up = false;
    await tick(12_000);
    expect(screen.getByText("source stale")).toBeTruthy();
    expect(sourceRenders).toBe(before.source + 1);
  });

  it("aborts what is in flight when it goes away and ignores late answers", async () => {
    const pending: ((r: SnapshotResult) => void)[] = [];
    snapshot.answer = () => new Promise((resolve) => pending.push(resolve));
    const { unmount } = render(<LiveStateProvider />);
    const signal = vi.mocked(fetchSnapshot).mock.calls[0]?.[0];
    expect(signal?.aborted).toBe(false);
    const errors = vi.spyOn(console, "error");
    unmount();
    expect(signal?.aborted).toBe(true);
    pending[0]?.({ state: stateAt(3), clock: null });
    await tick(30_000);
    expect(fetchSnapshot).toHaveBeenCalledTimes(1);
    expect(errors).not.toHaveBeenCalled();
  });
});

describe("LiveStateProvider with a fixed state", () => {
  it.each([
    [undefined, "fixture"],
    ["demo", "demo"],
  ])("shows it with source %s → %s and never polls", async (source, expected) => {
    render(
      <LiveStateProvider state={stateAt(32)} source={source}>
        <Probe />
      </LiveStateProvider>,
    );
    await tick(10_000);
    expect(shown()).toBe(`9912 lap 32 · ${expected} · never · no clock`);
    expect(fetchSnapshot).not.toHaveBeenCalled();
  });

  it("shows a new fixed state at once", () => {
    const { rerender } = render(
      <LiveStateProvider state={stateAt(32)}>
        <Probe />
      </LiveStateProvider>,
    );
    rerender(
      <LiveStateProvider state={stateAt(33)} source="demo">
        <Probe />
      </LiveStateProvider>,
    );
    expect(shown()).toBe("9912 lap 33 · demo · never · no clock");
  });
});

describe("the accessors outside a provider", () => {
  it.each([
    [useLiveState, "useLiveState must be used inside <LiveStateProvider>"],
    [useLiveStateMeta, "useLiveStateMeta must be used inside <LiveStateProvider>"],
  ])("fail with the fixed text", (hook, message) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => renderHook(() => hook())).toThrow(message);
  });

  it("keep their meta value stable while nothing changes", async () => {
    mv();
    const wrapper = ({ children }: { children: ReactNode }) => (
      <LiveStateProvider>{children}</LiveStateProvider>
    );
    const { result, rerender } = renderHook(() => useLiveStateMeta(), { wrapper });
    await tick(0);
    const first = result.current;
    rerender();
    expect(result.current).toBe(first);
  });
});
