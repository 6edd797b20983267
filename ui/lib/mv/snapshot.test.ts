import { describe, expect, it } from "vitest";
import {
  mapClock,
  mapSessionClock,
  lastSnapshotCuts,
  mapToLiveTimingState,
  type LiveDriver,
  type LiveSession,
  type LiveTimingState,
} from "./snapshot";

type Rec = Record<string, unknown>;

// A lap total alone is enough for a state, so each case adds only the topic it tests.
function state(topics: Rec): LiveTimingState {
  const s = mapToLiveTimingState({ LapCount: { TotalLaps: 57 }, ...topics });
  if (s === null) throw new Error("expected a state");
  return s;
}

function session(topics: Rec): LiveSession {
  return state(topics).session;
}

function onlyLine(line: Rec, appData?: Rec): LiveDriver {
  const topics: Rec = { TimingData: { Lines: { "44": line } } };
  if (appData) topics.TimingAppData = { Lines: { "44": appData } };
  const lines = state(topics).liveDrivers;
  expect(lines).toHaveLength(1);
  return lines[0]!;
}

describe("driver list", () => {
  const full = {
    RacingNumber: "44",
    Tla: "HAM",
    FullName: "Lewis HAMILTON",
    BroadcastName: "L HAMILTON",
    TeamName: "Ferrari",
    TeamColour: "ED1131",
    CountryCode: "GBR",
    HeadshotUrl: "https://example.test/ham.png",
  };

  it("maps every member of a complete entry", () => {
    expect(state({ DriverList: { "44": full } }).drivers).toEqual({
      44: {
        number: 44,
        code: "HAM",
        fullName: "Lewis HAMILTON",
        team: "Ferrari",
        teamColor: "#ED1131",
        countryCode: "GBR",
        headshotUrl: "https://example.test/ham.png",
      },
    });
  });

  it.each([
    ["six hex digits gain a '#'", { TeamColour: "3671C6" }, { teamColor: "#3671C6" }],
    ["a leading '#' stays", { TeamColour: "#FF8000" }, { teamColor: "#FF8000" }],
    ["an absent colour is grey", { TeamColour: undefined }, { teamColor: "#888888" }],
    ["an empty colour is grey", { TeamColour: "" }, { teamColor: "#888888" }],
    ["no Tla: the key", { Tla: undefined }, { code: "44" }],
    ["no FullName: BroadcastName", { FullName: "" }, { fullName: "L HAMILTON" }],
    ["no names at all", { FullName: undefined, BroadcastName: undefined }, { fullName: "#44" }],
    ["no team", { TeamName: undefined }, { team: "—" }],
    ["no country", { CountryCode: undefined }, { countryCode: "" }],
  ])("%s", (_name, patch, expected) => {
    const driver = state({ DriverList: { "44": { ...full, ...patch } } }).drivers[44];
    expect(driver).toMatchObject(expected);
  });

  it("leaves headshotUrl out when there is none", () => {
    const driver = state({ DriverList: { "44": { ...full, HeadshotUrl: "" } } }).drivers[44];
    expect(driver).not.toHaveProperty("headshotUrl");
  });

  it("keeps only members under plainly written car numbers whose values are records", () => {
    const drivers = state({
      DriverList: {
        _kf: true,
        Withheld: { Tla: "XXX" },
        "1.5": { Tla: "HLF" },
        "-3": { Tla: "NEG" },
        "": { Tla: "NIL" },
        " 4": { Tla: "SPC" },
        "007": { Tla: "LED" },
        "1e1": { Tla: "EXP" },
        "7": "not a record",
        "81": { Tla: "PIA" },
        "0": {},
      },
    }).drivers;
    expect(Object.keys(drivers).sort()).toEqual(["0", "81"]);
    expect(drivers[81]?.code).toBe("PIA");
    expect(drivers[0]).toEqual({
      number: 0,
      code: "0",
      fullName: "#0",
      team: "—",
      teamColor: "#888888",
      countryCode: "",
    });
  });
});

