import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { LiveStateProvider } from "../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../lib/live/offlineState";
import type { LiveDriver, LiveTimingState } from "../lib/mv/snapshot";
import { LiveSummary } from "./LiveSummary";

const line = (number: number, position: number, gapToLeader: string): LiveDriver => ({
  number,
  position,
  gapToLeader,
  intervalToAhead: "—",
  lastLap: "1:31.204",
  bestLap: "—",
  sectors: [{ status: "unset" }, { status: "unset" }, { status: "unset" }],
  tire: { compound: "hard", age: 12 },
  pitStops: 1,
  inPit: false,
  retired: false,
});

describe("LiveSummary", () => {
  it("draws the session line and one row per timing line in order", () => {
    const state: LiveTimingState = {
      ...OFFLINE_STATE,
      session: {
        ...OFFLINE_STATE.session,
        raceName: "Miami Grand Prix",
        currentLap: 12,
        totalLaps: 57,
      },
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
      liveDrivers: [line(4, 1, "LAP 12"), line(81, 2, "+1.204")],
    };
    render(
      <LiveStateProvider state={state}>
        <LiveSummary />
      </LiveStateProvider>,
    );
    expect(screen.getByRole("heading")).toHaveTextContent("Miami Grand Prix");
    expect(screen.getByText("Lap 12 / 57")).toBeInTheDocument();
    expect(screen.getByText("Fixed data")).toBeInTheDocument();
    const rows = screen.getAllByRole("row").slice(1);
    expect(rows.map((r) => within(r).getAllByRole("cell")[1]?.textContent)).toEqual(["NOR", "81"]);
    expect(rows[1]).toHaveTextContent("+1.204");
  });

  it("says so when there are no timing lines", () => {
    render(
      <LiveStateProvider state={OFFLINE_STATE} source="unreachable">
        <LiveSummary />
      </LiveStateProvider>,
    );
    expect(screen.getByText("No timing lines yet.")).toBeInTheDocument();
    expect(screen.getByText("Waiting for MultiViewer")).toBeInTheDocument();
  });
});
