import { describe, expect, it } from "vitest";
import { mapToLiveTimingState, type LiveTimingState } from "../lib/mv/snapshot";
import { driverInfo, liveDriver, liveState } from "../test/liveState";
import {
  HAVE_FIXTURES,
  fixturePath,
  fixtureSuiteName,
  mergeArchiveFolder,
  readSubscribeState,
  snapshotTopics,
} from "../test/liveTiming";
import { buildSessionContext, type RadioTranscript } from "./sessionContext";

// Built from local time, so the radio clock reads 16:30 and 16:35 in any time zone.
const NOW = new Date(2025, 4, 3, 16, 40, 0).getTime();
const RADIO: RadioTranscript[] = [
  { capturedStartedAtMs: NOW - 600_000, text: "Box, box.", driverNumber: 81 },
  { capturedStartedAtMs: NOW - 300_000, text: "Tyres are gone.", driverNumber: null },
  { capturedStartedAtMs: NOW - 200_000, text: "Push now.", driverNumber: 99 },
];

function normalise(topics: Record<string, unknown>): LiveTimingState {
  const state = mapToLiveTimingState(snapshotTopics(topics));
  if (state === null) throw new Error("the recording normalised to nothing");
  return state;
}

describe.skipIf(!HAVE_FIXTURES)(fixtureSuiteName("context from real recordings"), () => {
  // 2025 Miami sprint at 1:33:00, on lap 12 of 18 after the switch to intermediates.
  const miami = () =>
    normalise(mergeArchiveFolder(fixturePath("livetiming", "2025-miami-sprint"), 5_580_000));

  it("live: every car line, the last five messages and all radio", () => {
    expect(buildSessionContext(miami(), "live", null, 5, 12, RADIO, NOW)).toBe(
      [
        "Session: Miami Grand Prix — Sprint",
        "Lap: 12 / 18",
        "Flag: GREEN · Status: live",
        "Weather: dry, air 20°C, track 25°C, wind 0 kph",
        "",
        "Positions:",
        "  P 1 PIA McLaren — gap LAP 12, tire I2L, stops 1, last 1:41.990",
        "  P 2 NOR McLaren — gap +1.166, tire I2L, stops 1, last 1:41.573",
        "  P 3 VER Red Bull Racing — gap +4.924, tire I2L, stops 1, last 1:42.155",
        "  P 4 ANT Mercedes — gap +4.671, tire I2L, stops 1, last 1:42.681",
        "  P 5 RUS Mercedes — gap +2.556, tire I2L, stops 1, last 1:42.908",
        "  P 6 ALB Williams — gap +5.427, tire I2L, stops 1, last 1:43.090",
        "  P 7 ALO Aston Martin — gap +1.491, tire I2L, stops 1, last 1:43.792",
        "  P 8 LAW Racing Bulls — gap +3.515, tire I2L, stops 1, last 1:43.969",
        "  P 9 HAD Racing Bulls — gap +3.009, tire I2L, stops 1, last 1:44.512",
        "  P10 BEA Haas F1 Team — gap +3.781, tire I2L, stops 1, last 1:43.396",
        "  P11 OCO Haas F1 Team — gap +0.698, tire I2L, stops 1, last 1:45.384",
        "  P12 GAS Alpine — gap +1.204, tire I2L, stops 1, last 1:44.597",
        "",
        "Recent race control (last 5):",
        "  · [L6] [incident] INCIDENT INVOLVING CAR 1 (VER) NOTED - FALSE START - OUT OF POSITION",
        "  · [L7] [incident] FIA STEWARDS: INCIDENT INVOLVING CAR 1 (VER) REVIEWED NO FURTHER INVESTIGATION - FALSE START - OUT OF POSITION",
        "  · [L8] [other] CAR 7 (DOO) TIME 2:13.457 DELETED - TRACK LIMITS AT TURN 11 LAP 3 12:35:26",
        "  · [L8] [other] CAR 55 (SAI) TIME 1:43.395 DELETED - TRACK LIMITS AT TURN 17 LAP 7 12:42:55",
        "  · [L11] [drs] DRS ENABLED",
        "",
        "Recent radio (last 3):",
        '  · [16:30] PIA: "Box, box."',
        '  · [16:35] audio: "Tyres are gone."',
        '  · [16:36] #99: "Push now."',
      ].join("\n"),
    );
  });

  it("three laps behind: positions hidden, race control and radio cut at the viewer", () => {
    expect(buildSessionContext(miami(), "delayed", 9, 5, 12, RADIO, NOW)).toBe(
      [
        "Session: Miami Grand Prix — Sprint",
        "Viewer playback lap: 9 / 18 (delayed mode)",
        "Snapshot lap: REDACTED — viewer is behind. Do not reference any event past lap 9.",
        "Flag: GREEN · Status: live",
        "Weather: dry, air 20°C, track 25°C, wind 0 kph",
        "",
        "Positions (REDACTED in delayed mode):",
        "  (positions hidden — viewer has not caught up to this lap)",
        "",
        "Recent race control (last 5):",
        "  · [L6] [incident] FIA STEWARDS: LAP 1 TURN 1 INCIDENT INVOLVING CARS 12 (ANT) AND 81 (PIA) REVIEWED NO FURTHER INVESTIGATION",
        "  · [L6] [incident] INCIDENT INVOLVING CAR 1 (VER) NOTED - FALSE START - OUT OF POSITION",
        "  · [L7] [incident] FIA STEWARDS: INCIDENT INVOLVING CAR 1 (VER) REVIEWED NO FURTHER INVESTIGATION - FALSE START - OUT OF POSITION",
        "  · [L8] [other] CAR 7 (DOO) TIME 2:13.457 DELETED - TRACK LIMITS AT TURN 11 LAP 3 12:35:26",
        "  · [L8] [other] CAR 55 (SAI) TIME 1:43.395 DELETED - TRACK LIMITS AT TURN 17 LAP 7 12:42:55",
        "",
        "Recent radio (last 2):",
        '  · [16:30] PIA: "Box, box."',
        '  · [16:35] audio: "Tyres are gone."',
      ].join("\n"),
    );
  });

  it("the telemetry of the first three cars that have a sample", () => {
    const imola = normalise(
      readSubscribeState(fixturePath("livetiming", "2024-imola-race-state", "subscribe_w_z.txt")),
    );
    const text = buildSessionContext(imola, "live", null);
    expect(text.split("\n").slice(-4)).toEqual([
      "Telemetry (leaders):",
      "  VER: 93 kph, gear 3, throttle 7%, brake 0%, no OT",
      "  NOR: 109 kph, gear 2, throttle 31%, brake 0%, no OT",
      "  LEC: 100 kph, gear 3, throttle 0%, brake 0%, no OT",
    ]);
    expect(text).toContain("Session: Emilia Romagna Grand Prix — Race\nLap: 63 / 63\n");
  });
});

