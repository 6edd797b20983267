import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, stubMv, type MvRequest } from "../../test/fakeMv";
import { driverInfo, liveDriver, liveState } from "../../test/liveState";
import { LiveStateProvider } from "../../lib/live/LiveStateProvider";
import { PLAYERS_QUERY, SET_BOUNDS_MUTATION } from "../../lib/mv/operations";
import { DEFAULT_FAVORITES, writeFavorites } from "../../lib/stores";
import { RACE_DAY, type Template } from "../templates";
import {
  ApplyLayoutButton,
  FeedStatusButton,
  PinLayoutButton,
  RaceReadyButton,
  useAutoReplace,
} from "./PlayerControls";

const STATE = liveState([liveDriver(44, 1)], {}, [driverInfo(44, { code: "HAM" })]);

function withSource(source: string, node: React.ReactNode) {
  return (
    <LiveStateProvider state={STATE} source={source}>
      {node}
    </LiveStateProvider>
  );
}

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

type PlayerJson = { id: string; streamData?: object; driverData?: object; bounds?: object };

/** MultiViewer with these players; every mutation succeeds. */
function mvWith(players: PlayerJson[]) {
  return stubMv((r: MvRequest) =>
    r.query.startsWith("mutation CreatePlayer")
      ? json({ data: { playerCreate: "9" } })
      : r.query.startsWith("mutation")
        ? json({ data: { ok: true } })
        : json({ data: { players } }),
  );
}

const WORLD = {
  id: "1",
  streamData: { title: "INTERNATIONAL", contentId: "c1" },
  bounds: { x: 0, y: 0, width: 10, height: 10 },
};

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe.each([
  ["Go", RaceReadyButton, "Race Ready needs MV running with streams open"],
  [
    "Layout",
    ApplyLayoutButton,
    "Apply layout requires MV to be running with at least one stream open",
  ],
  ["Pin", PinLayoutButton, "Pin requires MV to be running with at least one stream open"],
])("%s without data", (caption, Control, tooltip) => {
  it.each(["fixture", "unreachable"])("is disabled while the source is %s", (source) => {
    mvWith([]);
    render(withSource(source, <Control template={RACE_DAY} />));
    const button = screen.getByText(caption).closest("button")!;
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute("title", tooltip);
  });
});

describe("ApplyLayoutButton", () => {
  it("shows its states, keeps the last message, and names it in the label and tooltip", async () => {
    mvWith([]);
    render(withSource("live", <ApplyLayoutButton template={RACE_DAY} />));
    const button = screen.getByRole("button", { name: "Apply video layout" });
    expect(button).toHaveTextContent("LayoutAPPLY");
    expect(button).toHaveAttribute(
      "title",
      "Open + position MV video windows to match this template's slots",
    );
    fireEvent.click(button);
    expect(button).toHaveTextContent("Layout…");
    expect(button).toBeDisabled();
    await tick(0);
    // No dashboard in this page: the grid is not drawn, the window's content area is used.
    expect(button).toHaveTextContent("LayoutNONE");
    expect(button).toHaveAccessibleName(
      "Apply layout: Open at least one MV stream first so Vantor can spawn the rest.",
    );
    expect(button).toHaveAttribute(
      "title",
      "Apply Layout · Open at least one MV stream first so Vantor can spawn the rest.",
    );
  });

  it("ends mixed when something stays unmatched", async () => {
    mvWith([WORLD]);
    const template: Template = {
      ...RACE_DAY,
      slots: RACE_DAY.slots.map((s) =>
        s.id === "driver-tracker" ? { ...s, content: { kind: "mv_video", feedId: "mystery" } } : s,
      ),
    };
    writeFavorites({ ...DEFAULT_FAVORITES, driverNumbers: [44] });
    render(withSource("stale", <ApplyLayoutButton template={template} />));
    fireEvent.click(screen.getByRole("button"));
    await tick(2000);
    expect(screen.getByRole("button")).toHaveTextContent("LayoutMIXED");
    expect(screen.getByRole("button")).toHaveAccessibleName(
      "Apply layout: 1 opened; 1 positioned; 1 unmatched",
    );
  });
});

describe("RaceReadyButton", () => {
  it("reports the layout, the audio and the sync parts", async () => {
    mvWith([WORLD]);
    render(
      withSource(
        "live",
        <RaceReadyButton
          template={{ ...RACE_DAY, slots: RACE_DAY.slots.filter((s) => s.id === "world-feed") }}
        />,
      ),
    );
    const button = screen.getByRole("button", { name: "Race Ready — one-click setup" });
    expect(button).toHaveTextContent("GoRACE");
    fireEvent.click(button);
    expect(button).toHaveTextContent("Go…");
    await tick(2000);
    expect(button).toHaveTextContent("GoREADY");
    expect(button).toHaveAccessibleName(
      "Race Ready: 1 positioned · audio → INTERNATIONAL · sync on",
    );
  });
});

