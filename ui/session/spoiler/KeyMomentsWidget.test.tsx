import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { OFFLINE_STATE } from "../../lib/live/offlineState";
import type { LiveTimingState, RaceControlMessage } from "../../lib/mv/snapshot";
import { KeyMomentsWidget } from "./KeyMomentsWidget";
import { useSpoilerStore } from "./spoilerStore";

const MESSAGES: RaceControlMessage[] = [
  { utc: "2026-05-03T20:01:00Z", category: "weather", text: "RAIN EXPECTED" },
  { utc: "2026-05-03T20:02:00Z", lap: 2, category: "drs", text: "DRS ENABLED" },
  { utc: "2026-05-03T20:09:00Z", lap: 7, category: "incident", text: "TURN 1 INCIDENT NOTED" },
  { utc: "2026-05-03T20:20:00Z", lap: 15, category: "safety_car", text: "SAFETY CAR DEPLOYED" },
];
const STATE: LiveTimingState = { ...OFFLINE_STATE, raceControl: MESSAGES };

const rows = () => within(screen.getByRole("list")).getAllByRole("listitem");

beforeEach(() => {
  useSpoilerStore.setState(useSpoilerStore.getInitialState(), true);
});

describe("KeyMomentsWidget", () => {
  it("lists the key moments with badges, laps and jump buttons", () => {
    render(<KeyMomentsWidget state={STATE} currentLap={20} spoilerMode="live" />);
    expect(screen.getByRole("heading")).toHaveTextContent("Key Moments");
    expect(screen.getByText("3 events")).toBeInTheDocument();
    expect(rows().map((r) => r.textContent)).toEqual([
      "SCL15SAFETY CAR DEPLOYED↦",
      "INCL7TURN 1 INCIDENT NOTED↦",
      expect.stringMatching(/^WX\d\d:\d\dRAIN EXPECTED$/),
    ]);
    expect(within(rows()[0]!).getByText("SC")).toHaveAttribute("title", "safety car");
    expect(within(rows()[0]!).getByText("SC")).toHaveClass("rc-badge-warning");
    expect(within(rows()[1]!).getByText("INC")).toHaveClass("rc-badge-accent");
    expect(within(rows()[2]!).getByText("WX")).toHaveClass("rc-badge-muted");
    expect(within(rows()[2]!).queryByRole("button")).toBeNull();
    expect(
      within(rows()[0]!).getByRole("button", { name: "Jump replay to lap 15" }),
    ).toHaveAttribute("title", "Jump replay to lap 15");
  });

  it("jumps the viewer's lap without changing the mode", async () => {
    const user = userEvent.setup();
    render(<KeyMomentsWidget state={STATE} currentLap={20} spoilerMode="live" />);
    await user.click(screen.getByRole("button", { name: "Jump replay to lap 7" }));
    expect(useSpoilerStore.getState()).toMatchObject({ viewerLap: 7, spoilerMode: "live" });
  });

  it("in delayed mode hides moments after the handed lap", () => {
    render(<KeyMomentsWidget state={STATE} currentLap={7} spoilerMode="delayed" />);
    expect(screen.getByText("2 events")).toBeInTheDocument();
    expect(screen.queryByText("SAFETY CAR DEPLOYED")).toBeNull();
  });

  it.each<["live" | "delayed", string]>([
    ["live", "No key moments yet."],
    ["delayed", "No key moments yet at this point in the race."],
  ])("says so when there are none in %s mode", (mode, text) => {
    render(<KeyMomentsWidget state={null} currentLap={0} spoilerMode={mode} />);
    expect(screen.getByText(text)).toBeInTheDocument();
    expect(screen.getByText("0 events")).toBeInTheDocument();
  });

  it("counts one event in the singular", () => {
    render(
      <KeyMomentsWidget
        state={{ ...OFFLINE_STATE, raceControl: MESSAGES.slice(0, 2) }}
        currentLap={3}
        spoilerMode="live"
      />,
    );
    expect(screen.getByText("1 event")).toBeInTheDocument();
  });
});