describe("session", () => {
  describe("type word from Name and Type together", () => {
    it.each([
      // The shapes real feeds send.
      [{ Name: "Sprint", Type: "Race" }, "sprint"],
      [{ Name: "Sprint Qualifying", Type: "Qualifying" }, "sprint_qualifying"],
      [{ Name: "Sprint Shootout", Type: "Qualifying" }, "sprint_qualifying"],
      [{ Name: "Practice 1", Type: "Practice" }, "practice_1"],
      [{ Name: "Practice 2", Type: "Practice" }, "practice_2"],
      [{ Name: "Practice 3", Type: "Practice" }, "practice_3"],
      [{ Name: "Qualifying", Type: "Qualifying" }, "qualifying"],
      [{ Name: "Race", Type: "Race" }, "race"],
      // One part alone still decides; case does not matter.
      [{ Type: "Sprint" }, "sprint"],
      [{ Name: "SPRINT SHOOTOUT" }, "sprint_qualifying"],
      [{ Type: "Qualifying" }, "qualifying"],
      [{ Name: "", Type: "Practice 3" }, "practice_3"],
      // Anything else is a race.
      [{}, "race"],
      [{ Name: "Day 1", Type: "Testing" }, "race"],
      [{ Name: 3 }, "race"],
    ])("%j gives %s", (info, expected) => {
      expect(session({ SessionInfo: info }).type).toBe(expected);
    });
  });

  it.each([
    [{ Key: 9515, Meeting: { Key: 1235 } }, "9515"],
    [{ Key: "9515" }, "9515"],
    [{ Key: "", Meeting: { Key: 1235 } }, "mv:1235"],
    [{ Meeting: { Key: "1235" } }, "mv:1235"],
    [{}, "mv:unknown"],
  ])("id of %j is %s", (info, expected) => {
    expect(session({ SessionInfo: info }).id).toBe(expected);
  });

  it.each([
    [{ Name: "Sprint", Meeting: { Name: "Miami Grand Prix" } }, "Miami Grand Prix"],
    [{ Name: "Sprint", Meeting: {} }, "Sprint"],
    [{}, "Session"],
  ])("raceName of %j is %s", (info, expected) => {
    expect(session({ SessionInfo: info }).raceName).toBe(expected);
  });

  it.each([
    [{ Circuit: { ShortName: "Imola" }, Location: "Imola town" }, "Imola"],
    [{ Circuit: "Imola", Location: "Imola town" }, "Imola town"],
    [{ Circuit: { ShortName: "" }, Location: "Miami" }, "Miami"],
    [{}, "unknown"],
  ])("circuitId of meeting %j is %s", (meeting, expected) => {
    expect(session({ SessionInfo: { Meeting: meeting } }).circuitId).toBe(expected);
  });

  it.each([
    ["meeting year", { Meeting: { Year: 2024 }, Year: 2023 }, 2024],
    ["session year as text", { Year: "2023", StartDate: "2025-01-01T00:00:00" }, 2023],
    ["session start date", { StartDate: "2025-05-03T12:00:00" }, 2025],
    ["meeting start date", { Meeting: { StartDate: "2019-03-17T05:10:00" } }, 2019],
    ["1949 is dropped", { StartDate: "1949-05-13T14:00:00" }, undefined],
    ["2101 is dropped", { StartDate: "2101-05-13T14:00:00" }, undefined],
    ["1950 is kept", { StartDate: "1950-05-13T14:00:00" }, 1950],
    ["a date that is no number", { StartDate: "soon" }, undefined],
    ["nothing", {}, undefined],
  ])("year: %s", (_name, info, expected) => {
    expect(session({ SessionInfo: info }).year).toBe(expected);
  });

  it.each([
    [6, 6],
    ["6", 6],
    [3.7, 3],
    [1, 1],
    [40, 40],
    [0, undefined],
    [41, undefined],
    ["round six", undefined],
    [undefined, undefined],
  ])("round from meeting Number %j is %s", (number, expected) => {
    const s = session({ SessionInfo: { Meeting: { Number: number } } });
    expect(s.round).toBe(expected);
    if (expected === undefined) expect(s).not.toHaveProperty("round");
  });

  it.each([
    [{ TotalLaps: 57, CurrentLap: 12 }, 57, 12],
    [{ TotalLaps: "63", CurrentLap: "63" }, 63, 63],
    [{ TotalLaps: "x", CurrentLap: " 4 " }, undefined, 4],
  ])("laps from LapCount %j", (lapCount, total, current) => {
    const s = mapToLiveTimingState({ DriverList: { "1": {} }, LapCount: lapCount })!.session;
    expect(s.totalLaps).toBe(total);
    expect(s.currentLap).toBe(current);
  });

  it("takes the current lap from the longest LapSeries when LapCount has none", () => {
    const lapSeries = {
      "1": { RacingNumber: "1", LapPosition: ["1", "1", "1"] },
      "44": { RacingNumber: "44", LapPosition: ["3", "2", "2", "2", "1"] },
      "99": { LapPosition: "not a list" },
      "7": "not a record",
    };
    expect(session({ LapCount: { TotalLaps: 57 }, LapSeries: lapSeries }).currentLap).toBe(5);
    expect(session({ LapCount: { TotalLaps: 57 }, LapSeries: {} }).currentLap).toBe(0);
    expect(session({ LapCount: { TotalLaps: 57 } }).currentLap).toBe(0);
  });

  it.each([
    ["1", "green"],
    ["2", "yellow"],
    ["3", "green"],
    ["4", "safety_car"],
    [4, "safety_car"],
    ["5", "red"],
    ["6", "virtual_safety_car"],
    ["7", "virtual_safety_car"],
    ["9", "green"],
    [undefined, "green"],
  ])("track status %j gives %s", (status, expected) => {
    expect(session({ TrackStatus: { Status: status, Message: "x" } }).flagState).toBe(expected);
  });

  it.each([
    ["Started", "live"],
    ["running", "live"],
    ["Inactive (running)", "live"],
    ["INACTIVE (RUNNING) since 14:02", "live"],
    ["Inactive", "inactive"],
    ["Finished", "finished"],
    ["Finalised", "finished"],
    ["Aborted", "finished"],
    ["Ends", "finished"],
    ["ENDS", "finished"],
    ["Suspended", "inactive"],
    [undefined, "inactive"],
  ])("session status %j gives %s", (status, expected) => {
    expect(session({ SessionStatus: { Status: status } }).status).toBe(expected);
  });

  it("reads the weather, numbers given as text", () => {
    const weather = {
      AirTemp: "26.1",
      TrackTemp: 41.3,
      Humidity: "42.0",
      WindSpeed: "0.8",
      Rainfall: "0",
    };
    expect(session({ WeatherData: weather }).weather).toEqual({
      airTempC: 26.1,
      trackTempC: 41.3,
      humidity: 42,
      windKph: 0.8,
      condition: "dry",
    });
  });

  it.each([
    ["no weather at all", undefined, { airTempC: 20, trackTempC: 25, humidity: 50, windKph: 0 }],
    [
      "text that is no number",
      { AirTemp: "warm", TrackTemp: "0x1F" },
      { airTempC: 20, trackTempC: 25 },
    ],
    ["blank text reads as 0", { AirTemp: "  ", WindSpeed: "" }, { airTempC: 0, windKph: 0 }],
    ["rain", { Rainfall: "1" }, { condition: "wet" }],
    ["no rain", { Rainfall: 0 }, { condition: "dry" }],
    ["humidity out of range", { Humidity: "140" }, { humidity: 50 }],
  ])("weather: %s", (_name, weather, expected) => {
    expect(session({ WeatherData: weather }).weather).toMatchObject(expected);
  });
});

