import { act, render } from "@testing-library/react";
import { StrictMode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LiveStateProvider } from "../../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../../lib/live/offlineState";
import type { LiveTimingState, SessionStatus } from "../../lib/mv/snapshot";
import { DEFAULT_SETTINGS, writeSettings } from "../../lib/stores";
import { SpoilerSession } from "./SpoilerSession";
import { useSpoilerStore } from "./spoilerStore";

let shown: { title: string; body?: string; tag?: string }[] = [];

beforeEach(() => {
  useSpoilerStore.setState(useSpoilerStore.getInitialState(), true);
  shown = [];
  class FakeNotification {
    static permission: NotificationPermission = "granted";
    static requestPermission = () => Promise.resolve("granted");
    constructor(title: string, options?: NotificationOptions) {
      shown.push({ title, body: options?.body, tag: options?.tag });
    }
  }
  vi.stubGlobal("Notification", FakeNotification);
});

const session = (id: string, status: SessionStatus, currentLap = 57): LiveTimingState => ({
  ...OFFLINE_STATE,
  session: { ...OFFLINE_STATE.session, id, status, currentLap, totalLaps: 57 },
});

function open(state: LiveTimingState) {
  const view = render(
    <StrictMode>
      <LiveStateProvider state={state} source="live">
        <SpoilerSession />
      </LiveStateProvider>
    </StrictMode>,
  );
  return (next: LiveTimingState) =>
    view.rerender(
      <StrictMode>
        <LiveStateProvider state={next} source="live">
          <SpoilerSession />
        </LiveStateProvider>
      </StrictMode>,
    );
}

const mode = () => useSpoilerStore.getState().spoilerMode;
const NOTICE = {
  title: "Vantor: Spoiler protection on",
  body: "Set to DELAYED automatically for replay watching. Toggle to LIVE in the header anytime.",
  tag: "vantor-auto-delayed",
};

describe("SpoilerSession", () => {
  it.each(["live", "delayed"] as const)("opens in the default mode %s", (spoilerDefault) => {
    writeSettings({ ...DEFAULT_SETTINGS, spoilerDefault });
    useSpoilerStore.setState({ spoilerMode: spoilerDefault === "live" ? "delayed" : "live" });
    open(session("9912", "live", 20));
    expect(mode()).toBe(spoilerDefault);
    expect(shown).toEqual([]);
  });

  it("switches a finished session to delayed once and notifies once, notifications off or not", async () => {
    writeSettings({ ...DEFAULT_SETTINGS, spoilerDefault: "live", notificationsEnabled: false });
    const show = open(session("9912", "finished"));
    expect(mode()).toBe("delayed");
    await vi.waitFor(() => expect(shown).toEqual([NOTICE]));

    // The viewer goes back to live: later states of the same session leave it so.
    act(() => useSpoilerStore.getState().toggleSpoiler());
    show(session("9912", "finished", 56));
    show(session("9912", "finished"));
    expect(mode()).toBe("live");

    // Another finished session is protected again.
    show(session("9913", "finished"));
    expect(mode()).toBe("delayed");
    await vi.waitFor(() => expect(shown).toEqual([NOTICE, NOTICE]));
  });

  it("switches when a watched session finishes, not before", async () => {
    const show = open(session("9912", "live", 56));
    expect(mode()).toBe("live");
    show(session("9912", "finished"));
    expect(mode()).toBe("delayed");
    await vi.waitFor(() => expect(shown).toHaveLength(1));
  });

  it("keeps the hand-picked lap of the page", () => {
    useSpoilerStore.setState({ viewerLap: 12 });
    open(session("9912", "finished"));
    expect(useSpoilerStore.getState().viewerLap).toBe(12);
  });
});
