import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type {
  FlagState,
  LiveDriver,
  LiveTimingState,
  SessionWeather,
  TireCompound,
} from "../../../lib/mv/snapshot";
import { liveDriver } from "../../../test/liveState";
import { PitHistoryWidget, PitWindowWidget } from "./PitWidgets";
import { PIT_WINDOW_MODE_TOOLTIPS } from "./pitWindowView";

const car = (
  number: number,
  position: number,
  compound: TireCompound,
  age: number,
  pitStops: number,
  extra: Partial<LiveDriver> = {},
): LiveDriver => liveDriver(number, position, { tire: { compound, age }, pitStops, ...extra });

const TEAMS: Record<number, [string, string]> = {
  1: ["VER", "#3671C6"],
  4: ["NOR", "#FF8000"],
  16: ["LEC", "#E8002D"],
  81: ["PIA", "#FF8000"],
  44: ["HAM", "#E8002D"],
  63: ["RUS", "#27F4D2"],
  27: ["HUL", "#52E252"],
};

/**
 * Zandvoort at lap 30: an overdue car, an open window, windows still ahead, a car on
 * inters in the pit lane, a retired car, and a car the live state has no driver for.
 */
function zandvoort({
  lap = 30,
  flagState = "green",
  condition = "dry",
}: {
  lap?: number;
  flagState?: FlagState;
  condition?: SessionWeather["condition"];
} = {}): LiveTimingState {
  return {
    session: {
      id: "s",
      type: "race",
      raceName: "Dutch Grand Prix",
      circuitId: "Zandvoort",
      year: 2026,
      round: 14,
      totalLaps: 72,
      currentLap: lap,
      flagState,
      status: "live",
      weather: { airTempC: 19, trackTempC: 28, humidity: 70, windKph: 12, condition },
    },
    drivers: Object.fromEntries(
      Object.entries(TEAMS).map(([n, [code, teamColor]]) => [
        n,
        { number: Number(n), code, fullName: code, team: "", teamColor, countryCode: "" },
      ]),
    ),
    liveDrivers: [
      car(1, 1, "medium", 10, 1, { lastStopLap: 20 }),
      car(4, 2, "medium", 25, 0),
      car(16, 3, "soft", 12, 2, { lastStopLap: 18 }),
      car(81, 4, "medium", 8, 1, { lastStopLap: 22 }),
      car(44, 5, "medium", 22, 0),
      car(63, 6, "inter", 0, 2, { inPit: true }),
      car(27, 7, "hard", 5, 1, { retired: true }),
      car(99, 8, "soft", 1, 3),
    ],
    raceControl: [],
    telemetry: {},
  };
}

const cells = (row: HTMLElement) =>
  within(row)
    .getAllByRole("cell")
    .map((c) => c.textContent);

const rows = (region: HTMLElement) => within(region).queryAllByRole("row");