describe("emptiness", () => {
  it("yields nothing with no drivers and no lap total", () => {
    expect(mapToLiveTimingState({ DriverList: {}, LapCount: { CurrentLap: 3 } })).toBeNull();
    expect(mapToLiveTimingState({ DriverList: { _kf: true } })).toBeNull();
  });

  it.each([null, undefined, [], "topics", 42, true])("yields nothing for %j", (topics) => {
    expect(mapToLiveTimingState(topics)).toBeNull();
  });

  it("yields a state with no drivers when only the lap total is known", () => {
    const s = mapToLiveTimingState({ LapCount: { TotalLaps: 56 } });
    expect(s).not.toBeNull();
    expect(s?.drivers).toEqual({});
    expect(s?.liveDrivers).toEqual([]);
  });

  it("yields a state with drivers and no lap total", () => {
    const s = mapToLiveTimingState({ DriverList: { "1": { Tla: "VER" } } });
    expect(s?.session.totalLaps).toBeUndefined();
    expect(s?.drivers[1]?.code).toBe("VER");
  });

  it("fills every fallback for topics that are all null", () => {
    const topics = Object.fromEntries(
      ["SessionInfo", "SessionStatus", "TimingData", "TimingAppData", "RaceControlMessages"]
        .concat(["WeatherData", "TrackStatus", "CarData", "LapSeries"])
        .map((name) => [name, null]),
    );
    expect(
      mapToLiveTimingState({ ...topics, DriverList: null, LapCount: { TotalLaps: 3 } }),
    ).toEqual({
      session: {
        id: "mv:unknown",
        type: "race",
        raceName: "Session",
        circuitId: "unknown",
        totalLaps: 3,
        currentLap: 0,
        flagState: "green",
        status: "inactive",
        weather: { airTempC: 20, trackTempC: 25, humidity: 50, windKph: 0, condition: "dry" },
      },
      drivers: {},
      liveDrivers: [],
      raceControl: [],
      telemetry: {},
    });
  });
});

