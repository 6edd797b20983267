// The championship and pit widgets as the session page's slots draw them: the live
// state and the spoiler store's mode and lap reach each widget.
import { act, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveStateProvider } from "../../../lib/live/LiveStateProvider";
import type { DriverStanding } from "../../../lib/season";
import { SlotContentView } from "../../slots/SlotContentView";
import { useSpoilerStore } from "../../spoiler/spoilerStore";
import type { WidgetId } from "../../templates";
import { syntheticRace } from "../../../test/raceFixture";
import type * as Standings from "./standings";
import { requestStandings } from "./standings";

vi.mock("./standings", async (importOriginal) => ({
  ...(await importOriginal<typeof Standings>()),
  requestStandings: vi.fn(),
}));

const driver = (code: string, number: number, points: number, position: number) => ({
  position: String(position),
  points: String(points),
  Driver: {
    driverId: code.toLowerCase(),
    permanentNumber: String(number),
    code,
    givenName: "G",
    familyName: code,
  },
  Constructors: [{ constructorId: "mclaren", name: "McLaren" }],
});

const DRIVERS: DriverStanding[] = [driver("NOR", 4, 100, 1), driver("VER", 1, 90, 2)];
const CONSTRUCTORS = [
  { position: "1", points: "190", Constructor: { constructorId: "mclaren", name: "McLaren" } },
];

beforeEach(() => {
  vi.mocked(requestStandings).mockImplementation(() => ({
    drivers: Promise.resolve(DRIVERS),
    constructors: Promise.resolve(CONSTRUCTORS),
  }));
});

afterEach(() => {
  act(() => {
    useSpoilerStore.getState().setViewerLap(null);
    useSpoilerStore.getState().setSpoilerMode("live");
  });
});

/** The race at lap 24; a viewer at lap 20 is behind it. */
async function drawSlot(widgetId: WidgetId, name: string) {
  render(
    <LiveStateProvider state={syntheticRace({ lap: 24 })}>
      <SlotContentView content={{ kind: "widget", widgetId }} />
    </LiveStateProvider>,
  );
  await act(async () => {
    await Promise.resolve();
  });
  return screen.getByRole("region", { name });
}

function watchBehind() {
  act(() => {
    useSpoilerStore.getState().setSpoilerMode("delayed");
    useSpoilerStore.getState().setViewerLap(20);
  });
}

describe("championship and pit widgets in a slot", () => {
  it.each<[WidgetId, string, string]>([
    ["championship-panel", "Drivers' Championship", "VER"],
    ["constructors-panel", "Constructors' Championship", "McLaren"],
    ["championships-combined", "Championships", "NOR"],
  ])("%s projects the live race and dots it for a viewer behind", async (id, name, label) => {
    const widget = await drawSlot(id, name);
    expect(widget).toHaveTextContent("2026 · live");
    // VER leads the synthetic race: 90 + 25.
    expect(widget).toHaveTextContent(id === "constructors-panel" ? "+43" : "+25");

    watchBehind();
    // Delayed mode starts from the standings after the round before this one.
    expect(vi.mocked(requestStandings).mock.calls.at(-1)?.slice(0, 2)).toEqual([2026, 8]);
    await act(async () => {
      await Promise.resolve();
    });
    expect(within(widget).getAllByText(label).length).toBeGreaterThan(0);
    expect(
      within(widget)
        .getAllByRole("row")
        .map((r) => r.textContent)
        .join(""),
    ).not.toMatch(/\d/);
  });

  it.each<[WidgetId, string, RegExp]>([
    ["pit-window", "Pit Window", /^(L\d+–\d+|STOP L\d+–\d+|OVR \+\d+|—)$/],
    ["pit-history", "Pit history", /^\d+×$/],
  ])("%s shows the race and hides it from a viewer behind", async (id, name, live) => {
    const widget = await drawSlot(id, name);
    const last = () =>
      within(widget)
        .getAllByRole("row")
        .map((r) => r.lastElementChild?.textContent);
    expect(last().length).toBeGreaterThan(0);
    for (const text of last()) expect(text).toMatch(live);
    expect(last().some((text) => text !== "—")).toBe(true);

    watchBehind();
    for (const text of last()) expect(text).toBe("—");
  });
});
