import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SnapshotResult } from "../lib/mv/snapshot";
import { readFavorites, STORAGE_KEYS, writeFavorites } from "../lib/stores";
import { driverInfo, liveState } from "../test/liveState";
import { refuseWrites } from "../test/refuseWrites";
import { FavoritesForm } from "./FavoritesForm";

vi.mock(import("../lib/mv/snapshot"), async (importOriginal) => ({
  ...(await importOriginal()),
  fetchSnapshot: vi.fn(),
}));
const { fetchSnapshot } = await import("../lib/mv/snapshot");

const user = userEvent.setup();

/** A snapshot of a session whose entry list has these drivers. */
function snapshotWith(...drivers: Array<[number, string, string]>): SnapshotResult {
  const infos = drivers.map(([n, code, fullName]) =>
    driverInfo(n, { code, fullName, teamColor: "#3671C6" }),
  );
  return { state: liveState([], {}, infos), clock: null };
}

const favoriteRows = () =>
  within(screen.getByRole("list"))
    .getAllByRole("listitem")
    .map((li) => li.textContent?.replace(/[↑↓✕]/g, ""));
const rosterButton = () => screen.getByRole("button", { name: /^(From |Refreshing)/ });

beforeEach(() => {
  vi.mocked(fetchSnapshot).mockReset().mockResolvedValue(null);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("FavoritesForm", () => {
  it("starts with the stored favourites on the 2026 grid", () => {
    writeFavorites({ schemaVersion: 1, driverNumbers: [16, 1, 99], teams: ["Ferrari"] });
    render(<FavoritesForm />);
    expect(favoriteRows()).toEqual(["1.LECCharles Leclerc", "2.NORLando Norris", "3.#99Driver 99"]);
    expect(screen.getByText("3 selected")).toBeInTheDocument();
    // A driver the roster lacks gets a grey bar.
    const unknown = screen.getAllByRole("listitem")[2]!.querySelector<HTMLElement>(".team-bar")!;
    expect(unknown.style.background).toMatch(/#666|rgb\(102, 102, 102\)/);
    expect(screen.getByText("Available drivers")).toHaveTextContent("Available drivers (22)");
    expect(screen.getByText(/Showing the 2026 demo grid \(22 drivers\)/)).toBeInTheDocument();
    expect(rosterButton()).toHaveTextContent("From fixture");
    expect(screen.getByRole("button", { name: "Add LEC to favorites" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Add VER to favorites" })).toBeEnabled();
  });

  it("adds, moves and removes, writing the numbers at once and keeping the teams", async () => {
    writeFavorites({ schemaVersion: 1, driverNumbers: [], teams: ["McLaren"] });
    render(<FavoritesForm />);
    expect(screen.getByText("No favorites yet. Click a driver below to add.")).toBeInTheDocument();
    await user.click(screen.getByRole("button", { name: "Add NOR to favorites" }));
    await user.click(screen.getByRole("button", { name: "Add PIA to favorites" }));
    await user.click(screen.getByRole("button", { name: "Add VER to favorites" }));
    expect(readFavorites()).toEqual({
      schemaVersion: 1,
      driverNumbers: [1, 81, 3],
      teams: ["McLaren"],
    });

    expect(screen.getByRole("button", { name: "Move NOR up" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Move VER down" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Move VER up" }));
    expect(readFavorites().driverNumbers).toEqual([1, 3, 81]);
    await user.click(screen.getByRole("button", { name: "Move NOR down" }));
    expect(readFavorites().driverNumbers).toEqual([3, 1, 81]);
    await user.click(screen.getByRole("button", { name: "Remove NOR" }));
    expect(readFavorites().driverNumbers).toEqual([3, 81]);
    expect(favoriteRows()).toEqual(["1.VERMax Verstappen", "2.PIAOscar Piastri"]);
  });

  it("stops at ten favourites and says why", async () => {
    const ten = [1, 3, 5, 6, 10, 11, 12, 14, 16, 18];
    writeFavorites({ schemaVersion: 1, driverNumbers: ten.slice(0, 9), teams: [] });
    render(<FavoritesForm />);
    expect(screen.queryByText(/10 favorites is the most/)).toBeNull();
    await user.click(screen.getByRole("button", { name: "Add STR to favorites" }));
    expect(readFavorites().driverNumbers).toEqual(ten);
    expect(
      screen.getByText("10 favorites is the most Vantor keeps. Remove one to add another."),
    ).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add ALB to favorites" })).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "Remove LEC" }));
    expect(screen.getByRole("button", { name: "Add ALB to favorites" })).toBeEnabled();
  });

  it("a change storage refuses is not shown as made", async () => {
    render(<FavoritesForm />);
    refuseWrites([STORAGE_KEYS.favorites]);
    await user.click(screen.getByRole("button", { name: "Add NOR to favorites" }));
    expect(screen.getByText("No favorites yet. Click a driver below to add.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add NOR to favorites" })).toBeEnabled();
  });

  it("switches to the session's drivers within ten seconds of MultiViewer loading one", async () => {
    vi.useFakeTimers();
    render(<FavoritesForm />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(fetchSnapshot).toHaveBeenCalledTimes(1);
    // Nothing loaded in MultiViewer yet: an empty entry list changes nothing.
    vi.mocked(fetchSnapshot).mockResolvedValue(snapshotWith());
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(fetchSnapshot).toHaveBeenCalledTimes(2);
    expect(rosterButton()).toHaveTextContent("From fixture");

    vi.mocked(fetchSnapshot).mockResolvedValue(
      snapshotWith(
        [44, "HAM", "Lewis Hamilton"],
        [38, "BEA", "Oliver Bearman"],
        [4, "NOR", "Lando Norris"],
      ),
    );
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(rosterButton()).toHaveTextContent("From MV");
    expect(screen.getByText("Available drivers")).toHaveTextContent("Available drivers (3)");
    expect(screen.queryByText(/Showing the 2026 demo grid/)).toBeNull();
    const chips = screen.getAllByRole("button", { name: /^Add .* to favorites$/ });
    expect(chips.map((c) => c.getAttribute("aria-label"))).toEqual([
      "Add NOR to favorites",
      "Add BEA to favorites",
      "Add HAM to favorites",
    ]);

    // MultiViewer going away later keeps the last live roster.
    vi.mocked(fetchSnapshot).mockResolvedValue(null);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(rosterButton()).toHaveTextContent("From MV");
  });

  it("the roster button looks once, showing that it is busy", async () => {
    render(<FavoritesForm />);
    await act(() => new Promise((r) => setTimeout(r, 0)));
    let answer: (r: SnapshotResult | null) => void = () => {};
    vi.mocked(fetchSnapshot).mockReturnValue(new Promise((r) => (answer = r)));
    await user.click(rosterButton());
    expect(rosterButton()).toHaveTextContent("Refreshing…");
    expect(rosterButton()).toBeDisabled();
    await act(async () => {
      answer(snapshotWith([1, "NOR", "Lando Norris"]));
      await Promise.resolve();
    });
    expect(rosterButton()).toHaveTextContent("From MV");
  });

  it("stops looking when the page closes, abandoning a look under way", async () => {
    vi.useFakeTimers();
    vi.mocked(fetchSnapshot).mockReturnValue(new Promise(() => {}));
    const { unmount } = render(<FavoritesForm />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const signal = vi.mocked(fetchSnapshot).mock.calls[0]?.[0];
    expect(signal?.aborted).toBe(false);
    unmount();
    expect(signal?.aborted).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(fetchSnapshot).toHaveBeenCalledTimes(1);
  });
});
