import { describe, expect, it } from "vitest";
import type {
  FlagState,
  LiveDriver,
  LiveTimingState,
  TireCompound,
} from "../../../lib/mv/snapshot";
import { driverInfo, liveDriver, liveState } from "../../../test/liveState";
import type { PitWindowStatus } from "./pitWindows";
import { pitWindowMode, pitWindowView, statusCell, type PitWindowView } from "./pitWindowView";

const line = (
  number: number,
  position: number,
  compound: TireCompound,
  age: number,
  extra: Partial<LiveDriver> = {},
): LiveDriver => liveDriver(number, position, { tire: { compound, age }, ...extra });

interface StateOptions {
  circuitId?: string;
  currentLap?: number;
  flagState?: FlagState;
  condition?: "dry" | "wet";
  known?: number[];
}

function state(
  cars: LiveDriver[],
  {
    circuitId = "Zandvoort",
    currentLap = 30,
    flagState = "green",
    condition = "dry",
    known = cars.map((c) => c.number),
  }: StateOptions = {},
): LiveTimingState {
  return liveState(
    cars,
    {
      circuitId,
      currentLap,
      flagState,
      weather: { airTempC: 20, trackTempC: 30, humidity: 50, windKph: 1, condition },
    },
    known.map((n) =>
      driverInfo(n, { fullName: `Driver ${n}`, team: "Team", teamColor: `#00000${n % 10}` }),
    ),
  );
}

const statuses = (view: PitWindowView) => view.rows.map((r) => `${r.code} ${r.status.text}`);

describe("statusCell", () => {
  it.each<[PitWindowStatus, string, string, string | undefined]>([
    [{ kind: "unavailable" }, "—", "plain", undefined],
    [
      { kind: "condition-mismatch" },
      "WET RISK",
      "wet-risk",
      "Slick tires while the track is wet/damp — the dry-stint projection is invalid. Driver should switch to inters or wets.",
    ],
    [
      { kind: "cheap-stop", flag: "sc", stopAtMin: 35, stopAtMax: 36 },
      "PIT NOW · SC",
      "cheap-stop",
      "Safety car out — pit-stop time loss is much smaller than under green. Cheap-stop opportunity for in-window or near-window drivers.",
    ],
    [
      { kind: "cheap-stop", flag: "vsc", stopAtMin: 35, stopAtMax: 36 },
      "PIT NOW · VSC",
      "cheap-stop",
      "Virtual safety car out — pit-stop time loss is much smaller than under green. Cheap-stop opportunity for in-window or near-window drivers.",
    ],
    [{ kind: "overdue", lapsOver: 1 }, "OVR +1", "overdue", "1 laps past expected stint length"],
    [{ kind: "in-window", stopAtMin: 42, stopAtMax: 43 }, "STOP L42–43", "in-window", undefined],
    [{ kind: "future", stopAtMin: 42, stopAtMax: 43 }, "L42–43", "plain", undefined],
  ])("%j → %s", (status, text, tone, tooltip) => {
    expect(statusCell(status)).toEqual({ text, tone, tooltip });
  });
});

