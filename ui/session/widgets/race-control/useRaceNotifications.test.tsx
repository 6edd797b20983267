import { render, waitFor } from "@testing-library/react";
import { StrictMode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LiveStateProvider } from "../../../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { FlagState, LiveDriver, LiveTimingState } from "../../../lib/mv/snapshot";
import {
  DEFAULT_FAVORITES,
  DEFAULT_SETTINGS,
  notifySettingsChanged,
  writeFavorites,
  writeSettings,
} from "../../../lib/stores";
import { RaceNotifications } from "./useRaceNotifications";

let shown: { title: string; body: string | undefined; tag: string | undefined }[] = [];

beforeEach(() => {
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

const setNotifications = (on: boolean) => {
  writeSettings({ ...DEFAULT_SETTINGS, notificationsEnabled: on });
  notifySettingsChanged();
};

const line = (number: number, pitStops: number, bestLap = "—"): LiveDriver => ({
  number,
  position: 1,
  gapToLeader: "—",
  intervalToAhead: "—",
  lastLap: "—",
  bestLap,
  sectors: [{ status: "unset" }, { status: "unset" }, { status: "unset" }],
  tire: { compound: "hard", age: 10 },
  pitStops,
  inPit: false,
  retired: false,
});

const race = (currentLap: number, flagState: FlagState, lines: LiveDriver[]): LiveTimingState => ({
  ...OFFLINE_STATE,
  session: { ...OFFLINE_STATE.session, id: "9912", status: "live", currentLap, flagState },
  drivers: {
    4: {
      number: 4,
      code: "NOR",
      fullName: "Lando Norris",
      team: "McLaren",
      teamColor: "#FF8000",
      countryCode: "GBR",
    },
  },
  liveDrivers: lines,
});

function mount(state: LiveTimingState, source = "live") {
  const view = render(
    <StrictMode>
      <LiveStateProvider state={state} source={source}>
        <RaceNotifications />
      </LiveStateProvider>
    </StrictMode>,
  );
  return (next: LiveTimingState, nextSource = "live") =>
    view.rerender(
      <StrictMode>
        <LiveStateProvider state={next} source={nextSource}>
          <RaceNotifications />
        </LiveStateProvider>
      </StrictMode>,
    );
}

// Give pending effects and permission promises a chance to post before asserting.
const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("RaceNotifications", () => {
  it("posts flag changes and favourite stops, never what was on screen at the start", async () => {
    setNotifications(true);
    writeFavorites({ ...DEFAULT_FAVORITES, driverNumbers: [4] });

    // Before MultiViewer answers, the page shows a green-flag placeholder.
    const show = mount(OFFLINE_STATE, "unreachable");
    await settle();
    show(race(22, "yellow", [line(4, 1, "1:32.000")]));
    await settle();
    expect(shown).toEqual([]);

    show(race(22, "green", [line(4, 1, "1:32.000")]));
    show(race(23, "yellow", [line(4, 2, "1:32.000")]));
    await waitFor(() =>
      expect(shown).toEqual([
        { title: "Vantor", body: "Yellow flag", tag: "vantor-flag" },
        { title: "Vantor", body: "NOR pitted (lap 23) — stop 2", tag: "vantor-event" },
      ]),
    );
  });

  it("stays quiet while switched off and releases nothing old when switched on", async () => {
    setNotifications(false);
    writeFavorites({ ...DEFAULT_FAVORITES, driverNumbers: [4] });
    const show = mount(race(10, "green", [line(4, 0)]));
    await settle();
    show(race(11, "red", [line(4, 1, "1:31.500")]));
    await settle();
    expect(shown).toEqual([]);

    setNotifications(true);
    await settle();
    expect(shown).toEqual([]);

    show(race(12, "green", [line(4, 1, "1:31.400")]));
    await waitFor(() =>
      expect(shown).toEqual([
        { title: "Vantor", body: "Fastest lap: NOR — 1:31.400", tag: "vantor-event" },
      ]),
    );
  });

  it("reads the favourites afresh on every state", async () => {
    setNotifications(true);
    const show = mount(race(5, "green", [line(4, 0)]));
    await settle();
    show(race(6, "green", [line(4, 1)]));
    await settle();
    expect(shown).toEqual([]);

    writeFavorites({ ...DEFAULT_FAVORITES, driverNumbers: [4] });
    show(race(30, "green", [line(4, 2)]));
    await waitFor(() => expect(shown.map((n) => n.body)).toEqual(["NOR pitted (lap 30) — stop 2"]));
  });
});