describe("timing lines", () => {
  it("maps a complete line", () => {
    const line = {
      Position: "2",
      GapToLeader: "+0.725",
      IntervalToPositionAhead: { Value: "+0.725", Catching: false },
      LastLapTime: { Value: "1:21.108", PersonalFastest: false },
      BestLapTime: { Value: "1:20.447", Lap: 44 },
      Sectors: [
        { Value: "25.644", Status: 1 },
        { Value: "28.107", Status: 2 },
        { Value: "27.284", Status: 64 },
      ],
      NumberOfPitStops: 1,
      InPit: false,
      Retired: false,
    };
    const stints = {
      Stints: [
        { Compound: "MEDIUM", TotalLaps: 24 },
        { Compound: "HARD", TotalLaps: 39 },
      ],
    };
    expect(onlyLine(line, stints)).toEqual({
      number: 44,
      position: 2,
      gapToLeader: "+0.725",
      intervalToAhead: "+0.725",
      lastLap: "1:21.108",
      bestLap: "1:20.447",
      sectors: [
        { time: "25.644", status: "green" },
        { time: "28.107", status: "purple" },
        { time: "27.284", status: "yellow" },
      ],
      tire: { compound: "hard", age: 39 },
      pitStops: 1,
      lastStopLap: 24,
      inPit: false,
      retired: false,
    });
  });

  it.each<[string, Record<string, unknown>, boolean]>([
    ["Retired", { Retired: true, Stopped: false }, true],
    // Feeds before `Retired` was used mark a car that is out only as stopped.
    ["Stopped without Retired", { Retired: false, Stopped: true }, true],
    ["Stopped as text", { Stopped: "true" }, true],
    ["neither", { Retired: false, Stopped: false }, false],
  ])("%s: retired %s", (_name, flags, retired) => {
    expect(onlyLine(flags).retired).toBe(retired);
  });

  it.each<[string, string, boolean]>([
    ["Race", "Race", true],
    ["Sprint", "Race", true],
    ["Qualifying", "Qualifying", false],
    ["Sprint Qualifying", "Qualifying", false],
    ["Practice 2", "Practice", false],
  ])("%s (%s): a car only stopped is out: %s", (name, type, out) => {
    const line = { Stopped: true };
    const lines = state({
      SessionInfo: { Name: name, Type: type },
      TimingData: { Lines: { "44": line } },
    }).liveDrivers;
    expect(lines[0]!.retired).toBe(out);
    const retired = state({
      SessionInfo: { Name: name, Type: type },
      TimingData: { Lines: { "44": { Retired: true, Stopped: true } } },
    }).liveDrivers;
    expect(retired[0]!.retired).toBe(true);
  });

  it.each([
    ["no position", {}, { position: 0 }],
    ["empty position", { Position: "" }, { position: 0 }],
    ["position that is no whole number", { Position: "2.5" }, { position: 0 }],
    [
      "no gaps or times",
      {},
      { gapToLeader: "—", intervalToAhead: "—", lastLap: "—", bestLap: "—" },
    ],
    ["a record as the gap", { GapToLeader: { Value: "+1.0" } }, { gapToLeader: "—" }],
    ["an empty gap", { GapToLeader: "" }, { gapToLeader: "—" }],
    ["a lapped gap", { GapToLeader: "1L" }, { gapToLeader: "1L" }],
    ["plain text as interval", { IntervalToPositionAhead: "+0.4" }, { intervalToAhead: "+0.4" }],
    ["an empty interval", { IntervalToPositionAhead: { Value: "" } }, { intervalToAhead: "—" }],
    ["a number where text is read", { LastLapTime: 81.5 }, { lastLap: "—" }],
    [
      "times as records",
      { LastLapTime: { Value: "1:21.0" }, BestLapTime: { Value: "1:20.0" } },
      { lastLap: "1:21.0", bestLap: "1:20.0" },
    ],
  ])("%s", (_name, line, expected) => {
    expect(onlyLine(line)).toMatchObject(expected);
  });

  it.each([
    [true, true],
    ["true", true],
    ["1", true],
    [1, true],
    [false, false],
    ["false", false],
    ["0", false],
    ["yes", false],
    [0, false],
    [undefined, false],
    [null, false],
  ])("the flag %j reads as %s", (value, expected) => {
    expect(onlyLine({ InPit: value, Retired: value })).toMatchObject({
      inPit: expected,
      retired: expected,
    });
  });

  describe("sectors", () => {
    it.each([
      [1, "green"],
      ["2", "purple"],
      [64, "yellow"],
      [0, "unset"],
      [2048, "unset"],
      [undefined, "unset"],
    ])("status %j gives %s", (status, expected) => {
      const line = onlyLine({ Sectors: [{ Value: "30.1", Status: status }] });
      expect(line.sectors[0]).toEqual({ time: "30.1", status: expected });
    });

    it("colours a sector from the fastest flags when its status gives none", () => {
      const line = onlyLine({
        Sectors: [
          { Value: "30.1", Status: 0, OverallFastest: true, PersonalFastest: true },
          { Value: "31.2", Status: 0, OverallFastest: false, PersonalFastest: true },
          { Value: "32.3", Status: 64, OverallFastest: true },
        ],
      });
      expect(line.sectors.map((s) => s.status)).toEqual(["purple", "green", "yellow"]);
    });

    it("gives unset sectors without time for missing and malformed elements", () => {
      const line = onlyLine({ Sectors: [{ Value: "", Status: 1 }, "x"] });
      expect(line.sectors).toEqual([{ status: "green" }, { status: "unset" }, { status: "unset" }]);
      expect(line.sectors[0]).not.toHaveProperty("time");
    });

    it("reads the mini-sectors of a sector, from an array or a patched record", () => {
      const line = onlyLine({
        Sectors: [
          { Value: "", Segments: [2048, 2049, 2051, 2064, 0, 2052].map((Status) => ({ Status })) },
          { Value: "", Segments: { "1": { Status: 2051 }, "0": { Status: 2049 }, x: {} } },
          { Value: "", Segments: [] },
        ],
      });
      expect(line.sectors[0].segments).toEqual([
        "yellow",
        "green",
        "purple",
        "pit",
        "unset",
        "yellow",
      ]);
      expect(line.sectors[1].segments).toEqual(["green", "purple"]);
      expect(line.sectors[2]).not.toHaveProperty("segments");
    });

    it("gives three unset sectors when Sectors is a record", () => {
      const line = onlyLine({ Sectors: { "0": { Value: "30.1", Status: 1 } } });
      expect(line.sectors).toEqual([{ status: "unset" }, { status: "unset" }, { status: "unset" }]);
    });
  });

  describe("tyres and pit stops", () => {
    it.each([
      ["SOFT", "soft"],
      ["medium", "medium"],
      ["Hard", "hard"],
      ["INTERMEDIATE", "inter"],
      ["WET", "wet"],
      // Older seasons' names go to the nearest of today's five.
      ["HYPERSOFT", "soft"],
      ["ULTRASOFT", "soft"],
      ["SuperSoft", "soft"],
      ["SUPERHARD", "hard"],
      ["UNKNOWN", "medium"],
      ["TEST_UNKNOWN", "medium"],
      [undefined, "medium"],
    ])("compound %j gives %s", (compound, expected) => {
      const line = onlyLine({}, { Stints: [{ Compound: compound, TotalLaps: "7" }] });
      expect(line.tire).toEqual({ compound: expected, age: 7 });
    });

    it.each([
      ["no stints", {}],
      ["an empty stint list", { Stints: [] }],
      ["stints as a record", { Stints: { "0": { Compound: "SOFT", TotalLaps: 4 } } }],
      ["a last stint that is no record", { Stints: [{ Compound: "SOFT" }, null] }],
    ])("%s give a new medium and no pit stops", (_name, appData) => {
      expect(onlyLine({}, appData)).toMatchObject({
        tire: { compound: "medium", age: 0 },
        pitStops: 0,
      });
    });

    it("counts pit stops from the stints when the timing line has none", () => {
      const stints = {
        Stints: [{ Compound: "SOFT" }, { Compound: "HARD" }, { Compound: "HARD", TotalLaps: 3 }],
      };
      expect(onlyLine({}, stints)).toMatchObject({
        pitStops: 2,
        tire: { compound: "hard", age: 3 },
      });
      expect(onlyLine({ NumberOfPitStops: "1" }, stints).pitStops).toBe(1);
      expect(onlyLine({ NumberOfPitStops: 0 }, stints).pitStops).toBe(0);
      expect(onlyLine({ NumberOfPitStops: -1 }, stints).pitStops).toBe(2);
    });

    it.each<[string, unknown[], number | undefined]>([
      ["on the first stint: none", [{ TotalLaps: 7 }], undefined],
      ["after one stop", [{ TotalLaps: 12, StartLaps: 0 }, { TotalLaps: 5 }], 12],
      // Used tyres from qualifying: only the laps run on them in this race count.
      [
        "after two stops, on used tyres",
        [{ TotalLaps: 15, StartLaps: 3 }, { TotalLaps: 20, StartLaps: 2 }, { TotalLaps: 4 }],
        30,
      ],
      ["an earlier stint without its lap count: unknown", [{}, { TotalLaps: 5 }], undefined],
    ])("the lap of the last stop %s", (_name, list, lap) => {
      const line = onlyLine({}, { Stints: list });
      if (lap === undefined) expect(line).not.toHaveProperty("lastStopLap");
      else expect(line.lastStopLap).toBe(lap);
    });

    it("takes a stint's age of 0 when TotalLaps is missing", () => {
      expect(onlyLine({}, { Stints: [{ Compound: "SOFT" }] }).tire).toEqual({
        compound: "soft",
        age: 0,
      });
    });
  });

  it.each<[string, Rec, Rec | undefined, Partial<LiveDriver>]>([
    [
      "laps and grid slot as numbers",
      { NumberOfLaps: 12 },
      { GridPos: "3" },
      { lapsCompleted: 12, gridPosition: 3 },
    ],
    ["laps as text", { NumberOfLaps: "7" }, undefined, { lapsCompleted: 7 }],
    ["a negative lap count and grid slot 0", { NumberOfLaps: -1 }, { GridPos: "0" }, {}],
    ["a grid slot that is no number", {}, { GridPos: "P3" }, {}],
  ])("reads %s", (_name, line, appData, expected) => {
    const read = onlyLine(line, appData);
    expect({ lapsCompleted: read.lapsCompleted, gridPosition: read.gridPosition }).toEqual({
      lapsCompleted: undefined,
      gridPosition: undefined,
      ...expected,
    });
  });

  it("sorts by position, cars without one last, equal positions in feed order", () => {
    const lines = {
      "1": { Position: "3" },
      "4": {},
      "11": { Position: "1" },
      "16": { Position: "2" },
      "22": { Position: "2" },
      "44": { Position: "0" },
      Withheld: { Position: "1" },
      "63": "not a record",
    };
    const order = state({ TimingData: { Lines: lines } }).liveDrivers.map((d) => [
      d.number,
      d.position,
    ]);
    expect(order).toEqual([
      [11, 1],
      [16, 2],
      [22, 2],
      [1, 3],
      [4, 0],
      [44, 0],
    ]);
  });

  it("joins stints to timing lines by car number only", () => {
    const s = state({
      TimingData: { Lines: { "1": { Position: "1" }, "4": { Position: "2" } } },
      TimingAppData: {
        Lines: {
          "4": { Stints: [{ Compound: "SOFT", TotalLaps: 5 }] },
          "99": { Stints: [{ Compound: "WET" }] },
        },
      },
    });
    expect(s.liveDrivers.map((d) => [d.number, d.tire.compound])).toEqual([
      [1, "medium"],
      [4, "soft"],
    ]);
  });
});

