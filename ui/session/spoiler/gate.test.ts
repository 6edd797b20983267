import { describe, expect, it } from "vitest";
import type { LiveDriver, RaceControlMessage } from "../../lib/mv/snapshot";
import type { SessionType } from "../../lib/sessionType";
import type { SessionLapHistory } from "../../lib/stores";
import { liveDriver, liveState } from "../../test/liveState";
import {
  NO_LAPS_NOTICE,
  gateState,
  isGated,
  partlyUnknownNotice,
  unknownOrderNotice,
} from "./gate";

const message = (lap: number | undefined, text: string): RaceControlMessage => ({
  utc: "2025-05-03T16:00:00Z",
  category: "flag",
  text,
  ...(lap !== undefined && { lap }),
});

// Live at lap 30: car 4 leads after a stop, car 1 retired on lap 25, car 16 is in the
// pit lane on fresh softs.
const LIVE: LiveDriver[] = [
  liveDriver(4, 1, { lapsCompleted: 29, pitStops: 2, tire: { compound: "hard", age: 3 } }),
  liveDriver(16, 2, {
    lapsCompleted: 29,
    inPit: true,
    pitStops: 1,
    tire: { compound: "soft", age: 0 },
  }),
  liveDriver(44, 3, { lapsCompleted: 29 }),
  liveDriver(1, 4, { lapsCompleted: 24, retired: true }),
];

const state = (type: SessionType = "race") =>
  liveState(LIVE, { type, currentLap: 30, totalLaps: 57 }, undefined);

const withRaceControl = () => ({
  ...state(),
  raceControl: [
    message(undefined, "RISK OF RAIN 30%"),
    message(8, "YELLOW IN TRACK SECTOR 4"),
    message(10, "SAFETY CAR DEPLOYED"),
    message(27, "RED FLAG"),
  ],
});

// What the page saw at the end of lap 10: 1 led 16, 44, 4; all on their first set.
const HISTORY: SessionLapHistory = {
  sessionId: "s",
  updatedAt: 0,
  cars: {
    "1": { laps: [...Array<null>(10).fill(null), [1, 0, "medium", 10]] },
    "16": { laps: [...Array<null>(10).fill(null), [2, 0, "medium", 10]] },
    "44": { laps: [...Array<null>(10).fill(null), [3, 0, "medium", 10]] },
    "4": { laps: [...Array<null>(10).fill(null), [4, 0, "medium", 10]] },
  },
};

const rows = (view: ReturnType<typeof gateState>) =>
  view.state.liveDrivers.map((d) => [d.number, d.position, d.retired, d.inPit]);

describe("isGated", () => {
  it.each<[string, SessionType, number, "live" | "delayed", boolean]>([
    ["live mode behind the lap", "race", 10, "live", false],
    ["delayed at the live lap", "race", 30, "delayed", false],
    ["delayed behind the live lap", "race", 29, "delayed", true],
    ["delayed in qualifying", "qualifying", 30, "delayed", true],
    ["live in practice", "practice_1", 0, "live", false],
  ])("%s: %s", (_name, type, lap, mode, gated) => {
    expect(isGated({ type, currentLap: 30 }, lap, mode)).toBe(gated);
  });
});

