import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { LiveTimingState, RaceControlMessage } from "../../../lib/mv/snapshot";
import { RaceControlFeed } from "./RaceControlFeed";

const withMessages = (raceControl: RaceControlMessage[]): LiveTimingState => ({
  ...OFFLINE_STATE,
  raceControl,
});

const MESSAGES: RaceControlMessage[] = [
  { utc: "2026-05-03T20:01:00Z", category: "other", text: "RISK OF RAIN FOR F1 RACE IS 10%" },
  { utc: "2026-05-03T20:03:00Z", lap: 1, category: "flag", text: "GREEN LIGHT - PIT EXIT OPEN" },
  { utc: "2026-05-03T20:20:00Z", lap: 11, category: "safety_car", text: "SAFETY CAR DEPLOYED" },
  {
    utc: "2026-05-03T20:10:00Z",
    lap: 5,
    category: "penalty",
    text: "5 SECOND TIME PENALTY FOR CAR 4",
  },
];

const rows = () => within(screen.getByRole("list")).getAllByRole("listitem");

describe("RaceControlFeed", () => {
  it("lists newest lap first with badge, lap tag and text", () => {
    render(<RaceControlFeed state={withMessages(MESSAGES)} currentLap={11} spoilerMode="live" />);
    const feed = screen.getByRole("region", { name: "Race Control" });
    expect(within(feed).getByRole("heading")).toHaveTextContent("Race Control");
    expect(within(feed).getByText("4 msg")).toBeInTheDocument();
    expect(rows().map((r) => r.textContent)).toEqual([
      "SCL11SAFETY CAR DEPLOYED",
      "PENL55 SECOND TIME PENALTY FOR CAR 4",
      "FLGL1GREEN LIGHT - PIT EXIT OPEN",
      // No lap: the time of day it was sent, in the viewer's clock.
      expect.stringMatching(/^•\d\d:\d\dRISK OF RAIN FOR F1 RACE IS 10%$/),
    ]);
    const sc = within(rows()[0]!).getByText("SC");
    expect(sc).toHaveAttribute("title", "safety car");
    expect(sc).toHaveClass("rc-badge-warning");
    expect(within(rows()[1]!).getByText("PEN")).toHaveClass("rc-badge-accent");
    expect(within(rows()[3]!).getByText("•")).toHaveClass("rc-badge-dim");
  });

  it("in delayed mode holds back laps after the viewer's", () => {
    render(
      <RaceControlFeed state={withMessages(MESSAGES)} currentLap={10} spoilerMode="delayed" />,
    );
    expect(screen.getByText("3 msg")).toBeInTheDocument();
    expect(screen.queryByText("SAFETY CAR DEPLOYED")).toBeNull();
    expect(screen.getByText("RISK OF RAIN FOR F1 RACE IS 10%")).toBeInTheDocument();
  });

  it.each<[string, LiveTimingState | null]>([
    ["before any state", null],
    ["with an empty list", OFFLINE_STATE],
  ])("says there is nothing %s", (_name, state) => {
    render(<RaceControlFeed state={state} currentLap={0} spoilerMode="live" />);
    expect(screen.getByText("No messages yet.")).toBeInTheDocument();
    expect(screen.getByText("0 msg")).toBeInTheDocument();
  });
});