describe("lap series", () => {
  it("keeps each car's position at the end of every lap, index 0 the grid", () => {
    const lapPositions = state({
      LapSeries: {
        "1": { RacingNumber: "1", LapPosition: ["2", "1", 1] },
        // Patched series arrive keyed by lap; a lap the feed skipped stays unknown.
        "44": { LapPosition: { "0": "1", "2": "2", x: "3" } },
        "16": { LapPosition: ["0", "-1", "P3"] },
        "7": { LapPosition: "not a list" },
        _kf: true,
      },
    }).lapPositions;
    expect(lapPositions).toEqual({ 1: [2, 1, 1], 44: [1, null, 2] });
  });

  it.each<[string, unknown]>([
    ["no lap series", undefined],
    ["an empty one", {}],
    ["one without a single position", { "1": { LapPosition: [] } }],
  ])("leaves the lap positions out with %s", (_name, lapSeries) => {
    expect(state({ LapSeries: lapSeries })).not.toHaveProperty("lapPositions");
  });

  it("ignores laps beyond any race distance", () => {
    const series = { "1": { LapPosition: { "1": "1", "5000": "2" } } };
    expect(state({ LapSeries: series }).lapPositions).toEqual({ 1: [null, 1] });
  });
});

describe("race control", () => {
  function messages(raw: unknown) {
    return state({ RaceControlMessages: { Messages: raw } }).raceControl;
  }

  it("maps a message and leaves out what is absent", () => {
    const [m] = messages([
      {
        Utc: "2025-05-03T16:54:48",
        Lap: 15,
        Category: "SafetyCar",
        Status: "DEPLOYED",
        Message: "SAFETY CAR DEPLOYED",
      },
    ]);
    expect(m).toEqual({
      utc: "2025-05-03T16:54:48",
      lap: 15,
      category: "safety_car",
      text: "SAFETY CAR DEPLOYED",
    });
    const [bare] = messages([{ Message: "PIT EXIT CLOSED" }]);
    expect(bare).toEqual({
      utc: "1970-01-01T00:00:00.000Z",
      category: "other",
      text: "PIT EXIT CLOSED",
    });
    expect(bare).not.toHaveProperty("lap");
    expect(bare).not.toHaveProperty("translatedText");
  });

  it.each([
    [{ Category: "Flag", Flag: "CLEAR" }, "flag"],
    [{ Category: "SafetyCar" }, "safety_car"],
    [{ Category: "Drs" }, "drs"],
    [{ Category: "DRS" }, "drs"],
    [{ Category: "incident" }, "incident"],
    [{ Category: "Penalty" }, "penalty"],
    [{ Category: "Weather" }, "weather"],
    [{ Category: "Other", Flag: "CLEAR" }, "other"],
    [{ Category: "Other", Flag: "BLUE" }, "flag"],
    [{ Category: "CarEvent" }, "other"],
    // The text decides where the category says nothing.
    [{ Category: "CarEvent", Message: "CAR 44 (HAM) STOPPED AT TURN 5" }, "incident"],
    [{ Category: "Other", Message: "FIA STEWARDS: 5 SECOND TIME PENALTY FOR CAR 1" }, "penalty"],
    [{ Flag: "DOUBLE YELLOW" }, "flag"],
    [{ Flag: "" }, "other"],
    [{}, "other"],
  ])("%j is in category %s", (fields, expected) => {
    expect(messages([{ Message: "M", ...fields }])[0]?.category).toBe(expected);
  });

  it("takes a record's messages in index order and drops empty or malformed ones", () => {
    const list = messages({
      "10": { Message: "TEN", Lap: "4" },
      "2": { Message: "TWO" },
      "3": { Message: "" },
      "4": "not a record",
      "5": { Lap: 2 },
      "0": { Message: "ZERO" },
    });
    expect(list.map((m) => m.text)).toEqual(["ZERO", "TWO", "TEN"]);
    expect(list[2]?.lap).toBe(4);
  });

  it("keeps an array's order and yields nothing for other shapes", () => {
    expect(messages([{ Message: "B" }, { Message: "A" }]).map((m) => m.text)).toEqual(["B", "A"]);
    expect(messages("x")).toEqual([]);
    expect(messages(undefined)).toEqual([]);
  });
});

