import { act, render, screen, within } from "@testing-library/react";
import type { ComponentType } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { LiveDriver, LiveTimingState } from "../../../lib/mv/snapshot";
import type { SessionType } from "../../../lib/sessionType";
import type { ConstructorStanding, DriverStanding } from "../../../lib/season";
import {
  ChampionshipsCombined,
  ConstructorsChampionshipPanel,
  DriversChampionshipPanel,
  type ChampionshipWidgetProps,
} from "./ChampionshipWidgets";
import type * as Standings from "./standings";
import { requestStandings } from "./standings";
import { liveDriver } from "../../../test/liveState";

vi.mock("./standings", async (importOriginal) => ({
  ...(await importOriginal<typeof Standings>()),
  requestStandings: vi.fn(),
}));

// --- a race at round 5 of 2026 and the standings from before it -----------------

function standing(
  code: string,
  number: number,
  points: number,
  position: number,
  team: [string, string],
): DriverStanding {
  return {
    position: String(position),
    points: String(points),
    Driver: {
      driverId: code.toLowerCase(),
      permanentNumber: String(number),
      code,
      givenName: "Given",
      familyName: `Family${code}`,
    },
    Constructors: [{ constructorId: team[0], name: team[1] }],
  };
}

const MCLAREN: [string, string] = ["mclaren", "McLaren"];
const RED_BULL: [string, string] = ["red_bull", "Red Bull"];
const FERRARI: [string, string] = ["ferrari", "Ferrari"];
const SAUBER: [string, string] = ["sauber", "Sauber"];

const DRIVERS: DriverStanding[] = [
  standing("NOR", 4, 100, 1, MCLAREN),
  standing("VER", 1, 95, 2, RED_BULL),
  standing("LEC", 16, 80, 3, FERRARI),
  standing("PIA", 81, 78, 4, MCLAREN),
  standing("HUL", 27, 10, 5, SAUBER),
];

const team = ([constructorId, name]: [string, string], points: number, position: number) => ({
  position: String(position),
  points: String(points),
  Constructor: { constructorId, name },
});

const CONSTRUCTORS: ConstructorStanding[] = [
  team(MCLAREN, 178, 1),
  team(FERRARI, 150, 2),
  team(RED_BULL, 110, 3),
  team(["aston_martin", "Aston Martin"], 12, 4),
  team(SAUBER, 10, 5),
  team(["haas", "Haas F1 Team"], 5, 6),
];

const car = (number: number, position: number, retired = false): LiveDriver =>
  liveDriver(number, position, { tire: { compound: "medium", age: 4 }, pitStops: 1, retired });

const CODES: Record<number, string> = { 1: "VER", 4: "NOR", 16: "LEC", 81: "PIA", 27: "HUL" };

/** VER leads LEC and NOR; HUL is out in fifth place. */
function race({
  type = "race",
  year = 2026,
  round = 5,
}: { type?: SessionType; year?: number; round?: number } = {}): LiveTimingState {
  return {
    session: {
      id: "s",
      type,
      raceName: "Test Grand Prix",
      circuitId: "miami",
      year,
      round,
      currentLap: 30,
      flagState: "green",
      status: "live",
      weather: { airTempC: 25, trackTempC: 40, humidity: 50, windKph: 5, condition: "dry" },
    },
    drivers: Object.fromEntries(
      Object.entries(CODES).map(([n, code]) => [
        n,
        {
          number: Number(n),
          code,
          fullName: code,
          team: "",
          teamColor: "#fff",
          countryCode: "",
        },
      ]),
    ),
    liveDrivers: [car(1, 1), car(16, 2), car(4, 3), car(81, 4), car(27, 5, true)],
    raceControl: [],
    telemetry: {},
  };
}

// --- a fake season service that answers when told -----------------------------------

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

interface Call {
  season: number;
  round: number | null | undefined;
  signal: AbortSignal;
  drivers: ReturnType<typeof deferred<DriverStanding[] | undefined>>;
  constructors: ReturnType<typeof deferred<ConstructorStanding[] | undefined>>;
  /** Answers both lists. */
  answer: (drivers?: DriverStanding[], constructors?: ConstructorStanding[]) => Promise<void>;
}

let calls: Call[];

/** Lets one answer land and the widget draw it. */
async function arrive(answer: () => void) {
  await act(async () => {
    answer();
    await Promise.resolve();
  });
}

