// The timing widgets as the session page's slots draw them, from the live state and
// the spoiler store; the catalogue entries without a view of their own get the
// generic placeholder.
import { act, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { LiveStateProvider } from "../../../lib/live/LiveStateProvider";
import { SlotContentView } from "../../slots/SlotContentView";
import { useSpoilerStore } from "../../spoiler/spoilerStore";
import type { WidgetId } from "../../templates";
import { syntheticRace } from "../../../test/raceFixture";
import { stubMv } from "../../../test/fakeMv";

const slot = (widgetId: WidgetId) => (
  <LiveStateProvider state={syntheticRace({ lap: 24 })}>
    <SlotContentView content={{ kind: "widget", widgetId }} />
  </LiveStateProvider>
);

afterEach(() => {
  act(() => {
    useSpoilerStore.getState().setViewerLap(null);
    useSpoilerStore.getState().setSpoilerMode("live");
  });
});

describe("timing widgets in a slot", () => {
  it.each<[WidgetId, string]>([
    ["timing-tower", "Timing tower"],
    ["lap-times-list", "Lap times"],
    ["gap-chart", "Gap chart"],
    ["pace-heatmap", "Pace heatmap"],
    ["tire-table", "Tire ages"],
    ["weather-snapshot", "Weather snapshot"],
    ["telemetry-panel", "Telemetry"],
    ["sector-tower", "Sector tower"],
  ])("%s draws its own view", (id, name) => {
    render(slot(id));
    expect(screen.getByRole("region", { name })).toBeInTheDocument();
  });

  it("masks the tower once the viewer's lap is behind the live one", () => {
    render(slot("timing-tower"));
    const tower = screen.getByRole("region", { name: "Timing tower" });
    expect(within(tower).queryByText("▒▒▒.▒▒▒")).toBeNull();
    act(() => {
      useSpoilerStore.getState().setSpoilerMode("delayed");
      useSpoilerStore.getState().setViewerLap(20);
    });
    expect(within(tower).getAllByText("▒▒▒.▒▒▒")).toHaveLength(20);
    expect(within(tower).getByText("LAP 20 / 57")).toBeInTheDocument();
  });

  // The map asks MultiViewer for positions while it is live; delayed, it sends nothing.
  it("track-map draws its own view, hidden in delayed mode", () => {
    const mv = stubMv(() => "hang");
    act(() => useSpoilerStore.getState().setSpoilerMode("delayed"));
    const { unmount } = render(slot("track-map"));
    expect(screen.getByRole("region", { name: "Track map" })).toHaveTextContent(
      "Car positions are hidden in delayed mode.",
    );
    expect(mv.requests).toEqual([]);
    // Gone before the store returns to live, which would start its polling.
    unmount();
  });

  it.each<[WidgetId, string, string]>([
    ["final-standings", "Final Standings", "End-of-session results. Replay only."],
  ])("%s shows the placeholder with its name and description", (id, name, description) => {
    render(slot(id));
    const tile = screen.getByRole("region", { name: `${name} (placeholder)` });
    expect(within(tile).getByRole("heading")).toHaveTextContent(name);
    expect(tile).toHaveTextContent(description);
  });
});
