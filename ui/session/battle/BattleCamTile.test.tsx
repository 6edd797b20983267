import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LiveStateProvider } from "../../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../../lib/live/offlineState";
import type { LiveSession, LiveTimingState } from "../../lib/mv/snapshot";
import {
  notifySettingsChanged,
  readSettings,
  writeFavorites,
  writeSettings,
} from "../../lib/stores";
import { driverInfo, liveDriver, liveState } from "../../test/liveState";
import { BattleCamTile } from "./BattleCamTile";
import { useSpoilerStore } from "../spoiler/spoilerStore";
import { BattleObserverProvider } from "./BattleObserverProvider";

const DRIVERS = [
  driverInfo(44, { code: "HAM", teamColor: "#e8002d" }),
  driverInfo(16, { code: "LEC", teamColor: "#dc0000" }),
];

/** Car 44 leads 16 by `gap`; car 5 (unknown to the driver list) runs third. */
function race(gap: string, session: Partial<LiveSession> = {}): LiveTimingState {
  return liveState(
    [
      liveDriver(44, 1, { intervalToAhead: "" }),
      liveDriver(16, 2, { intervalToAhead: gap }),
      liveDriver(5, 3, { intervalToAhead: "+0.2" }),
    ],
    session,
    DRIVERS,
  );
}

function page(state: LiveTimingState) {
  return (
    <LiveStateProvider state={state}>
      <BattleObserverProvider>
        <section aria-label="lead">
          <BattleCamTile role="lead" />
        </section>
        <section aria-label="chase">
          <BattleCamTile role="chase" />
        </section>
      </BattleObserverProvider>
    </LiveStateProvider>
  );
}

const tile = (role: string) => screen.getByRole("region", { name: role });

function setObserver(on: boolean) {
  act(() => {
    writeSettings({ ...readSettings(), aiBattleCamObserverEnabled: on });
    notifySettingsChanged();
  });
}

describe("BattleCamTile", () => {
  it("says how to switch the observer on while it is off", () => {
    writeSettings({ ...readSettings(), aiBattleCamObserverEnabled: false });
    render(page(race("+0.5")));
    expect(tile("lead")).toHaveTextContent(
      "Battle cam · leadOFFBattle-cam observer is off. Turn on in Settings → Battle cam to surface the would-be pick here.",
    );
    expect(screen.getAllByText("Settings → Battle cam")[0]!.tagName).toBe("EM");
    expect(tile("chase")).toHaveTextContent("Battle cam · chaseOFF");
  });

  it("hides the fight of the moment from a viewer behind the newest lap", () => {
    act(() => useSpoilerStore.setState({ spoilerMode: "delayed", viewerLap: 20 }));
    try {
      const { rerender } = render(page(race("+0.5")));
      for (const role of ["lead", "chase"]) {
        expect(tile(role)).toHaveTextContent("HIDDENHidden in delayed mode");
        expect(tile(role)).not.toHaveTextContent(/HAM|LEC|P\d/);
      }
      // Caught up with the timing, the pick shows again.
      act(() => useSpoilerStore.setState({ viewerLap: 30 }));
      rerender(page(race("+0.5")));
      expect(tile("lead")).toHaveTextContent("WOULD-BE PICKP1 HAM");
    } finally {
      act(() => useSpoilerStore.setState({ spoilerMode: "live", viewerLap: null }));
    }
  });

  it("waits for MultiViewer's first answer", () => {
    render(page(OFFLINE_STATE));
    expect(tile("lead")).toHaveTextContent("Battle cam · leadWAITINGNo pair scored yet.");
  });

  it("shows each role's car of the pick, the other car, the reason and the hold", () => {
    expect(writeFavorites({ schemaVersion: 1, driverNumbers: [5], teams: [] })).toBe(true);
    const { rerender } = render(page(race("+0.5")));
    // The first pick is the leaders, until the next update scores the field.
    expect(tile("lead")).toHaveTextContent("WOULD-BE PICKP1 HAMvs P2 LECleaders");
    rerender(page(race("+2.9")));
    expect(tile("lead")).toHaveTextContent(
      "WOULD-BE PICKP2 LECvs P3 #50.2s · · steady · DRS★ favorite",
    );
    expect(tile("chase")).toHaveTextContent(
      "WOULD-BE PICKP3 #5vs P2 LEC0.2s · · steady · DRS★ favorite",
    );
    expect(screen.getAllByText("P2 LEC")[0]).toHaveStyle({ color: "#dc0000" });

    rerender(page(race("+0.1")));
    expect(tile("lead")).toHaveTextContent("P2 LECvs P3 #5");
    expect(tile("lead")).toHaveTextContent("holding (min dwell)");
  });

  it("scores again when the favourites change, with no new live state", () => {
    const { rerender } = render(page(race("+0.5")));
    rerender(page(race("+0.5")));
    expect(tile("lead")).not.toHaveTextContent("★ favorite");
    act(() => {
      writeFavorites({ schemaVersion: 1, driverNumbers: [44], teams: [] });
      notifySettingsChanged();
    });
    expect(tile("lead")).toHaveTextContent("P1 HAMvs P2 LEC0.5s · · steady · DRS★ favorite");
  });

  it("keeps the last pick under a safety car, and idles outside races", () => {
    const { rerender } = render(page(race("+0.5")));
    rerender(page(race("+0.5", { flagState: "safety_car" })));
    expect(tile("chase")).toHaveTextContent("WOULD-BE PICKP2 LECvs P1 HAMleaderspaused (flag/SC)");

    rerender(page(race("+0.5", { type: "qualifying" })));
    expect(tile("lead")).toHaveTextContent(
      "WOULD-BE PICKP1 HAMvs P2 LECleadersobserver idle (not a race session)",
    );
  });

  it("idles with no pick in qualifying", () => {
    render(page(race("+0.5", { type: "qualifying" })));
    expect(tile("lead")).toHaveTextContent(
      "Battle cam · leadWAITINGobserver idle (not a race session)",
    );
  });

  it("goes off with the setting and starts clean when switched on again", () => {
    const { rerender } = render(page(race("+2.9")));
    rerender(page(race("+2.9")));
    expect(tile("lead")).toHaveTextContent("P2 LEC");
    setObserver(false);
    expect(tile("lead")).toHaveTextContent("OFF");
    setObserver(true);
    // A clean start: the leaders first, as on opening the page.
    expect(tile("lead")).toHaveTextContent("P1 HAMvs P2 LECleaders");
  });
});