beforeEach(() => {
  calls = [];
  vi.mocked(requestStandings).mockImplementation((season, round, signal) => {
    const call: Call = {
      season,
      round,
      signal: signal!,
      drivers: deferred(),
      constructors: deferred(),
      answer: async (drivers = DRIVERS, constructors = CONSTRUCTORS) => {
        await arrive(() => {
          call.drivers.resolve(drivers);
          call.constructors.resolve(constructors);
        });
      },
    };
    calls.push(call);
    return { drivers: call.drivers.promise, constructors: call.constructors.promise };
  });
});

/** What an aborted request would have brought, had its answer not been dropped. */
const LATE_DRIVERS = [standing("ZZZ", 99, 300, 1, MCLAREN)];
const LATE_CONSTRUCTORS = [team(["zeta", "Zeta"], 300, 1)];

const last = () => calls[calls.length - 1]!;

const WIDGETS: [string, ComponentType<ChampionshipWidgetProps>, string][] = [
  ["championship-panel", DriversChampionshipPanel, "Drivers' Championship"],
  ["constructors-panel", ConstructorsChampionshipPanel, "Constructors' Championship"],
  ["championships-combined", ChampionshipsCombined, "Championships"],
];

const rowTexts = (region: HTMLElement) =>
  within(region)
    .queryAllByRole("row")
    .filter((r) => r.closest("tbody") !== null)
    .map((r) =>
      within(r)
        .getAllByRole("cell")
        .map((c) => c.textContent)
        .filter((text) => text !== "")
        .join(" "),
    );

const marks = (region: HTMLElement) =>
  within(region)
    .getAllByRole("img")
    .map((m) => m.getAttribute("aria-label"));

