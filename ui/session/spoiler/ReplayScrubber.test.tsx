import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LiveSession, LiveTimingClock } from "../../lib/mv/snapshot";
import { ReplayScrubber } from "./ReplayScrubber";
import { SpoilerToggle } from "./SpoilerToggle";
import { useSpoilerStore, type SpoilerMode } from "./spoilerStore";

// The provider's clock only comes from a real poll, so the scrubber reads a scripted one.
const live = vi.hoisted(() => ({
  session: {} as Pick<LiveSession, "status" | "type" | "totalLaps" | "currentLap">,
  clock: null as LiveTimingClock | null,
}));
vi.mock("../../lib/live/LiveStateProvider", () => {
  const meta = () => ({ source: "live", lastFetchAt: 0, clock: live.clock });
  return {
    useLiveState: () => ({ session: live.session }),
    useLiveStateMeta: meta,
    useLiveSelector: (select: (state: unknown, m: unknown) => unknown) =>
      select({ session: live.session }, meta()),
  };
});

const START = 1_700_000_000_000;
const REPLAY_20_MIN: LiveTimingClock = {
  liveTimingStartTime: START,
  trackTime: START + 1_200_000,
  systemTime: START + 5_000_000,
  paused: false,
};
const LIVE_CLOCK: LiveTimingClock = { ...REPLAY_20_MIN, systemTime: START + 1_203_000 };

function setup(
  mode: SpoilerMode,
  clock: LiveTimingClock | null,
  session: Partial<typeof live.session> = {},
) {
  live.clock = clock;
  live.session = { status: "live", type: "race", totalLaps: 57, currentLap: 40, ...session };
  useSpoilerStore.setState({ spoilerMode: mode });
  return render(<ReplayScrubber />);
}

const scrubber = () => screen.queryByRole("group", { name: "Replay lap scrubber" });
const button = (name: string) => within(scrubber()!).getByRole("button", { name });
const field = () => within(scrubber()!).getByRole("textbox", { name: "Go to lap" });
const slider = () => within(scrubber()!).getByRole("slider", { name: "Viewer lap" });
/** "Auto 14 / 57": the kind, the lap in the field and the total. */
function label(): string {
  const root = scrubber()!;
  const kind = root.querySelector(".scrubber-kind")!.textContent;
  const total = root.querySelector(".scrubber-total")?.textContent ?? "";
  return `${kind} ${(field() as HTMLInputElement).value}${total}`;
}

beforeEach(() => {
  useSpoilerStore.setState(useSpoilerStore.getInitialState(), true);
});

describe("ReplayScrubber", () => {
  it.each<[string, SpoilerMode, LiveTimingClock | null, "live" | "finished", boolean]>([
    ["live mode", "live", REPLAY_20_MIN, "live", false],
    ["live mode, finished", "live", null, "finished", false],
    // A viewer behind a live stream must be able to say where they are.
    ["delayed with a live, running clock", "delayed", LIVE_CLOCK, "live", true],
    ["delayed without a clock", "delayed", null, "live", true],
    ["delayed replay", "delayed", REPLAY_20_MIN, "live", true],
    ["delayed, finished, without a clock", "delayed", null, "finished", true],
    ["delayed, finished, with a running clock", "delayed", LIVE_CLOCK, "finished", true],
  ])("%s: shown %s", (_name, mode, clock, status, shown) => {
    setup(mode, clock, { status });
    expect(scrubber() !== null).toBe(shown);
  });

  it("steps from the clock's lap to a manual one and back to the clock", async () => {
    const user = userEvent.setup();
    setup("delayed", REPLAY_20_MIN);
    expect(label()).toBe("Auto 14 / 57");
    expect(scrubber()).not.toHaveClass("scrubber-manual");
    expect(within(scrubber()!).queryByRole("button", { name: /Clear manual scrub/ })).toBeNull();

    await user.click(button("Step back one lap"));
    expect(useSpoilerStore.getState().viewerLap).toBe(13);
    expect(label()).toBe("Lap 13 / 57");
    expect(scrubber()).toHaveClass("scrubber-manual");

    const reset = button("Clear manual scrub and follow MV clock");
    expect(reset).toHaveAttribute("title", "Follow MV clock again");
    await user.click(reset);
    expect(useSpoilerStore.getState().viewerLap).toBeNull();
    expect(label()).toBe("Auto 14 / 57");
  });

  it("stops at the total going forward and at 0 going back", async () => {
    const user = userEvent.setup();
    setup("delayed", REPLAY_20_MIN, { currentLap: 57 });
    act(() => useSpoilerStore.getState().setViewerLap(56));
    await user.click(button("Step forward one lap"));
    expect(label()).toBe("Lap 57 / 57");
    expect(button("Step forward one lap")).toBeDisabled();
    expect(button("Step back one lap")).toBeEnabled();

    act(() => useSpoilerStore.getState().setViewerLap(1));
    await user.click(button("Step back one lap"));
    expect(label()).toBe("Lap 0 / 57");
    expect(button("Step back one lap")).toBeDisabled();
    expect(button("Step forward one lap")).toHaveAttribute("title", "Step forward one lap");
  });

  it("takes the current lap as the total when the session gives none", () => {
    setup("delayed", REPLAY_20_MIN, { totalLaps: undefined, currentLap: 9 });
    expect(label()).toBe("Auto 9 / 9");
    expect(button("Step forward one lap")).toBeDisabled();
  });

  it("leaves the total out before the first lap", () => {
    setup("delayed", null, { status: "finished", totalLaps: undefined, currentLap: 0 });
    expect(label()).toBe("Auto 0");
  });
});