describe("car telemetry", () => {
  function telemetry(carData: unknown) {
    return state({ CarData: carData }).telemetry;
  }
  function channels(ch: Rec) {
    return telemetry({ Entries: [{ Utc: "x", Cars: { "16": { Channels: ch } } }] })[16];
  }

  it("reads the six channels of the newest entry only", () => {
    const entries = [
      { Cars: { "1": { Channels: { "0": 5000, "2": 100, "3": 2, "4": 10, "5": 0, "45": 0 } } } },
      { Cars: { "1": { Channels: { "0": 11234, "2": 312, "3": 8, "4": 99, "5": 0, "45": 12 } } } },
    ];
    expect(telemetry({ Entries: entries })).toEqual({
      1: { rpm: 11234, speedKph: 312, gear: 8, throttlePct: 99, brakePct: 0, drs: true },
    });
  });

  it.each([
    ["DRS 8 is open", { "45": 8 }, { drs: true }],
    ["DRS 7 is closed", { "45": 7 }, { drs: false }],
    ["DRS 14 is open", { "45": "14" }, { drs: true }],
    ["gear 9 is clamped to 8", { "3": 9 }, { gear: 8 }],
    ["gear -1 is clamped to 0", { "3": -1 }, { gear: 0 }],
    ["throttle 104 is clamped to 100", { "4": 104 }, { throttlePct: 100 }],
    ["brake -3 is clamped to 0", { "5": -3 }, { brakePct: 0 }],
    [
      "halves round up",
      { "0": "11000.5", "2": 2.5, "4": 49.5 },
      { rpm: 11001, speedKph: 3, throttlePct: 50 },
    ],
    ["negative values stop at 0", { "0": -12, "2": -0.4 }, { rpm: 0, speedKph: 0 }],
    [
      "text that is no number counts as 0",
      { "4": "full", "0": "fast" },
      { throttlePct: 0, rpm: 0 },
    ],
  ])("%s", (_name, ch, expected) => {
    expect(channels(ch)).toMatchObject(expected);
  });

  it("counts missing channels as 0", () => {
    expect(channels({})).toEqual({
      rpm: 0,
      speedKph: 0,
      gear: 0,
      throttlePct: 0,
      brakePct: 0,
      drs: false,
    });
    const noChannels = telemetry({ Entries: [{ Cars: { "16": {} } }] });
    expect(noChannels[16]).toEqual({
      rpm: 0,
      speedKph: 0,
      gear: 0,
      throttlePct: 0,
      brakePct: 0,
      drs: false,
    });
  });

  it.each([
    ["no topic", undefined],
    ["no entries", { Entries: [] }],
    ["entries as a record", { Entries: { "0": { Cars: { "1": { Channels: {} } } } } }],
    ["a newest entry that is no record", { Entries: [{ Cars: { "1": { Channels: {} } } }, 7] }],
    ["cars keyed by other things", { Entries: [{ Cars: { VER: { Channels: {} }, "1": 5 } }] }],
  ])("%s gives no telemetry", (_name, carData) => {
    expect(telemetry(carData)).toEqual({});
  });
});

