import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ComponentType } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LiveTimingState } from "../../../lib/mv/snapshot";
import { writeFavorites } from "../../../lib/stores";
import type { WidgetProps } from "../../widgetTypes";
import {
  GapChart,
  LapTimesList,
  PaceHeatmap,
  SectorTower,
  TelemetryPanel,
  TimingTower,
  TireBadge,
  TireTable,
  WeatherSnapshot,
} from "./index";
import { syntheticRace } from "../../../test/raceFixture";

const WIDGETS: Array<[string, ComponentType<WidgetProps>]> = [
  ["Timing tower", TimingTower],
  ["Lap times", LapTimesList],
  ["Gap chart", GapChart],
  ["Pace heatmap", PaceHeatmap],
  ["Tire ages", TireTable],
  ["Weather snapshot", WeatherSnapshot],
  ["Telemetry", TelemetryPanel],
  ["Sector tower", SectorTower],
];

const region = (name: string) => screen.getByRole("region", { name });
const rowsOf = (name: string) => within(region(name)).queryAllByRole<HTMLTableRowElement>("row");

/** Renders a widget and feeds it one state per lap, as the page would on each poll. */
function race(View: ComponentType<WidgetProps>, laps: number[], props: Partial<WidgetProps> = {}) {
  const states = laps.map((lap) => syntheticRace({ lap }));
  const last = states[states.length - 1]!;
  const ui = (state: LiveTimingState) => (
    <View state={state} currentLap={state.session.currentLap} spoilerMode="live" {...props} />
  );
  const view = render(ui(states[0]!));
  for (const state of states.slice(1)) view.rerender(ui(state));
  return { ...view, last };
}

afterEach(() => vi.restoreAllMocks());

describe("timing widgets with a synthetic race", () => {
  it.each(WIDGETS)("%s draws before any state, live and delayed", (name, View) => {
    const errors = vi.spyOn(console, "error");
    const { rerender } = render(<View state={null} currentLap={0} spoilerMode="live" />);
    expect(region(name)).toBeInTheDocument();
    const state = syntheticRace({ lap: 24 });
    rerender(<View state={state} currentLap={24} spoilerMode="live" />);
    rerender(<View state={state} currentLap={10} spoilerMode="delayed" />);
    expect(region(name)).toBeInTheDocument();
    expect(errors).not.toHaveBeenCalled();
  });

  it("shows the waiting texts before any state", () => {
    render(
      <>
        <GapChart state={null} currentLap={0} spoilerMode="live" />
        <PaceHeatmap state={null} currentLap={0} spoilerMode="live" />
        <TelemetryPanel state={null} currentLap={0} spoilerMode="live" />
        <WeatherSnapshot state={null} />
      </>,
    );
    expect(within(region("Gap chart")).getByText("awaiting laps")).toBeInTheDocument();
    expect(within(region("Pace heatmap")).getByText("awaiting laps")).toBeInTheDocument();
    expect(
      screen.getByText("Need at least one completed lap of polling data."),
    ).toBeInTheDocument();
    expect(screen.getByText(/^Waiting for car data — MV streams telemetry/)).toBeInTheDocument();
    expect(screen.getByRole("combobox", { name: "Telemetry driver" })).toBeDisabled();
    // No session yet: every figure is missing, never a made-up zero.
    const weather = region("Weather snapshot");
    expect(within(weather).queryByText(/\d/)).toBeNull();
    expect(within(weather).getAllByText("—")).toHaveLength(4);
    expect(within(weather).queryByText("kph")).toBeNull();
  });
});