describe("buildSessionContext", () => {
  const cars = [
    liveDriver(4, 1, { gapToLeader: "LAP 30", intervalToAhead: "—", lastLap: "1:21.500" }),
    liveDriver(44, 2, { intervalToAhead: "+1.2", tire: { compound: "soft", age: 7 }, pitStops: 2 }),
    liveDriver(7, 3, { intervalToAhead: "+0.4", inPit: true }),
    liveDriver(16, 4, { intervalToAhead: "—", retired: true, inPit: true }),
  ];
  const roster = [
    driverInfo(4, { code: "NOR", team: "McLaren" }),
    driverInfo(44, { code: "HAM", team: "Ferrari" }),
    driverInfo(16, { code: "LEC" }),
  ];
  const state = (session = {}, extra: Partial<LiveTimingState> = {}): LiveTimingState => ({
    ...liveState(cars, { raceName: "Test GP", totalLaps: 57, ...session }, roster),
    ...extra,
  });
  const lines = (
    s: LiveTimingState,
    mode: "live" | "delayed" = "live",
    lap: number | null = null,
  ) => buildSessionContext(s, mode, lap, 5, 12, [], NOW).split("\n");

  it("marks pit and retirement, names unknown cars by number and leaves a missing team empty", () => {
    expect(lines(state()).slice(5, 10)).toEqual([
      "Positions:",
      "  P 1 NOR McLaren — gap LAP 30, tire M0L, stops 0, last 1:21.500",
      "  P 2 HAM Ferrari — gap +1.2, tire S7L, stops 2, last —",
      "  P 3 #7  PIT — gap +0.4, tire M0L, stops 0, last —",
      "  P 4 LEC  RET — gap —, tire M0L, stops 0, last —",
    ]);
  });

  it.each<[string, object, "live" | "delayed", number | null, string]>([
    ["with the total", {}, "live", null, "Lap: 30 / 57"],
    ["without a total", { totalLaps: undefined }, "live", null, "Lap: 30"],
    ["with a total of 0", { totalLaps: 0 }, "live", null, "Lap: 30"],
    ["delayed at the current lap", {}, "delayed", 30, "Lap: 30 / 57"],
    ["delayed without a viewer lap", {}, "delayed", null, "Lap: 30 / 57"],
    ["live with an older viewer lap", {}, "live", 12, "Lap: 30 / 57"],
    [
      "behind without a total",
      { totalLaps: 0 },
      "delayed",
      27,
      "Viewer playback lap: 27 / ? (delayed mode)",
    ],
  ])("lap line %s", (_name, session, mode, lap, expected) => {
    expect(lines(state(session), mode, lap)[1]).toBe(expected);
  });

  it.each([
    ["safety_car", "SAFETY CAR"],
    ["virtual_safety_car", "VIRTUAL SAFETY CAR"],
    ["chequered", "CHEQUERED"],
  ] as const)("flag %s reads %s", (flagState, word) => {
    expect(lines(state({ flagState, status: "finished" }))[2]).toBe(
      `Flag: ${word} · Status: finished`,
    );
  });

  it("says when there is no race control, and keeps messages without a lap when behind", () => {
    expect(lines(state())).toContain("Recent race control: (none)");
    const raceControl = [
      { utc: "a", category: "flag" as const, text: "GREEN LIGHT" },
      { utc: "b", lap: 27, category: "drs" as const, text: "DRS ENABLED" },
      { utc: "c", lap: 28, category: "safety_car" as const, text: "SAFETY CAR DEPLOYED" },
    ];
    expect(lines(state({}, { raceControl }), "delayed", 27).slice(-3)).toEqual([
      "Recent race control (last 2):",
      "  · [—] [flag] GREEN LIGHT",
      "  · [L27] [drs] DRS ENABLED",
    ]);
  });

  it("cuts radio at 90 s per lap behind, and leaves the section out when nothing is left", () => {
    const radio = [
      { capturedStartedAtMs: NOW - 270_000, text: "kept", driverNumber: 4 },
      { capturedStartedAtMs: NOW - 269_999, text: "too new" },
    ];
    const behind = buildSessionContext(state(), "delayed", 27, 5, 12, radio, NOW);
    expect(behind).toContain('Recent radio (last 1):\n  · [16:35] NOR: "kept"');
    expect(behind).not.toContain("too new");
    const noneLeft = buildSessionContext(state(), "delayed", 27, 5, 12, radio.slice(1), NOW);
    expect(noneLeft).not.toContain("Recent radio");
    expect(buildSessionContext(state(), "live", null, 5, 12, radio, NOW)).toContain("(last 2)");
  });

  it("rounds telemetry, shows overtake mode, and hides it from a viewer behind", () => {
    const telemetry = {
      44: { rpm: 11000, speedKph: 301, gear: 8, throttlePct: 99.6, brakePct: 0.4, drs: true },
      16: { rpm: 0, speedKph: 0, gear: 0, throttlePct: 0, brakePct: 0, drs: false },
    };
    expect(lines(state({}, { telemetry })).slice(-3)).toEqual([
      "Telemetry (leaders):",
      "  HAM: 301 kph, gear 8, throttle 100%, brake 0%, OVERTAKE on",
      "  LEC: 0 kph, gear 0, throttle 0%, brake 0%, no OT",
    ]);
    expect(lines(state({}, { telemetry }), "delayed", 27).join("\n")).not.toContain("Telemetry");
  });

  it("keeps only the first cars and the last messages within the limits", () => {
    const raceControl = Array.from({ length: 7 }, (_, i) => ({
      utc: String(i),
      lap: i,
      category: "other" as const,
      text: `M${i}`,
    }));
    const text = buildSessionContext(state({}, { raceControl }), "live", null, 2, 3, [], NOW);
    expect(text).toContain("  · [L5] [other] M5\n  · [L6] [other] M6");
    expect(text).not.toContain("M4");
    expect(text).toContain("P 3 #7");
    expect(text).not.toContain("P 4");
  });
});