describe("mapClock", () => {
  const times = {
    trackTime: 1716121000000,
    systemTime: 1716121005000,
    liveTimingStartTime: 1716116000000,
  };

  it.each([
    [{ ...times, paused: false }, false],
    [{ ...times, paused: true }, true],
    [{ ...times, paused: 1 }, true],
    [{ ...times, paused: 0 }, false],
    [{ ...times, paused: "yes" }, true],
    [{ ...times, paused: "" }, false],
    [{ ...times, paused: {} }, true],
    [{ ...times }, false],
  ])("reads %j with paused %s", (value, paused) => {
    expect(mapClock(value)).toEqual({ ...times, paused });
  });

  it("reads times sent as text", () => {
    expect(
      mapClock({
        trackTime: "1716121000000",
        systemTime: " 1716121005000 ",
        liveTimingStartTime: "0",
        paused: false,
      }),
    ).toEqual({
      trackTime: 1716121000000,
      systemTime: 1716121005000,
      liveTimingStartTime: 0,
      paused: false,
    });
  });

  it.each([
    ["absent", undefined],
    ["null", null],
    ["not a record", 42],
    ["systemTime missing", { trackTime: 1, liveTimingStartTime: 1 }],
    ["a null time", { ...times, trackTime: null }],
    ["a time that is no number", { ...times, liveTimingStartTime: "later" }],
    ["a blank time", { ...times, systemTime: "" }],
    ["a boolean time", { ...times, systemTime: true }],
  ])("gives no clock when %s", (_name, value) => {
    expect(mapClock(value)).toBeNull();
  });
});

describe("limits on what a snapshot may bring", () => {
  const cars = (n: number, line: (i: number) => Rec) =>
    Object.fromEntries(Array.from({ length: n }, (_, i) => [String(i + 1), line(i)]));
  const messages = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ Message: `MESSAGE ${i + 1}`, Category: "Other" }));

  it.each([
    ["99 cars in every topic", 99, ""],
    [
      "100 cars in every topic",
      100,
      "1 drivers beyond 99, 1 stint lines beyond 99, 1 timing lines beyond 99, 1 cars with car data beyond 99",
    ],
  ])("keeps %s, the lowest numbers first", (_case, n, cut) => {
    const s = state({
      DriverList: cars(n, () => ({ Tla: "CAR" })),
      TimingData: { Lines: cars(n, (i) => ({ Position: String(n - i) })) },
      TimingAppData: { Lines: cars(n, () => ({ Stints: [{ Compound: "SOFT" }] })) },
      CarData: { Entries: [{ Cars: cars(n, () => ({ Channels: { 2: 300 } })) }] },
    });
    expect(Object.keys(s.drivers)).toHaveLength(99);
    expect(s.drivers[99]).toBeDefined();
    expect(s.drivers[100]).toBeUndefined();
    expect(s.liveDrivers).toHaveLength(99);
    expect(s.liveDrivers.every((d) => d.tire.compound === "soft")).toBe(true);
    expect(Object.keys(s.telemetry)).toHaveLength(99);
    expect(lastSnapshotCuts()).toBe(cut);
  });

  it.each([
    ["1000 messages", messages(1000), 1, ""],
    ["1001 messages, the oldest dropped", messages(1001), 2, "1 race-control messages beyond 1000"],
    [
      "1000 real messages behind empty and broken ones",
      [{ Message: "" }, 7, ...messages(1000)],
      1,
      "",
    ],
    [
      "a record keyed by index",
      Object.fromEntries(messages(1002).map((m, i) => [String(i), m])),
      3,
      "2 race-control messages beyond 1000",
    ],
  ])("keeps the newest of %s", (_case, list, first, cut) => {
    const rc = state({ RaceControlMessages: { Messages: list } }).raceControl;
    expect(rc).toHaveLength(1000);
    expect(rc[0]?.text).toBe(`MESSAGE ${first}`);
    expect(rc.at(-1)?.text).toBe(`MESSAGE ${first + 999}`);
    expect(lastSnapshotCuts()).toBe(cut);
  });

  it("cuts every text to 200 characters, never inside a character", () => {
    const long = "A".repeat(5_000);
    const s = state({
      DriverList: { "1": { FullName: long, TeamName: `${"B".repeat(199)}😀tail`, Tla: "VER" } },
      TimingData: { Lines: { "1": { LastLapTime: { Value: long }, GapToLeader: long } } },
      RaceControlMessages: { Messages: [{ Message: long }] },
    });
    expect(s.drivers[1]?.fullName).toBe("A".repeat(200));
    // The emoji would straddle the limit: the text ends before it.
    expect(s.drivers[1]?.team).toBe("B".repeat(199));
    expect(s.drivers[1]?.code).toBe("VER");
    expect(s.liveDrivers[0]?.lastLap).toHaveLength(200);
    expect(s.liveDrivers[0]?.gapToLeader).toHaveLength(200);
    expect(s.raceControl[0]?.text).toHaveLength(200);
    expect(lastSnapshotCuts()).toBe("5 texts longer than 200 characters");
    // A normal snapshot afterwards reports nothing left over from this one.
    state({ DriverList: { "1": { Tla: "VER" } } });
    expect(lastSnapshotCuts()).toBe("");
  });
});