describe("gateState", () => {
  it.each<[string, number, "live" | "delayed"]>([
    ["in live mode", 10, "live"],
    ["at the live lap", 30, "delayed"],
  ])("hands the live state on unchanged %s", (_name, lap, mode) => {
    const live = withRaceControl();
    const view = gateState(live, HISTORY, lap, mode);
    expect(view.state).toBe(live);
    expect(view.notice).toBeUndefined();
    expect(view.hiddenTires.size).toBe(0);
  });

  it("puts the cars in their order at the viewer's lap with that lap's stops and tyres", () => {
    const view = gateState(withRaceControl(), HISTORY, 10, "delayed");
    // The retirement on lap 25, the stops and the car in the pit lane are all later.
    expect(rows(view)).toEqual([
      [1, 1, false, false],
      [16, 2, false, false],
      [44, 3, false, false],
      [4, 4, false, false],
    ]);
    expect(view.state.liveDrivers.map((d) => [d.pitStops, d.tire.compound, d.tire.age])).toEqual([
      [0, "medium", 10],
      [0, "medium", 10],
      [0, "medium", 10],
      [0, "medium", 10],
    ]);
    expect(view.state.raceControl.map((m) => m.text)).toEqual([
      "RISK OF RAIN 30%",
      "YELLOW IN TRACK SECTOR 4",
      "SAFETY CAR DEPLOYED",
    ]);
    expect(view.notice).toBeUndefined();
    expect(view.hiddenTires.size).toBe(0);
    expect(JSON.stringify(view.state)).not.toContain("lapsCompleted");
  });

  it("shows a retirement from its lap on, at the bottom", () => {
    const view = gateState(state(), HISTORY, 26, "delayed");
    expect(view.state.liveDrivers.at(-1)).toMatchObject({ number: 1, retired: true });
    expect(view.state.liveDrivers.filter((d) => d.retired)).toHaveLength(1);
  });

  it("lists the cars by number and says so when no position of the lap is known", () => {
    const view = gateState(state(), undefined, 12, "delayed");
    expect(rows(view)).toEqual([
      [1, 0, false, false],
      [4, 0, false, false],
      [16, 0, false, false],
      [44, 0, false, false],
    ]);
    expect(view.notice).toBe(unknownOrderNotice(12));
    expect(view.noticeScope).toBe("car-lists");
    // Today's tyres would give the stops away.
    expect([...view.hiddenTires].sort((a, b) => a - b)).toEqual([1, 4, 16, 44]);
  });

  it("puts cars with a known place first and says some are unknown", () => {
    const partial: SessionLapHistory = { ...HISTORY, cars: { "44": HISTORY.cars["44"]! } };
    const view = gateState(state(), partial, 10, "delayed");
    expect(rows(view).map(([n, p]) => [n, p])).toEqual([
      [44, 3],
      [1, 0],
      [4, 0],
      [16, 0],
    ]);
    expect(view.notice).toBe(partlyUnknownNotice(10));
    expect(view.hiddenTires.has(44)).toBe(false);
  });

  it("takes the grid for lap 0 and the feed's lap series for later laps", () => {
    const live = {
      ...state(),
      liveDrivers: LIVE.map((d, i) => ({ ...d, gridPosition: 4 - i })),
      lapPositions: { 4: [4, 2, 2], 16: [3, 1, 1], 44: [2, 3, 4], 1: [1, 4, 3] },
    };
    expect(rows(gateState(live, undefined, 0, "delayed")).map(([n]) => n)).toEqual([1, 44, 16, 4]);
    const lap2 = gateState(live, undefined, 2, "delayed");
    expect(rows(lap2).map(([n, p]) => [n, p])).toEqual([
      [16, 1],
      [4, 2],
      [1, 3],
      [44, 4],
    ]);
    // Positions come from the series, but nobody recorded the tyres of lap 2.
    expect(lap2.hiddenTires.size).toBe(4);
    expect(lap2.state.lapPositions?.[4]).toEqual([4, 2, 2]);
    expect(gateState(live, undefined, 1, "delayed").state.lapPositions?.[4]).toEqual([4, 2]);
  });

  it.each<SessionType>(["practice_1", "qualifying", "sprint_qualifying"])(
    "shows no order, times or messages of a %s in delayed mode",
    (type) => {
      const view = gateState(
        { ...withRaceControl(), session: state(type).session },
        HISTORY,
        0,
        "delayed",
      );
      expect(view.state.liveDrivers).toEqual([]);
      expect(view.state.raceControl).toEqual([]);
      expect(view.state.telemetry).toEqual({});
      expect(view.notice).toBe(NO_LAPS_NOTICE);
      expect(view.noticeScope).toBe("all");
    },
  );
});