describe("TimingTower", () => {
  it("turns into the session clock and the drop zone in qualifying", () => {
    vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
    const now = Date.UTC(2024, 5, 22, 14, 40, 0);
    vi.setSystemTime(now);
    const race = syntheticRace({ lap: 3 });
    const state: LiveTimingState = {
      ...race,
      session: {
        ...race.session,
        id: "quali-test",
        type: "qualifying",
        part: { number: 2, entries: [20, 15, 10] },
        clock: { remainingMs: 600_000, atMs: now, running: true },
      },
      liveDrivers: race.liveDrivers.map((d, i) => ({
        ...d,
        position: i + 1,
        retired: false,
        inPit: false,
        ...(i === 0 ? {} : { gapToFastest: `+0.${String(i).padStart(3, "0")}` }),
        ...(i >= 15 ? { knockedOut: true } : {}),
      })),
    };
    render(<TimingTower state={state} currentLap={0} spoilerMode="live" />);
    const tower = region("Timing tower");
    expect(within(tower).getByText("Q2 · 10:00")).toBeInTheDocument();
    act(() => {
      vi.advanceTimersByTime(2_000);
    });
    expect(within(tower).getByText("Q2 · 9:58")).toBeInTheDocument();
    vi.useRealTimers();

    const select = within(tower).getByRole("combobox", { name: "Timing column data" });
    expect(
      within(select)
        .getAllByRole("option")
        .map((o) => [o.textContent, o.title]),
    ).toEqual([
      ["GAP", "Gap to pole"],
      ["BEST", "Best lap"],
    ]);
    const rows = rowsOf("Timing tower");
    expect(within(rows[1]!).getByText("+0.001")).toBeInTheDocument();
    // The five in the drop zone under the line, the five already out dimmed below them.
    expect(rows.map((r) => r.classList.contains("tm-drop"))).toEqual(
      rows.map((_, i) => i >= 10 && i < 15),
    );
    expect(rows.map((r) => r.classList.contains("tm-out"))).toEqual(rows.map((_, i) => i >= 15));
    expect(rows.filter((r) => r.classList.contains("tm-cutline"))).toEqual([rows[10]]);
  });

  it("lists the field with intervals, the leader's figure dimmed, and switches columns", async () => {
    const state = syntheticRace({ lap: 24 });
    render(<TimingTower state={state} currentLap={24} spoilerMode="live" />);
    const tower = region("Timing tower");
    expect(within(tower).getByRole("heading")).toHaveTextContent("Timing");
    expect(within(tower).getByText("LAP 24 / 57")).toBeInTheDocument();
    const rows = rowsOf("Timing tower");
    expect(rows).toHaveLength(20);
    expect(rows[0]).toHaveTextContent(/^1VERLAP 24M/);
    expect(within(rows[0]!).getByText("LAP 24")).toHaveClass("tm-dim");
    expect(within(rows[1]!).getByText("+2.300")).not.toHaveClass("tm-dim");
    expect(rows[6]).toHaveClass("tm-pit");
    expect(rows[19]).toHaveClass("tm-retired");

    const select = within(tower).getByRole("combobox", { name: "Timing column data" });
    expect(select).toHaveAttribute("title", "Switch what the gap column shows");
    expect(
      within(select)
        .getAllByRole("option")
        .map((o) => [o.textContent, o.title]),
    ).toEqual([
      ["INT", "Interval"],
      ["GAP", "Gap to leader"],
      ["BEST", "Best lap"],
    ]);
    await userEvent.selectOptions(select, "BEST");
    expect(within(rows[0]!).getByText("1:31.500")).not.toHaveClass("tm-dim");
    await userEvent.selectOptions(select, "GAP");
    expect(within(rowsOf("Timing tower")[2]!).getByText(/^\+\d+\.\d{3}$/)).toHaveTextContent(
      `+${(2 * (1.1 + 24 * 0.05)).toFixed(3)}`,
    );
  });

  it("masks gaps, last laps and tire ages behind the live lap, keeping order and tires", () => {
    render(
      <TimingTower state={syntheticRace({ lap: 24 })} currentLap={10} spoilerMode="delayed" />,
    );
    const tower = region("Timing tower");
    expect(within(tower).getByText("LAP 10 / 57")).toBeInTheDocument();
    const rows = rowsOf("Timing tower");
    expect(rows.map((r) => r.cells[1]?.textContent).slice(0, 3)).toEqual(["VER", "NOR", "LEC"]);
    expect(within(tower).getAllByText("▒▒▒.▒▒▒")).toHaveLength(20);
    expect(within(tower).getAllByText("—")).toHaveLength(20);
    expect(within(rows[0]!).getByRole("img", { name: "medium tire" })).toBeInTheDocument();
  });

  it("shows the last lap only when at least 260 px wide", () => {
    const observers: Array<() => void> = [];
    vi.stubGlobal(
      "ResizeObserver",
      class {
        constructor(private readonly callback: () => void) {}
        observe() {
          observers.push(this.callback);
        }
        disconnect() {}
        unobserve() {}
      },
    );
    let width = 259;
    // The layout width: under a larger text size the drawn rectangle is wider.
    vi.spyOn(HTMLElement.prototype, "offsetWidth", "get").mockImplementation(() => width);
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(
      () => ({ width: width * 1.9 }) as DOMRect,
    );
    render(<TimingTower state={syntheticRace({ lap: 24 })} currentLap={24} spoilerMode="live" />);
    const cells = () => rowsOf("Timing tower")[0]!.cells.length;
    expect(cells()).toBe(5);
    width = 260;
    act(() => observers.forEach((notify) => notify()));
    expect(cells()).toBe(6);
    expect(rowsOf("Timing tower")[0]).toHaveTextContent(/1:3\d\.\d{3}/);
  });
});

