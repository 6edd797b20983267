import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveStateProvider } from "../../lib/live/LiveStateProvider";
import type { LiveTimingState } from "../../lib/mv/snapshot";
import { notifySettingsChanged, readSettings, writeSettings } from "../../lib/stores";
import { liveDriver, liveState } from "../../test/liveState";
import { RACE_DAY } from "../templates";
import type { AutoswitchEnv } from "./autoswitch";
import { BattleAutoswitch } from "./BattleAutoswitch";
import { useSpoilerStore } from "../spoiler/spoilerStore";
import { BattleObserverProvider } from "./BattleObserverProvider";

/** Cars `lead` and `chase` lead the race a few tenths apart. */
const race = (lead: number, chase: number): LiveTimingState =>
  liveState([
    liveDriver(lead, 1, { intervalToAhead: "" }),
    liveDriver(chase, 2, { intervalToAhead: "+0.4" }),
  ]);

function fakeEnv() {
  const calls: string[] = [];
  let next = 10;
  const env: AutoswitchEnv = {
    dashboardRect: () => ({ x: 0, y: 0, width: 1200, height: 1200 }),
    tileRect: (_id, r) => r,
    listPlayers: () =>
      Promise.resolve([
        {
          id: "1",
          type: null,
          streamTitle: "INTERNATIONAL",
          driverNumber: null,
          contentId: "c1",
          bounds: null,
        },
      ]),
    setPlayerBounds: (id, b) => {
      calls.push(`move ${id} to ${b.x},${b.y}`);
      return Promise.resolve(true);
    },
    ops: {
      deletePlayer: (id) => {
        calls.push(`delete ${id}`);
        return Promise.resolve(true);
      },
      createPlayer: (input) => {
        calls.push(`create #${input.driverNumber}`);
        return Promise.resolve(String(next++));
      },
      syncPlayer: () => Promise.resolve(true),
      raisePlayer: (id) => {
        calls.push(`raise ${id}`);
        return Promise.resolve(true);
      },
    },
  };
  return { env, calls };
}

function page(state: LiveTimingState, env: AutoswitchEnv) {
  return (
    <LiveStateProvider state={state}>
      <BattleObserverProvider>
        <BattleAutoswitch template={RACE_DAY} env={env} />
      </BattleObserverProvider>
    </LiveStateProvider>
  );
}

const settle = () => act(() => vi.runAllTimersAsync());

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("BattleAutoswitch", () => {
  it("opens the observer's pick, and nothing while switched off", async () => {
    const { env, calls } = fakeEnv();
    const { rerender } = render(page(race(44, 16), env));
    await settle();
    expect(calls.filter((c) => c.startsWith("create"))).toEqual(["create #44", "create #16"]);

    act(() => {
      writeSettings({ ...readSettings(), aiBattleCamAutoswitchEnabled: false });
      notifySettingsChanged();
    });
    calls.length = 0;
    rerender(page(race(1, 4), env));
    rerender(page(race(1, 4), env));
    await settle();
    expect(calls).toEqual([]);

    // Switched on again, the pick of the moment is applied at once.
    act(() => {
      writeSettings({ ...readSettings(), aiBattleCamAutoswitchEnabled: true });
      notifySettingsChanged();
    });
    await settle();
    expect(calls.slice(0, 4)).toEqual(["delete 10", "delete 11", "create #1", "create #4"]);
  });

  it("opens nothing for a viewer behind the newest lap, and the pick once caught up", async () => {
    const { env, calls } = fakeEnv();
    useSpoilerStore.setState({ spoilerMode: "delayed", viewerLap: 12 });
    try {
      const { rerender } = render(page(race(44, 16), env));
      rerender(page(race(1, 4), env));
      await settle();
      expect(calls).toEqual([]);
      act(() => useSpoilerStore.setState({ spoilerMode: "live", viewerLap: null }));
      await settle();
      expect(calls.filter((c) => c.startsWith("create"))).toHaveLength(2);
    } finally {
      useSpoilerStore.setState({ spoilerMode: "live", viewerLap: null });
    }
  });

  it("lays its players over their tiles 350 ms and 900 ms after a fullscreen change", async () => {
    const { env, calls } = fakeEnv();
    render(page(race(44, 16), env));
    await settle();
    calls.length = 0;

    document.dispatchEvent(new Event("fullscreenchange"));
    await act(() => vi.advanceTimersByTimeAsync(349));
    expect(calls).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    const round = ["move 10 to 300,700", "move 11 to 600,700", "raise 10", "raise 11"];
    expect(calls).toEqual(round);
    await act(() => vi.advanceTimersByTimeAsync(550));
    expect(calls).toEqual([...round, ...round]);
  });

  it("lays its players over their tiles again once the grid's size settles", async () => {
    let report = () => {};
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          report = callback;
        }
        observe() {}
        disconnect() {}
      },
    );
    const grid = document.createElement("div");
    grid.dataset.templateId = RACE_DAY.id;
    document.body.append(grid);
    const { env, calls } = fakeEnv();
    render(page(race(44, 16), env));
    await settle();
    calls.length = 0;

    // The first report is the grid's first layout, no change.
    report();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(calls).toEqual([]);
    // A banner appears, then the window is dragged: only the last size counts.
    for (let i = 0; i < 3; i++) {
      report();
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(calls.filter((c) => c.startsWith("move"))).toHaveLength(4);
    grid.remove();
  });
});