describe("PinLayoutButton", () => {
  it("checks every second while on, moves only a window that left its slot, and stops when off", async () => {
    const world = { ...WORLD, bounds: { x: 0, y: 0, width: 10, height: 10 } };
    const mv = mvWith([world]);
    render(withSource("live", <PinLayoutButton template={RACE_DAY} />));
    const button = screen.getByRole("button", { name: "Pin layout" });
    expect(button).toHaveAttribute("aria-pressed", "false");
    expect(button.title).toContain("every second");
    fireEvent.click(button);
    expect(screen.getByRole("button", { name: "Unpin layout" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
    // The move, then the raise with its pause.
    await tick(100);
    const moves = () => mv.requests.filter((r) => r.query === SET_BOUNDS_MUTATION).length;
    const lists = () => mv.requests.filter((r) => r.query === PLAYERS_QUERY).length;
    expect(moves()).toBe(1);
    expect(screen.getByTestId("pin-corrected")).toBeInTheDocument();
    // MultiViewer now reports the window where it was put.
    world.bounds = mv.requests.find((r) => r.query === SET_BOUNDS_MUTATION)!.variables!
      .bounds as typeof world.bounds;
    await tick(2900);
    expect(lists()).toBe(4);
    expect(moves()).toBe(1);
    fireEvent.click(button);
    expect(screen.queryByTestId("pin-corrected")).toBeNull();
    await tick(3000);
    expect(lists()).toBe(4);
  });
});

describe("FeedStatusButton", () => {
  it("counts the required streams, lists each slot and says what to do", async () => {
    writeFavorites({ ...DEFAULT_FAVORITES, driverNumbers: [44] });
    mvWith([WORLD, { id: "2", driverData: { driverNumber: 44 }, streamData: { title: "HAM" } }]);
    render(withSource("live", <FeedStatusButton template={RACE_DAY} />));
    await tick(0);
    const button = screen.getByRole("button", {
      name: "Required streams: 2 of 3 open. Click for details.",
    });
    expect(button).toHaveTextContent("Feeds2/3");
    expect(button).toHaveAttribute("title", "Show which MV streams this template needs");
    fireEvent.click(button);
    const dialog = screen.getByRole("dialog", { name: "Required streams" });
    expect(dialog).toHaveTextContent("Race Day · 3 feeds · 2 auto");
    expect(dialog).toHaveTextContent("2/3 open · refreshing…");
    await tick(0);
    expect(dialog).not.toHaveTextContent("refreshing");
    const rows = within(dialog)
      .getAllByRole("listitem")
      .map((li) => li.textContent);
    expect(rows).toEqual([
      "✓World Feedopen in MV",
      "✓Onboard HAM (#44)favorite #1",
      "○Driver Trackernot open",
      "·Battle Cam (lead)auto-picked from active battles",
      "·Battle Cam (chase)auto-picked from active battles",
    ]);
    expect(dialog).toHaveTextContent(
      "Click Apply Layout — Vantor will spawn the missing streams in MultiViewer and snap them into place.",
    );
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("polls every five seconds and says when MultiViewer is not reachable", async () => {
    const mv = mvWith([]);
    render(withSource("unreachable", <FeedStatusButton template={RACE_DAY} />));
    await tick(10_000);
    expect(mv.requests).toHaveLength(3);
    fireEvent.click(screen.getByRole("button"));
    expect(screen.getByRole("dialog")).toHaveTextContent(
      "MV is not reachable. Start MV and load a session to see what’s open.",
    );
  });
});

describe("useAutoReplace", () => {
  function Probe({ template }: { template: Template }) {
    useAutoReplace(template);
    return null;
  }

  it.each<[string, () => void, number[]]>([
    ["fullscreen", () => document.dispatchEvent(new Event("fullscreenchange")), [350, 900]],
    [
      "the focal driver",
      () => window.dispatchEvent(new Event("vantor:focal-driver-changed")),
      [350, 900],
    ],
    ["focus", () => window.dispatchEvent(new Event("focus")), [200]],
  ])("re-places after %s at the set delays", async (_name, trigger, delays) => {
    const mv = mvWith([WORLD]);
    const { unmount } = render(<Probe template={RACE_DAY} />);
    trigger();
    let elapsed = 0;
    for (const [i, ms] of delays.entries()) {
      await tick(ms - 1 - elapsed);
      expect(mv.requests.filter((r) => r.query === PLAYERS_QUERY)).toHaveLength(i);
      await tick(1);
      elapsed = ms;
    }
    await tick(100);
    expect(mv.requests.filter((r) => r.query === SET_BOUNDS_MUTATION)).toHaveLength(delays.length);
    trigger();
    unmount();
    await tick(1000);
    expect(mv.requests.filter((r) => r.query === PLAYERS_QUERY)).toHaveLength(delays.length);
  });

  it("re-places once after the grid's size settles, not on its first layout", async () => {
    let report = () => {};
    const disconnect = vi.fn();
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(callback: () => void) {
          report = callback;
        }
        observe() {}
        disconnect = disconnect;
      },
    );
    const grid = document.createElement("div");
    grid.dataset.templateId = RACE_DAY.id;
    document.body.append(grid);
    const mv = mvWith([WORLD]);
    const { unmount } = render(<Probe template={RACE_DAY} />);
    const placed = () => mv.requests.filter((r) => r.query === SET_BOUNDS_MUTATION).length;
    report();
    await tick(2000);
    expect(placed()).toBe(0);
    // A banner appears, then the window is dragged: three sizes in quick succession.
    for (let i = 0; i < 3; i++) {
      report();
      await tick(100);
    }
    await tick(2000);
    expect(placed()).toBe(2);
    unmount();
    expect(disconnect).toHaveBeenCalled();
    grid.remove();
    vi.unstubAllGlobals();
  });
});