describe("championship-panel", () => {
  it("projects the live race onto the standings", async () => {
    render(<DriversChampionshipPanel state={race()} currentLap={30} spoilerMode="live" />);
    const panel = screen.getByRole("region", { name: "Drivers' Championship" });
    expect(within(panel).getByRole("heading")).toHaveTextContent("Drivers");
    expect(within(panel).getByText("2026 · live")).toBeInTheDocument();
    expect(within(panel).getByText("Loading…")).toBeInTheDocument();
    // Round 5 starts from the standings after round 4, live as well as delayed.
    expect(calls.map((c) => [c.season, c.round])).toEqual([[2026, 4]]);

    await last().answer();
    expect(within(panel).queryByText("Loading…")).toBeNull();
    expect(
      within(panel)
        .getAllByRole("columnheader")
        .map((h) => h.textContent),
    ).toEqual(["Pre", "+", "Fin"]);
    expect(rowTexts(panel)).toEqual([
      "▲ 1 VER 95 +25 120",
      "▼ 2 NOR 100 +15 115",
      "· 3 LEC 80 +18 98",
      "· 4 PIA 78 +12 90",
      // Retired in fifth place: nothing earned.
      "· 5 HUL 10 — 10",
    ]);
    expect(marks(panel)).toEqual([
      "Position up",
      "Position down",
      "Position unchanged",
      "Position unchanged",
      "Position unchanged",
    ]);
    const [up, down, same] = within(panel).getAllByRole("img");
    expect(up).toHaveAttribute("title", "Projected to gain a championship position");
    expect(up).toHaveClass("ch-mark-up");
    expect(down).toHaveAttribute("title", "Projected to lose a championship position");
    expect(down).toHaveClass("ch-mark-down");
    expect(same).not.toHaveAttribute("title");
    expect(within(panel).getByText("+25")).toHaveClass("ch-gain");
    expect(within(panel).getByText("—")).not.toHaveClass("ch-gain");
    expect(within(panel).getByText("120")).toHaveClass("ch-fin");
    const bar = panel.querySelector<HTMLElement>(".ch-bar");
    expect(bar?.style.background).toMatch(/#3671C6|rgb\(54, 113, 198\)/i);
  });

  it("shows the standings as they are outside a race, with the same mark for all", async () => {
    render(
      <DriversChampionshipPanel
        state={race({ type: "qualifying" })}
        currentLap={0}
        spoilerMode="live"
      />,
    );
    await last().answer();
    const panel = screen.getByRole("region", { name: "Drivers' Championship" });
    expect(within(panel).getByText("2026 · post-round")).toBeInTheDocument();
    expect(within(panel).queryAllByRole("columnheader")).toEqual([]);
    expect(rowTexts(panel).slice(0, 2)).toEqual(["· 1 NOR 100", "· 2 VER 95"]);
  });

  it("draws only as many rows as asked", async () => {
    render(
      <DriversChampionshipPanel state={race()} currentLap={30} spoilerMode="live" limit={2} />,
    );
    await last().answer();
    expect(rowTexts(screen.getByRole("region"))).toHaveLength(2);
  });
});

describe("constructors-panel", () => {
  it("folds both cars into the team and shortens the names", async () => {
    render(<ConstructorsChampionshipPanel state={race()} currentLap={30} spoilerMode="live" />);
    await last().answer();
    const panel = screen.getByRole("region", { name: "Constructors' Championship" });
    expect(within(panel).getByRole("heading")).toHaveTextContent("Constructors");
    expect(rowTexts(panel)).toEqual([
      "· 1 McLaren 178 +27 205",
      "· 2 Ferrari 150 +18 168",
      "· 3 Red Bull 110 +25 135",
      "· 4 Aston M. 12 — 12",
      "· 5 Sauber 10 — 10",
      "· 6 Haas 5 — 5",
    ]);
  });

  it("waits for its own list only, and gives no team live points without the drivers", async () => {
    render(<ConstructorsChampionshipPanel state={race()} currentLap={30} spoilerMode="live" />);
    const panel = screen.getByRole("region", { name: "Constructors' Championship" });
    await arrive(() => last().drivers.resolve(DRIVERS));
    expect(within(panel).getByText("Loading…")).toBeInTheDocument();

    render(<ConstructorsChampionshipPanel state={race()} currentLap={30} spoilerMode="live" />);
    const second = screen.getAllByRole("region", { name: "Constructors' Championship" })[1]!;
    await arrive(() => last().constructors.resolve(CONSTRUCTORS));
    expect(rowTexts(second)[0]).toBe("· 1 McLaren 178 — 178");
  });
});

describe("championships-combined", () => {
  it("shows both tables with a tooltip per row while projecting", async () => {
    render(<ChampionshipsCombined state={race()} currentLap={30} spoilerMode="live" />);
    const widget = screen.getByRole("region", { name: "Championships" });
    expect(within(widget).getByRole("heading", { level: 2 })).toHaveTextContent("Championships");
    expect(within(widget).getByText("2026 · live")).toBeInTheDocument();
    expect(within(widget).getAllByText("Loading…")).toHaveLength(2);

    await last().answer();
    const drivers = within(widget).getByRole("group", { name: "Drivers" });
    const constructors = within(widget).getByRole("group", { name: "Constructors" });
    expect(rowTexts(drivers)[0]).toBe("▲ 1 VER 95 +25 120");
    expect(rowTexts(constructors)[3]).toBe("· 4 Aston M. 12 — 12");
    const rows = within(drivers).getAllByRole("row");
    expect(rows[0]).toHaveAttribute("title", "PRE 95 · race +25 · FIN 120");
    expect(rows[4]).toHaveAttribute("title", "PRE 10 · race +0 · FIN 10");
    expect(within(widget).queryByText("No standings yet.")).toBeNull();
  });

  it("draws as soon as one list is in, leaving the other column empty", async () => {
    render(<ChampionshipsCombined state={race()} currentLap={30} spoilerMode="live" />);
    await arrive(() => last().constructors.resolve(CONSTRUCTORS));
    const widget = screen.getByRole("region", { name: "Championships" });
    expect(within(widget).queryByText("Loading…")).toBeNull();
    expect(rowTexts(within(widget).getByRole("group", { name: "Drivers" }))).toEqual([]);
    expect(rowTexts(within(widget).getByRole("group", { name: "Constructors" }))).toHaveLength(6);
  });
});

describe.each(WIDGETS)("%s", (_id, Widget, name) => {
  it("dots every number in delayed mode from lap 1, keeping order and marks", async () => {
    const { rerender } = render(<Widget state={race()} currentLap={0} spoilerMode="delayed" />);
    // Behind live, the projection starts from the standings after the previous round.
    expect(calls.map((c) => [c.season, c.round])).toEqual([[2026, 4]]);
    await last().answer();
    const widget = screen.getByRole("region", { name });
    const shown = rowTexts(widget);
    expect(shown.join(" ")).toMatch(/\d/);

    rerender(<Widget state={race()} currentLap={1} spoilerMode="delayed" />);
    expect(calls).toHaveLength(1);
    const dotted = rowTexts(widget);
    expect(dotted).toHaveLength(shown.length);
    expect(dotted.join(" ")).not.toMatch(/\d/);
    expect(dotted.map((r) => r.split(" ").at(0))).toEqual(shown.map((r) => r.split(" ").at(0)));
    // Labels keep their order; only the numbers go.
    const label = (r: string) => r.replace(/[\d+·—▲▼]/g, "").trim();
    expect(dotted.map(label)).toEqual(shown.map(label));
    for (const titled of widget.querySelectorAll("[title]")) {
      expect(titled.getAttribute("title")).not.toMatch(/\d/);
    }
  });

  it.each<[string, DriverStanding[], ConstructorStanding[]]>([
    ["both lists failed", [], []],
    ["the drivers failed", [], CONSTRUCTORS],
    ["the constructors failed", DRIVERS, []],
  ])("shows what there is when %s", async (_case, drivers, constructors) => {
    render(<Widget state={race()} currentLap={30} spoilerMode="live" />);
    await last().answer(drivers, constructors);
    const widget = screen.getByRole("region", { name });
    expect(within(widget).queryByText("Loading…")).toBeNull();
    const own = name === "Constructors' Championship" ? constructors : drivers;
    if (name === "Championships") {
      // The combined widget has no empty text: an empty list is an empty column.
      expect(within(widget).queryByText("No standings yet.")).toBeNull();
      for (const [group, list] of [
        ["Drivers", drivers],
        ["Constructors", constructors],
      ] as const) {
        expect(rowTexts(within(widget).getByRole("group", { name: group }))).toHaveLength(
          list.length,
        );
      }
    } else if (own.length === 0) {
      expect(within(widget).getByText("No standings yet.")).toBeInTheDocument();
      expect(within(widget).queryByRole("table")).toBeNull();
    } else {
      expect(rowTexts(widget)).toHaveLength(own.length);
    }
  });

  it("refetches on a new round, not on a mode switch, dropping the old answer", async () => {
    const { rerender } = render(<Widget state={race()} currentLap={30} spoilerMode="live" />);
    const first = last();
    expect(first.round).toBe(4);
    rerender(<Widget state={race()} currentLap={30} spoilerMode="delayed" />);
    expect(calls).toHaveLength(1);

    // MultiViewer moves on to the next round's session.
    rerender(<Widget state={race({ round: 6 })} currentLap={3} spoilerMode="delayed" />);
    expect(first.signal.aborted).toBe(true);
    expect(calls.map((c) => [c.season, c.round])).toEqual([
      [2026, 4],
      [2026, 5],
    ]);
    const second = last();
    expect(second.signal.aborted).toBe(false);

    await second.answer();
    const widget = screen.getByRole("region", { name });
    expect(within(widget).queryByText("Loading…")).toBeNull();
    expect(within(widget).getAllByText(/NOR|McLaren/).length).toBeGreaterThan(0);

    // The old round's answer lands late and must not show.
    await first.answer(LATE_DRIVERS, LATE_CONSTRUCTORS);
    expect(within(widget).getAllByText(/NOR|McLaren/).length).toBeGreaterThan(0);
    expect(within(widget).queryByText(/ZZZ|Zeta/)).toBeNull();
  });

  it("starts the first round from no standings at all", () => {
    render(<Widget state={race({ round: 1 })} currentLap={3} spoilerMode="live" />);
    expect(calls.map((c) => [c.season, c.round])).toEqual([[2026, null]]);
  });

  it("refetches for a new season, not for every live update", () => {
    const { rerender } = render(
      <Widget state={race({ year: 2025 })} currentLap={30} spoilerMode="live" />,
    );
    for (const lap of [31, 32]) {
      rerender(<Widget state={{ ...race({ year: 2025 }) }} currentLap={lap} spoilerMode="live" />);
    }
    expect(calls).toHaveLength(1);

    rerender(<Widget state={race({ year: 2026 })} currentLap={32} spoilerMode="live" />);
    expect(calls[0]!.signal.aborted).toBe(true);
    expect(calls.map((c) => c.season)).toEqual([2025, 2026]);

    // An explicit season wins over the session's.
    rerender(
      <Widget state={race({ year: 2026 })} currentLap={32} spoilerMode="live" year={2023} />,
    );
    expect(calls.map((c) => c.season)).toEqual([2025, 2026, 2023]);
    expect(screen.getByRole("region", { name })).toHaveTextContent("2023 · live");
  });

  it("falls back to this year before any live state, and aborts on unmount", () => {
    const { unmount } = render(<Widget state={null} currentLap={0} spoilerMode="delayed" />);
    expect(calls.map((c) => [c.season, c.round])).toEqual([[new Date().getFullYear(), undefined]]);
    expect(screen.getByRole("region", { name })).toHaveTextContent(
      `${new Date().getFullYear()} · post-round`,
    );
    unmount();
    expect(last().signal.aborted).toBe(true);
  });

  it("starts from an explicit round in any mode", () => {
    render(<Widget state={race()} currentLap={30} spoilerMode="delayed" round={2} />);
    expect(last().round).toBe(2);
  });
});
