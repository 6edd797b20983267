import { beforeEach, describe, expect, it } from "vitest";
import { useSpoilerStore } from "./spoilerStore";

const store = () => useSpoilerStore.getState();

beforeEach(() => {
  useSpoilerStore.setState(useSpoilerStore.getInitialState(), true);
});

describe("SpoilerStore", () => {
  it("starts live, following the clock, not presenting", () => {
    expect(store()).toMatchObject({
      spoilerMode: "live",
      viewerLap: null,
      presentationMode: false,
      autoDelayedSessionId: null,
    });
  });

  it("switches a finished session to delayed once, then respects the viewer", () => {
    expect(store().setSpoilerModeForReplay("9912")).toBe(true);
    expect(store().spoilerMode).toBe("delayed");
    expect(store().autoDelayedSessionId).toBe("9912");

    store().toggleSpoiler();
    expect(store().setSpoilerModeForReplay("9912")).toBe(false);
    expect(store().spoilerMode).toBe("live");

    expect(store().setSpoilerModeForReplay("9913")).toBe(true);
    expect(store().spoilerMode).toBe("delayed");
  });

  it("keeps the hand-picked lap across mode switches", () => {
    store().setViewerLap(12);
    store().toggleSpoiler();
    store().toggleSpoiler();
    store().setSpoilerMode("delayed");
    expect(store().viewerLap).toBe(12);
    store().setViewerLap(null);
    expect(store().viewerLap).toBeNull();
  });

  it.each([-1, 1.5, Number.NaN, Number.POSITIVE_INFINITY])("refuses %s as a lap", (lap) => {
    store().setViewerLap(7);
    store().setViewerLap(lap);
    expect(store().viewerLap).toBe(7);
  });

  it("accepts lap 0", () => {
    store().setViewerLap(0);
    expect(store().viewerLap).toBe(0);
  });

  it("toggles and sets presentation mode", () => {
    store().togglePresentation();
    expect(store().presentationMode).toBe(true);
    store().setPresentationMode(false);
    expect(store().presentationMode).toBe(false);
  });
});