describe("LapTimesList", () => {
  it("ranks running cars by best lap with the fastest in purple", () => {
    render(<LapTimesList state={syntheticRace({ lap: 24 })} currentLap={24} spoilerMode="live" />);
    expect(within(region("Lap times")).getByText("FL 1:31.500")).toBeInTheDocument();
    const rows = rowsOf("Lap times");
    expect(rows).toHaveLength(19);
    expect(within(rows[0]!).getByText("1:31.500")).toHaveClass("tm-fastest");
    expect(within(rows[1]!).getByText("1:31.670")).not.toHaveClass("tm-fastest");
    expect(rows[6]).toHaveClass("tm-pit");
  });

  it("masks best and last laps behind the live lap", () => {
    render(
      <LapTimesList state={syntheticRace({ lap: 24 })} currentLap={3} spoilerMode="delayed" />,
    );
    expect(within(region("Lap times")).getByText("FL —:——.———")).toBeInTheDocument();
    const masks = within(region("Lap times")).getAllByText("—:——.———");
    expect(masks).toHaveLength(38);
    // A mask is no fastest lap: nothing is picked out.
    expect(masks.filter((m) => m.classList.contains("tm-fastest"))).toEqual([]);
  });
});

describe("GapChart", () => {
  it("needs two laps, then draws the six leading cars and their legend", () => {
    const { rerender, last } = race(GapChart, [1]);
    const chart = region("Gap chart");
    expect(within(chart).getByText("Lap 1–1")).toBeInTheDocument();
    expect(
      within(chart).getByText(/^Need at least two laps of polling data\./),
    ).toBeInTheDocument();
    for (const lap of [2, 3, 4]) {
      rerender(<GapChart state={syntheticRace({ lap })} currentLap={lap} spoilerMode="live" />);
    }
    expect(within(chart).getByText("Lap 1–4")).toBeInTheDocument();
    const plot = within(chart).getByRole("img");
    expect(plot).toHaveAttribute("viewBox", "0 0 100 100");
    expect(plot).toHaveAttribute("preserveAspectRatio", "none");
    const lines = plot.querySelectorAll("polyline");
    expect(lines).toHaveLength(6);
    expect(lines[0]).toHaveAttribute("points", "0.00,0.00 33.33,0.00 66.67,0.00 100.00,0.00");
    expect(lines[0]).toHaveAttribute("stroke", last.drivers[1]!.teamColor);
    expect(lines[0]).toHaveAttribute("vector-effect", "non-scaling-stroke");
    expect(
      within(chart)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["VER", "NOR", "LEC", "PIA", "HAM", "RUS"]);
  });

  it("puts favourites first and hides laps after the viewer's in delayed mode", () => {
    writeFavorites({ schemaVersion: 1, driverNumbers: [44, 87], teams: [] });
    const { rerender } = race(GapChart, [1, 2, 3, 4, 5, 6]);
    const chart = region("Gap chart");
    expect(
      within(chart)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["HAM", "VER", "NOR", "LEC", "PIA"]);
    // BEA is chosen but lapped: it has no gap in seconds, so no line.
    expect(within(chart).queryByText("BEA")).toBeNull();
    rerender(<GapChart state={syntheticRace({ lap: 6 })} currentLap={3} spoilerMode="delayed" />);
    expect(within(chart).getByText("Lap 1–3")).toBeInTheDocument();
  });

  it("keeps the session's history when the chart is created again", () => {
    // A slot edit or a template switch unmounts the chart and mounts a new one.
    const first = race(GapChart, [1, 2, 3]);
    first.unmount();
    race(GapChart, [3]);
    expect(within(region("Gap chart")).getByText("Lap 1–3")).toBeInTheDocument();
  });

  it("starts afresh for another session", () => {
    const first = race(GapChart, [1, 2, 3]);
    first.unmount();
    const other = syntheticRace({ lap: 3 });
    other.session.id = "another-session";
    render(<GapChart state={other} currentLap={3} spoilerMode="live" />);
    expect(within(region("Gap chart")).getByText("Lap 3–3")).toBeInTheDocument();
  });
});