describe("ReplayScrubber: typing and dragging", () => {
  it("follows the live lap under a live clock until the viewer steps back", async () => {
    const user = userEvent.setup();
    setup("delayed", LIVE_CLOCK);
    expect(label()).toBe("Auto 40 / 57");
    await user.click(button("Step back one lap"));
    expect(useSpoilerStore.getState().viewerLap).toBe(39);
  });

  it.each<[string, string, number | null]>([
    ["a lap", "38{Enter}", 38],
    ["a lap beyond the total", "80{Enter}", 57],
    ["lap 0", "0{Enter}", 0],
    ["text that is no lap", "abc{Enter}", null],
    ["a lap, leaving the field", "12{Tab}", 12],
  ])("takes %s typed into the field", async (_name, keys, lap) => {
    const user = userEvent.setup();
    setup("delayed", REPLAY_20_MIN);
    await user.click(field());
    await user.keyboard(keys);
    expect(useSpoilerStore.getState().viewerLap).toBe(lap);
    expect((field() as HTMLInputElement).value).toBe(String(lap ?? 14));
  });

  it("does not jump to the first digit while a lap is being typed, and Escape cancels", async () => {
    const user = userEvent.setup();
    setup("delayed", REPLAY_20_MIN);
    await user.click(field());
    await user.keyboard("3");
    expect(useSpoilerStore.getState().viewerLap).toBeNull();
    await user.keyboard("{Escape}");
    expect((field() as HTMLInputElement).value).toBe("14");
  });

  it("drags to a lap with the slider, bounded by the total", () => {
    setup("delayed", REPLAY_20_MIN);
    expect(slider()).toHaveAttribute("max", "57");
    expect(slider()).toHaveValue("14");
    fireEvent.change(slider(), { target: { value: "31" } });
    expect(useSpoilerStore.getState().viewerLap).toBe(31);
    expect(label()).toBe("Lap 31 / 57");
  });

  it("has no slider while the session has no laps to drag through", () => {
    setup("delayed", null, { type: "qualifying", totalLaps: undefined, currentLap: 0 });
    expect(within(scrubber()!).queryByRole("slider")).toBeNull();
  });
});

describe("SpoilerToggle", () => {
  it("shows the mode and switches it without touching the lap", async () => {
    const user = userEvent.setup();
    act(() => useSpoilerStore.getState().setViewerLap(8));
    render(<SpoilerToggle />);
    const toggle = screen.getByRole("button", { name: "Spoiler mode: live. Click to toggle." });
    expect(toggle).toHaveTextContent("SpoilerLIVE");
    await user.click(toggle);
    expect(
      screen.getByRole("button", { name: "Spoiler mode: delayed. Click to toggle." }),
    ).toHaveTextContent("SpoilerDELAYED");
    expect(useSpoilerStore.getState()).toMatchObject({ spoilerMode: "delayed", viewerLap: 8 });
  });
});
