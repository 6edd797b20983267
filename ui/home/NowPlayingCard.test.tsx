import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OFFLINE_STATE } from "../lib/live/offlineState";
import type { LiveSession, SnapshotResult } from "../lib/mv/snapshot";
import { NowPlayingCard, lapChipText } from "./NowPlayingCard";

vi.mock(import("../lib/mv/snapshot"), async (importOriginal) => ({
  ...(await importOriginal()),
  fetchSnapshot: vi.fn(),
}));
const { fetchSnapshot } = await import("../lib/mv/snapshot");
const fetchSnapshotMock = vi.mocked(fetchSnapshot);

function snapshot(session: Partial<LiveSession>): SnapshotResult {
  return {
    state: {
      ...OFFLINE_STATE,
      session: {
        ...OFFLINE_STATE.session,
        raceName: "Belgian Grand Prix",
        status: "live",
        weather: { airTempC: 18.4, trackTempC: 31.5, humidity: 70, windKph: 2, condition: "damp" },
        ...session,
      },
    },
    clock: null,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

/** Lets resolved answers reach the component. */
async function settle() {
  await act(async () => {
    await Promise.resolve();
  });
}

const NO_SESSION_TEXTS = [
  "No live session",
  "Open MultiViewer and load any session — this card will surface it as soon as the live timing starts flowing.",
  "You can open a starter template below meanwhile: it fills in once a session plays.",
];

describe("NowPlayingCard", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    fetchSnapshotMock.mockReset();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("asks at once and every 5 s while shown, and stops and cancels when left", async () => {
    fetchSnapshotMock.mockResolvedValue(null);
    const view = render(<NowPlayingCard />);
    expect(fetchSnapshotMock).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(4999));
    expect(fetchSnapshotMock).toHaveBeenCalledTimes(1);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(fetchSnapshotMock).toHaveBeenCalledTimes(2);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(fetchSnapshotMock).toHaveBeenCalledTimes(4);

    const signal = fetchSnapshotMock.mock.calls[0]![0]!;
    expect(signal.aborted).toBe(false);
    view.unmount();
    expect(signal.aborted).toBe(true);
    await act(() => vi.advanceTimersByTimeAsync(20_000));
    expect(fetchSnapshotMock).toHaveBeenCalledTimes(4);
  });

  it("waits, then shows the no-session card, then whatever the latest answer says", async () => {
    const first = deferred<SnapshotResult | null>();
    fetchSnapshotMock.mockReturnValueOnce(first.promise);
    render(<NowPlayingCard />);
    expect(screen.getByText("Looking for an active MultiViewer session…")).toBeInTheDocument();

    first.resolve(null);
    await settle();
    for (const text of NO_SESSION_TEXTS) expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.queryByText("Looking for an active MultiViewer session…")).toBeNull();

    fetchSnapshotMock.mockResolvedValueOnce(snapshot({ type: "race", currentLap: 12 }));
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByText("Now playing")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Belgian Grand Prix" })).toBeInTheDocument();
    expect(screen.queryByText("No live session")).toBeNull();

    // MultiViewer closed or unloaded the session: back to the idle card.
    fetchSnapshotMock.mockResolvedValueOnce(null);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByText("No live session")).toBeInTheDocument();
  });

  it("never lets a slow older answer replace a newer one", async () => {
    const slow = deferred<SnapshotResult | null>();
    fetchSnapshotMock
      .mockReturnValueOnce(slow.promise)
      .mockResolvedValueOnce(snapshot({ raceName: "Dutch Grand Prix" }));
    render(<NowPlayingCard />);
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(screen.getByRole("heading", { name: "Dutch Grand Prix" })).toBeInTheDocument();

    slow.resolve(null);
    await settle();
    expect(screen.getByRole("heading", { name: "Dutch Grand Prix" })).toBeInTheDocument();
  });

  it.each([
    ["practice_2", "Practice 2", "Driver Focus", "starter:driver-focus"],
    ["qualifying", "Qualifying", "Quali Mode", "starter:quali-mode"],
    ["sprint_qualifying", "Sprint Qualifying", "Quali Mode", "starter:quali-mode"],
    ["sprint", "Sprint", "Race Day", "starter:race-day"],
    ["race", "Race", "Race Day", "starter:race-day"],
  ] as const)("recommends a starter for %s", async (type, typeName, starterName, starterId) => {
    fetchSnapshotMock.mockResolvedValue(snapshot({ type }));
    render(<NowPlayingCard />);
    await settle();
    const button = screen.getByRole("link", { name: `Open in ${starterName} →` });
    expect(button).toHaveAttribute("href", `/session?template=${encodeURIComponent(starterId)}`);
    expect(screen.getByText(`recommended for ${typeName}`)).toBeInTheDocument();
    expect(screen.getByText(typeName)).toBeInTheDocument();
  });

  it.each([
    ["green", "GRN", "tone-green"],
    ["yellow", "YEL", "tone-amber"],
    ["safety_car", "SC", "tone-amber"],
    ["virtual_safety_car", "VSC", "tone-amber"],
    ["red", "RED", "tone-red"],
    ["chequered", "CHQ", "tone-neutral"],
  ] as const)("shows the %s flag as %s", async (flagState, text, tone) => {
    fetchSnapshotMock.mockResolvedValue(snapshot({ flagState }));
    render(<NowPlayingCard />);
    await settle();
    expect(screen.getByText(text)).toHaveClass(tone);
  });

  it("rounds the temperatures and names the condition", async () => {
    fetchSnapshotMock.mockResolvedValue(snapshot({}));
    render(<NowPlayingCard />);
    await settle();
    expect(screen.getByText("18° / 32° damp")).toBeInTheDocument();
  });

  it("shows no lap chip for a session without a lap count that has not started", async () => {
    fetchSnapshotMock.mockResolvedValue(snapshot({ currentLap: 0 }));
    render(<NowPlayingCard />);
    await settle();
    expect(screen.getByText("GRN")).toBeInTheDocument();
    expect(screen.queryByText(/^Lap/)).toBeNull();
  });
});

describe("lapChipText", () => {
  it.each([
    [{ currentLap: 12, totalLaps: 44 }, "Lap 12 / 44"],
    [{ currentLap: 0, totalLaps: 44 }, "Lap 0 / 44"],
    [{ currentLap: 7 }, "Lap 7"],
    [{ currentLap: 0 }, null],
  ])("%o gives %s", (session, expected) => {
    expect(lapChipText(session)).toBe(expected);
  });
});