describe("pit-window", () => {
  it("lists the windows, most urgent first, with badges and tooltips", () => {
    render(<PitWindowWidget state={zandvoort()} currentLap={30} spoilerMode="live" />);
    const widget = screen.getByRole("region", { name: "Pit Window" });
    expect(within(widget).getByRole("heading")).toHaveTextContent("Pit Window");
    const mode = within(widget).getByText("tuned ?");
    expect(mode).toHaveAttribute("title", PIT_WINDOW_MODE_TOOLTIPS.tuned);

    expect(rows(widget).map(cells)).toEqual([
      ["2", "NOR", "M(25)", "OVR +2"],
      ["5", "HAM", "M(22)", "STOP L30–31"],
      ["3", "LEC", "S(12)", "L34–38"],
      ["6", "RUS", "I(0)", "L38–48"],
      ["1", "VER", "M(10)", "L42–43"],
      ["4", "PIA", "M(8)", "L44–45"],
      ["7", "HUL", "H(5)", "—"],
    ]);

    const overdue = within(widget).getByText("OVR +2");
    expect(overdue).toHaveClass("pit-badge", "pit-badge-overdue");
    expect(overdue).toHaveAttribute("title", "2 laps past expected stint length");
    const open = within(widget).getByText("STOP L30–31");
    expect(open).toHaveClass("pit-open");
    expect(open).not.toHaveAttribute("title");

    const [, , , inPit, , , retired] = rows(widget);
    expect(inPit).toHaveClass("pit-in-lane");
    expect(retired).toHaveClass("pit-retired");
    expect(rows(widget)[0]).not.toHaveClass("pit-in-lane", "pit-retired");

    const soft = within(widget).getByText("S");
    expect(soft).toHaveAttribute("title", "soft tire");
    expect(soft.style.color).toMatch(/#FF1801|rgb\(255, 24, 1\)/i);
    const bar = rows(widget)[0]!.querySelector<HTMLElement>(".pit-bar");
    expect(bar?.style.background).toMatch(/#FF8000|rgb\(255, 128, 0\)/i);
  });

  it.each<[string, FlagState, SessionWeather["condition"], string[], string, string]>([
    [
      "a safety car",
      "safety_car",
      "dry",
      ["NOR", "LEC", "HAM"],
      "PIT NOW · SC",
      "Safety car out — pit-stop time loss is much smaller than under green. Cheap-stop opportunity for in-window or near-window drivers.",
    ],
    [
      "a virtual safety car",
      "virtual_safety_car",
      "dry",
      ["NOR", "LEC", "HAM"],
      "PIT NOW · VSC",
      "Virtual safety car out — pit-stop time loss is much smaller than under green. Cheap-stop opportunity for in-window or near-window drivers.",
    ],
    [
      "rain",
      "safety_car",
      "wet",
      ["VER", "NOR", "LEC", "PIA", "HAM"],
      "WET RISK",
      "Slick tires while the track is wet/damp — the dry-stint projection is invalid. Driver should switch to inters or wets.",
    ],
  ])("flags the cars %s concerns", (_name, flagState, condition, flagged, text, tooltip) => {
    render(
      <PitWindowWidget
        state={zandvoort({ flagState, condition })}
        currentLap={30}
        spoilerMode="live"
      />,
    );
    const widget = screen.getByRole("region", { name: "Pit Window" });
    const badges = within(widget).getAllByText(text);
    expect(badges.map((b) => b.closest("tr")!.textContent.match(/[A-Z]{3}/)![0])).toEqual(flagged);
    for (const badge of badges) {
      expect(badge).toHaveAttribute("title", tooltip);
      expect(badge).toHaveClass(
        text === "WET RISK" ? "pit-badge-wet-risk" : "pit-badge-cheap-stop",
      );
    }
    // The flagged cars lead; the car on inters keeps its window, the retired car stays last.
    expect(
      rows(widget)
        .slice(0, flagged.length)
        .map((r) => cells(r)[1]),
    ).toEqual(flagged);
    expect(rows(widget).at(-1)!.textContent).toContain("HUL");
  });

  it("names the mode after where the shown windows come from", () => {
    const unknown = { ...zandvoort(), session: { ...zandvoort().session, circuitId: "unknown" } };
    const jeddah = { ...zandvoort(), session: { ...zandvoort().session, circuitId: "Jeddah" } };
    const { rerender } = render(
      <PitWindowWidget state={unknown} currentLap={30} spoilerMode="live" />,
    );
    expect(screen.getByText("estimate ?")).toHaveAttribute(
      "title",
      PIT_WINDOW_MODE_TOOLTIPS.estimate,
    );
    rerender(<PitWindowWidget state={jeddah} currentLap={30} spoilerMode="live" />);
    expect(screen.getByText("curated ?")).toHaveAttribute(
      "title",
      PIT_WINDOW_MODE_TOOLTIPS.curated,
    );
  });

  it("hides statuses and tyre ages from a viewer behind live", () => {
    render(<PitWindowWidget state={zandvoort()} currentLap={20} spoilerMode="delayed" />);
    const widget = screen.getByRole("region", { name: "Pit Window" });
    const shown = rows(widget).map(cells);
    expect(shown).toHaveLength(7);
    for (const [, , tire, status] of shown) {
      expect(tire).toMatch(/^[SMHIW]\(—\)$/);
      expect(status).toBe("—");
    }
    expect(widget.querySelectorAll(".pit-badge, .pit-open")).toHaveLength(0);
    // Only the mode's explanation and the compound names have tooltips.
    for (const titled of widget.querySelectorAll("[title]")) {
      const title = titled.getAttribute("title")!;
      if (titled.classList.contains("pit-mode")) continue;
      expect(title).toMatch(/^(soft|medium|hard|inter|wet) tire$/);
    }
  });

  it("shows everything in delayed mode once the viewer is level with live", () => {
    render(<PitWindowWidget state={zandvoort()} currentLap={30} spoilerMode="delayed" />);
    expect(screen.getByText("OVR +2")).toBeInTheDocument();
    expect(screen.getByText("(25)")).toBeInTheDocument();
  });

  it.each<[string, LiveTimingState | null]>([
    ["before any state", null],
    ["with no cars", { ...zandvoort(), liveDrivers: [] }],
  ])("waits for timing data %s", (_name, state) => {
    render(<PitWindowWidget state={state} currentLap={0} spoilerMode="live" />);
    const widget = screen.getByRole("region", { name: "Pit Window" });
    expect(
      within(widget).getByText("No tire data yet — opens once timing data starts flowing."),
    ).toBeInTheDocument();
    expect(within(widget).getByText("estimate ?")).toBeInTheDocument();
    expect(within(widget).queryByRole("table")).toBeNull();
  });
});

describe("pit-history", () => {
  it("lists the stops per car, most first, with the last stop", () => {
    render(<PitHistoryWidget state={zandvoort()} currentLap={30} spoilerMode="live" />);
    const widget = screen.getByRole("region", { name: "Pit history" });
    expect(within(widget).getByRole("heading")).toHaveTextContent("Pit history");
    // The unknown car's three stops do not count.
    expect(within(widget).getByText("7 stops")).toBeInTheDocument();
    expect(rows(widget).map(cells)).toEqual([
      ["3", "LEC", "Last stop · lap 18", "2×"],
      ["6", "RUS", "In pit lane", "2×"],
      ["1", "VER", "Last stop · lap 20", "1×"],
      ["4", "PIA", "Last stop · lap 22", "1×"],
      ["7", "HUL", "Retired", "1×"],
      ["2", "NOR", "No stop", "0×"],
      ["5", "HAM", "No stop", "0×"],
    ]);
    expect(rows(widget)[1]).toHaveClass("pit-in-lane");
    expect(rows(widget)[4]).toHaveClass("pit-retired");
    expect(rows(widget)[0]).not.toHaveClass("pit-in-lane", "pit-retired");
  });

  it("hides every count and text from a viewer behind live, in race order", () => {
    render(<PitHistoryWidget state={zandvoort()} currentLap={29} spoilerMode="delayed" />);
    const widget = screen.getByRole("region", { name: "Pit history" });
    expect(within(widget).queryByText(/stops/)).toBeNull();
    expect(rows(widget).map(cells)).toEqual(
      ["VER", "NOR", "LEC", "PIA", "HAM", "RUS", "HUL"].map((code, i) => [
        String(i + 1),
        code,
        "—",
        "—",
      ]),
    );
    expect(widget.querySelectorAll("[title]")).toHaveLength(0);
  });

  it("starts from nothing before any state", () => {
    render(<PitHistoryWidget state={null} currentLap={0} spoilerMode="live" />);
    const widget = screen.getByRole("region", { name: "Pit history" });
    expect(within(widget).getByText("0 stops")).toBeInTheDocument();
    expect(rows(widget)).toEqual([]);
  });
});