describe("pit-window", () => {
  it("shows Zandvoort's windows: L42–43 ahead, OVR +1 past", () => {
    const view = pitWindowView(
      state([line(4, 1, "medium", 10), line(81, 2, "medium", 24)], { currentLap: 44 }),
      44,
      "live",
    );
    expect(statuses(view)).toEqual(["C81 OVR +1", "C4 L56–57"]);
    const at30 = pitWindowView(state([line(4, 1, "medium", 10)]), 30, "live");
    expect(statuses(at30)).toEqual(["C4 L42–43"]);
  });

  it("draws each row's position, bar, code, compound, age and dimming", () => {
    const view = pitWindowView(
      state([
        line(4, 1, "medium", 10),
        line(16, 2, "soft", 3, { inPit: true }),
        line(44, 0, "wet", 7, { retired: true }),
      ]),
      30,
      "live",
    );
    expect(view.rows).toEqual([
      {
        number: 4,
        position: "1",
        code: "C4",
        teamColor: "#000004",
        compound: { letter: "M", color: "#F2C94C", label: "medium tire" },
        age: "(10)",
        status: { text: "L42–43", tone: "plain", tooltip: undefined },
        dim: "none",
      },
      {
        number: 16,
        position: "2",
        code: "C16",
        teamColor: "#000006",
        compound: { letter: "S", color: "#FF1801", label: "soft tire" },
        age: "(3)",
        status: { text: "L43–47", tone: "plain", tooltip: undefined },
        dim: "pit",
      },
      {
        number: 44,
        position: "—",
        code: "C44",
        teamColor: "#000004",
        compound: { letter: "W", color: "#0098D4", label: "wet tire" },
        age: "(7)",
        status: { text: "—", tone: "plain", tooltip: undefined },
        dim: "retired",
      },
    ]);
  });

  it("puts slicks in the rain behind cheap stops and ahead of open windows", () => {
    const view = pitWindowView(
      state(
        [
          line(1, 1, "inter", 2), // global 8–18: 36–46, ahead of lap 30
          line(2, 2, "soft", 5),
          line(3, 3, "inter", 12), // 26–36: open, and under the safety car a cheap stop
          line(4, 4, "medium", 1),
        ],
        { flagState: "safety_car", condition: "wet" },
      ),
      30,
      "live",
    );
    expect(statuses(view)).toEqual(["C3 PIT NOW · SC", "C2 WET RISK", "C4 WET RISK", "C1 L36–46"]);
  });

  it("shows the eight most urgent cars the live state knows", () => {
    // Ten cars at Zandvoort on mediums, car n with age n: higher ages are more urgent.
    const cars = Array.from({ length: 10 }, (_, i) => line(i + 1, i + 1, "medium", i + 1));
    const view = pitWindowView(state(cars, { known: [1, 2, 3, 4, 5, 6, 7, 8, 9] }), 30, "live");
    // Car 10 is the most urgent but unknown; it takes none of the eight places.
    expect(view.rows.map((r) => r.number)).toEqual([9, 8, 7, 6, 5, 4, 3, 2]);
  });

  it.each([
    ["tuned", "Zandvoort", "medium", "Track-tuned: at least one driver’s stint range"],
    ["curated", "Jeddah", "medium", "Curated estimate: race-engineering intuition"],
    ["estimate", "Silverstone", "medium", "Global heuristic projection from compound + tire age"],
    ["estimate", "Zandvoort", "hard", "Global heuristic projection"],
  ] as const)("reads %s at %s on %s", (mode, circuitId, compound, tooltip) => {
    const view = pitWindowView(state([line(1, 1, compound, 3)], { circuitId }), 30, "live");
    expect(view.mode).toBe(mode);
    expect(view.modeText).toBe(`${mode} ?`);
    expect(view.modeTooltip.startsWith(tooltip)).toBe(true);
  });

  it("names the mode after the shown rows only", () => {
    // Monza: the one car on hards is tuned, but nine soft runners are more urgent.
    const softs = Array.from({ length: 9 }, (_, i) => line(i + 1, i + 1, "soft", 20));
    const view = pitWindowView(
      state([...softs, line(99, 10, "hard", 0)], { circuitId: "Monza" }),
      30,
      "live",
    );
    expect(view.mode).toBe("estimate");
    expect(pitWindowMode([{ source: "global-heuristic" }, { source: "track-tuned" }])).toBe(
      "tuned",
    );
    expect(pitWindowMode([{ source: "curated" }, { source: "unavailable" }])).toBe("curated");
  });

  it.each([
    ["no live state", null],
    ["no cars", state([])],
    ["no car the live state knows", state([line(1, 1, "soft", 1)], { known: [] })],
  ])("waits for timing data with %s", (_name, s) => {
    const view = pitWindowView(s, 30, "live");
    expect(view.rows).toEqual([]);
    expect(view.emptyText).toBe("No tire data yet — opens once timing data starts flowing.");
    expect(view.mode).toBe("estimate");
  });

  it("hides every status behind live and computes with the handed lap", () => {
    const cars = [line(1, 1, "medium", 22), line(2, 2, "medium", 5)];
    const behind = pitWindowView(state(cars, { currentLap: 42 }), 30, "delayed");
    expect(behind.redacted).toBe(true);
    expect(behind.lap).toBe(30);
    expect(statuses(behind)).toEqual(["C1 —", "C2 —"]);
    expect(behind.rows.map((r) => r.age)).toEqual(["(—)", "(—)"]);
    expect(behind.rows.map((r) => [r.status.tone, r.status.tooltip])).toEqual([
      ["plain", undefined],
      ["plain", undefined],
    ]);

    // Level with live (or live mode), statuses show, computed for the current lap.
    for (const [lap, mode] of [
      [42, "delayed"],
      [30, "live"],
    ] as const) {
      const view = pitWindowView(state(cars, { currentLap: 42 }), lap, mode);
      expect(view.lap).toBe(42);
      expect(statuses(view)).toEqual(["C1 STOP L42–43", "C2 L59–60"]);
      expect(view.rows.map((r) => r.age)).toEqual(["(22)", "(5)"]);
    }
  });

  it("shows no window once the chequered flag has fallen, as far as the viewer has seen", () => {
    const cars = [line(1, 1, "medium", 22), line(2, 2, "medium", 5)];
    const flagAt = (lap: number) => ({
      utc: "2026-08-30T14:40:00Z",
      lap,
      category: "flag" as const,
      text: "CHEQUERED FLAG",
    });
    const ended = state(cars, { currentLap: 72 });
    ended.session.totalLaps = 72;
    ended.raceControl = [flagAt(72)];
    const view = pitWindowView(ended, 72, "live");
    expect(view.rows).toEqual([]);
    expect(view.emptyText).toBe("Chequered flag — no more pit stops in this race.");

    // A finished session, flag message or not.
    const finished = state(cars, { currentLap: 72 });
    finished.session.status = "finished";
    expect(pitWindowView(finished, 72, "live").emptyText).toMatch(/^Chequered flag/);

    // A viewer still on lap 60 of that finished race has not seen the flag.
    const behind = pitWindowView(
      { ...ended, session: { ...ended.session, status: "finished" } },
      60,
      "delayed",
    );
    expect(behind.rows).toHaveLength(2);
    expect(behind.emptyText).toBeUndefined();
  });

  it("shows a car that runs to the flag as such, never a stop past the race distance", () => {
    const s = state([line(1, 1, "medium", 5)], { currentLap: 60 });
    s.session.totalLaps = 72;
    const [row] = pitWindowView(s, 60, "live").rows;
    expect(row?.status).toMatchObject({ text: "TO FLAG", tone: "plain" });
  });
});