describe("PaceHeatmap", () => {
  it("shows the last five completed laps with colour bands and tooltips", () => {
    // Car 1's last lap as seen on each session lap; lap 5's time comes from the pit lane.
    const lastLaps: Record<number, [string, boolean]> = {
      2: ["1:35.000", false],
      3: ["1:33.000", false],
      4: ["1:32.500", false],
      5: ["1:32.000", true],
      6: ["1:32.000", false],
      7: ["1:32.700", false],
      8: ["1:33.200", false],
      9: ["1:44.300", false],
    };
    const at = (lap: number) => {
      const state = syntheticRace({ lap });
      const [lastLap, inPit] = lastLaps[lap] ?? ["—", false];
      // The feed's personal best, not the slow first lap the page saw.
      state.liveDrivers[0] = { ...state.liveDrivers[0]!, lastLap, inPit, bestLap: "1:32.000" };
      return <PaceHeatmap state={state} currentLap={lap} spoilerMode="live" />;
    };
    const { rerender } = render(at(1));
    for (let lap = 2; lap <= 9; lap++) rerender(at(lap));

    const heatmap = region("Pace heatmap");
    expect(within(heatmap).getByText("L4–L8")).toBeInTheDocument();
    const [head, ...rows] = rowsOf("Pace heatmap");
    expect(head?.textContent).toBe("DrvL4L5L6L7L8");
    expect(rows).toHaveLength(6);
    const cells = within(rows[0]!).getAllByRole("cell");
    expect(cells.map((c) => [c.textContent, c.className.split(" ")[1], c.title])).toEqual([
      ["PIT", "tm-heat-pit", "Pit lap (1:32.000)"],
      ["PB", "tm-heat-pb", "1:32.000 (personal best)"],
      ["+0.7", "tm-heat-pale", "1:32.700 (Δ 0.70s vs PB)"],
      ["+1.2", "tm-heat-amber", "1:33.200 (Δ 1.20s vs PB)"],
      ["+12", "tm-heat-red", "1:44.300 (Δ 12.30s vs PB)"],
    ]);
  });

  it("says it is waiting on lap 1", () => {
    race(PaceHeatmap, [1]);
    expect(within(region("Pace heatmap")).getByText("awaiting laps")).toBeInTheDocument();
  });
});