describe("practice and qualifying", () => {
  const part = (timing: Rec) => session({ TimingData: timing }).part;

  it.each([
    [
      { SessionPart: 2, NoEntries: [20, 15, 10] },
      { number: 2, entries: [20, 15, 10] },
    ],
    [
      { SessionPart: "1", NoEntries: { "0": 20, "1": 15, "2": 10 } },
      { number: 1, entries: [20, 15, 10] },
    ],
    [{ SessionPart: 3 }, { number: 3, entries: [] }],
    [{ SessionPart: 0, NoEntries: [0, 0, 0] }, undefined],
    [{ SessionPart: "x" }, undefined],
    [{}, undefined],
  ])("TimingData %j gives the part %j", (timing, expected) => {
    expect(part(timing)).toEqual(expected);
  });

  it.each([
    // qualifying: the current part's entry of the per-part statistics
    [2, { Stats: [{ TimeDiffToFastest: "+0.5" }, { TimeDiffToFastest: "+0.123" }] }, "+0.123"],
    [2, { Stats: { "1": { TimeDiffToFastest: "+0.2" } } }, "+0.2"],
    [3, { Stats: [{ TimeDiffToFastest: "+0.5" }, {}, { TimeDiffToFastest: "" }] }, undefined],
    // practice: the line's own figure
    [undefined, { TimeDiffToFastest: "+1.456" }, "+1.456"],
    [undefined, { TimeDiffToFastest: { Value: "+0.9" } }, "+0.9"],
    [undefined, {}, undefined],
  ])("in part %s, %j gives the gap to the fastest %s", (partNumber, line, expected) => {
    const timing: Rec = { Lines: { "44": line } };
    if (partNumber !== undefined) timing.SessionPart = partNumber;
    const [driver] = state({ TimingData: timing }).liveDrivers;
    expect(driver!.gapToFastest).toBe(expected);
  });

  it.each([
    [true, true],
    ["true", true],
    [false, undefined],
    [undefined, undefined],
  ])("KnockedOut %j marks the car out: %s", (raw, expected) => {
    expect(onlyLine({ KnockedOut: raw }).knockedOut).toBe(expected);
  });

  it.each([
    // a part's flag between parts: the session goes on
    ["Finished", { SessionPart: 1, NoEntries: [20, 15, 10] }, "live"],
    ["Finished", { SessionPart: 2, NoEntries: [20, 15, 10] }, "live"],
    // the last part's flag, or the session closed: over
    ["Finished", { SessionPart: 3, NoEntries: [20, 15, 10] }, "finished"],
    ["Finalised", { SessionPart: 2, NoEntries: [20, 15, 10] }, "finished"],
    ["Ends", { SessionPart: 1, NoEntries: [20, 15, 10] }, "finished"],
    // with no parts known, a flag is the end
    ["Finished", { SessionPart: 1 }, "finished"],
    ["Finished", {}, "finished"],
    ["Started", { SessionPart: 2, NoEntries: [20, 15, 10] }, "live"],
  ])("status %s in %j reads %s", (status, timing, expected) => {
    expect(session({ SessionStatus: { Status: status }, TimingData: timing }).status).toBe(
      expected,
    );
  });

  it.each([
    [
      { Utc: "2024-05-18T14:00:00.998Z", Remaining: "00:17:59", Extrapolating: true },
      { remainingMs: 1_079_000, atMs: Date.UTC(2024, 4, 18, 14, 0, 0, 998), running: true },
    ],
    [
      { Utc: "2024-05-18T13:58:58.8967776Z", Remaining: "00:18:00", Extrapolating: false },
      { remainingMs: 1_080_000, atMs: Date.UTC(2024, 4, 18, 13, 58, 58, 896), running: false },
    ],
    // a patch without the flag leaves it standing; hours count
    [
      { Utc: "2024-05-18T14:23:01.013Z", Remaining: "01:00:00" },
      { remainingMs: 3_600_000, atMs: Date.UTC(2024, 4, 18, 14, 23, 1, 13), running: false },
    ],
    [{ Utc: "2024-05-18T14:23:01Z", Remaining: "soon" }, undefined],
    [{ Remaining: "00:10:00" }, undefined],
    [{ Utc: "yesterday", Remaining: "00:10:00" }, undefined],
    [null, undefined],
  ])("the extrapolated clock %j reads as %j", (raw, expected) => {
    expect(mapSessionClock(raw)).toEqual(expected);
    const shown = session({ ExtrapolatedClock: raw }).clock;
    expect(shown).toEqual(expected);
  });
});
