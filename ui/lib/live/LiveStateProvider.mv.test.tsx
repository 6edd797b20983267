// The provider against the real snapshot client, with MultiViewer played by a fetch
// double: checks the wiring (signal, period, diagnostics) end to end.
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, stubMv } from "../../test/fakeMv";
import { readDiagnostics } from "../diagnostics";
import { LiveStateProvider, useLiveState, useLiveStateMeta } from "./LiveStateProvider";

const topics = (lap: number) => ({
  SessionInfo: { Key: 9912, Name: "Race", Type: "Race", Meeting: { Name: "Miami Grand Prix" } },
  DriverList: {
    "1": { Tla: "VER", FullName: "Max Verstappen", TeamName: "Red Bull Racing" },
    "4": { Tla: "NOR", FullName: "Lando Norris", TeamName: "McLaren" },
  },
  TimingData: { Lines: { "1": { Position: "2" }, "4": { Position: "1" } } },
  LapCount: { CurrentLap: lap, TotalLaps: 57 },
});
const answer = (lap: number) =>
  json({
    data: {
      liveTimingState: topics(lap),
      f1LiveTimingClock: { trackTime: 1, systemTime: 2, liveTimingStartTime: 0, paused: false },
    },
  });

function Summary() {
  const state = useLiveState();
  const { source } = useLiveStateMeta();
  const order = state.liveDrivers.map((d) => state.drivers[d.number]?.code).join(" ");
  return (
    <output>
      {state.session.raceName} · lap {state.session.currentLap} · {order} · {source}
    </output>
  );
}

const shown = () => screen.getByRole("status").textContent;
const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const entries = (category: string) => readDiagnostics().filter((e) => e.category === category);

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => {});
  vi.spyOn(console, "error").mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe("LiveStateProvider with the snapshot client", () => {
  it("shows the live state, keeps it through failures and says when answers are unreadable", async () => {
    const mv = { status: 200, lap: 10 };
    stubMv(() => (mv.status === 200 ? answer(mv.lap) : json({}, mv.status)));
    render(
      <LiveStateProvider>
        <Summary />
      </LiveStateProvider>,
    );
    await tick(0);
    expect(shown()).toBe("Miami Grand Prix · lap 10 · NOR VER · live");

    mv.status = 500;
    const fetchErrors = entries("mv-fetch").length;
    await tick(12_000);
    // MultiViewer answers, with errors: not silence, so not merely stale.
    expect(shown()).toBe("Miami Grand Prix · lap 10 · NOR VER · unreadable");
    expect(entries("mv-fetch").length).toBeGreaterThan(fetchErrors);

    mv.status = 200;
    mv.lap = 14;
    await tick(3000);
    expect(shown()).toBe("Miami Grand Prix · lap 14 · NOR VER · live");
  });

  it("leaves no trace when it goes away with a request in flight", async () => {
    const mv = stubMv(() => "hang");
    const { unmount } = render(<LiveStateProvider />);
    await tick(0);
    const before = readDiagnostics().length;
    unmount();
    await tick(10_000);
    expect(mv.requests).toHaveLength(1);
    expect(mv.requests[0]?.signal?.aborted).toBe(true);
    expect(readDiagnostics()).toHaveLength(before);
  });
});