describe("TireTable", () => {
  it("lists compound, stops and age per car, masked behind the live lap", () => {
    const state = syntheticRace({ lap: 24 });
    const { rerender } = render(<TireTable state={state} currentLap={24} spoilerMode="live" />);
    const table = region("Tire ages");
    expect(within(table).getByText("Stops · Age")).toBeInTheDocument();
    const rows = rowsOf("Tire ages");
    expect(rows[0]).toHaveTextContent("1VERM0 stops24L");
    expect(rows[1]).toHaveTextContent("2NORH1 stop0L");
    expect(rows[2]).toHaveTextContent("3LECS2 stops1L");
    rerender(<TireTable state={state} currentLap={20} spoilerMode="delayed" />);
    expect(rowsOf("Tire ages")[0]).toHaveTextContent(/^1VERM——$/);
  });
});

describe("WeatherSnapshot", () => {
  it("shows the condition badge and the three boxes", () => {
    render(<WeatherSnapshot state={syntheticRace()} />);
    const weather = region("Weather snapshot");
    expect(within(weather).getByText("DRY")).toHaveClass("tm-badge-neutral");
    expect(weather).toHaveTextContent("Air / Trk22° / 38°Hum55%Wnd12kph");
  });
});

describe("TelemetryPanel", () => {
  it("shows the leader first, its channels and bars, and follows the chosen place", async () => {
    render(<TelemetryPanel state={syntheticRace()} currentLap={24} spoilerMode="live" />);
    const panel = region("Telemetry");
    const select = within(panel).getByRole("combobox", { name: "Telemetry driver" });
    expect(select).toHaveDisplayValue("VER");
    expect(within(select).getAllByRole("option")).toHaveLength(20);
    expect(panel).toHaveTextContent(
      `Speed250kphGear1Throttle0%Brake60%RPM${(9000).toLocaleString()}`,
    );
    expect(within(panel).getByText("ACTIVE")).toHaveClass("tm-overtake-on");
    expect(screen.getByTestId("brake-bar")).toHaveStyle({ width: "60%" });
    expect(screen.getByTestId("rpm-bar")).toHaveStyle({ width: "72%", background: "#3671C6" });

    await userEvent.selectOptions(select, "RUS");
    expect(panel).toHaveTextContent("GearN");
    expect(within(panel).getByText("OFF")).not.toHaveClass("tm-overtake-on");

    await userEvent.selectOptions(select, "BEA");
    expect(panel).toHaveTextContent(
      "Waiting for car data — MV streams telemetry only during live sessions.",
    );
  });

  it("offers favourites first, read when shown", () => {
    writeFavorites({ schemaVersion: 1, driverNumbers: [16], teams: [] });
    const { rerender } = render(
      <TelemetryPanel state={syntheticRace()} currentLap={24} spoilerMode="live" />,
    );
    writeFavorites({ schemaVersion: 1, driverNumbers: [4], teams: [] });
    rerender(
      <TelemetryPanel state={syntheticRace({ lap: 25 })} currentLap={25} spoilerMode="live" />,
    );
    expect(screen.getByRole("combobox", { name: "Telemetry driver" })).toHaveDisplayValue("LEC");
  });

  it("hides every value and empties the bars behind the live lap", () => {
    render(<TelemetryPanel state={syntheticRace()} currentLap={5} spoilerMode="delayed" />);
    const panel = region("Telemetry");
    expect(panel).toHaveTextContent("Speed—Gear—Throttle—Brake—RPM—Overtake—");
    for (const bar of ["throttle-bar", "brake-bar", "rpm-bar"]) {
      expect(screen.getByTestId(bar)).toHaveStyle({ width: "0%" });
    }
    expect(within(panel).getByText("Overtake").nextElementSibling).not.toHaveClass(
      "tm-overtake-on",
    );
  });
});

describe("TireBadge", () => {
  it.each<[Parameters<typeof TireBadge>[0]["compound"], string, string]>([
    ["soft", "S", "soft tire"],
    ["medium", "M", "medium tire"],
    ["hard", "H", "hard tire"],
    ["inter", "I", "inter tire"],
    ["wet", "W", "wet tire"],
  ])("%s shows %s labelled %s", (compound, letter, label) => {
    render(<TireBadge compound={compound} />);
    expect(screen.getByRole("img", { name: label })).toHaveTextContent(letter);
  });
});

describe("SectorTower", () => {
  const quali = (): LiveTimingState => {
    const race = syntheticRace({ lap: 3 });
    // Qualifying counts no laps.
    const { totalLaps: _none, ...session } = race.session;
    return {
      ...race,
      session: { ...session, id: "sectors-test", type: "qualifying", currentLap: 0 },
      liveDrivers: race.liveDrivers.map((d, i) => ({
        ...d,
        sectors:
          i === 0
            ? [
                {
                  time: "21.400",
                  status: "purple",
                  segments: ["purple", "green", "yellow", "unset"],
                },
                { time: "28.800", status: "purple" },
                { time: "22.100", status: "yellow" },
              ]
            : i === 1
              ? [{ time: "21.900", status: "green" }, { status: "unset" }, { status: "unset" }]
              : [
                  { time: "23.000", status: "yellow" },
                  { status: "unset" },
                  { time: "21.950", status: "purple" },
                ],
      })),
    };
  };
  const cellsOf = (row: Element) => [...row.querySelectorAll("td.st-sector")];
  const bodyRows = () => [...region("Sector tower").querySelectorAll("tbody tr")];

  it("colours every car's sectors and draws the lap's mini-sectors", () => {
    render(<SectorTower state={quali()} currentLap={0} spoilerMode="live" />);
    const tower = region("Sector tower");
    const rows = bodyRows();
    expect(rows).toHaveLength(20);
    expect(cellsOf(rows[0]!).map((c) => [c.textContent, c.className])).toEqual([
      ["21.400", "st-sector num st-purple"],
      ["28.800", "st-sector num st-purple"],
      ["22.100", "st-sector num st-yellow"],
    ]);
    expect(
      [...rows[0]!.querySelectorAll(".st-seg")].map((s) =>
        s.className.replace("st-seg st-seg-", ""),
      ),
    ).toEqual(["purple", "green", "yellow", "unset"]);
    expect(cellsOf(rows[1]!).map((c) => c.className)).toEqual([
      "st-sector num st-green",
      "st-sector num st-none",
      "st-sector num st-none",
    ]);
    // The session's best of each sector (marked purple, whoever set it) heads the
    // columns; all three known, the ideal lap.
    expect(within(tower).getByText("IDEAL 1:12.150")).toBeInTheDocument();
    expect(within(tower).getByTitle("Best S1: 21.400 (VER)")).toHaveTextContent("21.400");
  });

  it("shows nothing in delayed mode in a session without laps", () => {
    render(<SectorTower state={quali()} currentLap={0} spoilerMode="delayed" />);
    const tower = region("Sector tower");
    expect(tower).toHaveTextContent("Sector times are hidden in delayed mode.");
    expect(within(tower).queryByText("21.400")).toBeNull();
    expect(within(tower).queryByText(/IDEAL/)).toBeNull();
  });

  it("masks every time while the viewer is behind the newest lap of a race", () => {
    const race = syntheticRace({ lap: 24 });
    const state: LiveTimingState = {
      ...race,
      session: { ...race.session, id: "sectors-race" },
      liveDrivers: race.liveDrivers.map((d) => ({
        ...d,
        sectors: [{ time: "30.100", status: "purple" }, { status: "unset" }, { status: "unset" }],
      })),
    };
    const { rerender } = render(
      <SectorTower state={state} currentLap={24} spoilerMode="delayed" />,
    );
    expect(within(region("Sector tower")).getAllByText("30.100").length).toBeGreaterThan(0);
    rerender(<SectorTower state={state} currentLap={20} spoilerMode="delayed" />);
    const tower = region("Sector tower");
    expect(within(tower).queryByText("30.100")).toBeNull();
    expect(cellsOf(bodyRows()[0]!).map((c) => c.textContent)).toEqual(["—", "—", "—"]);
  });
});
