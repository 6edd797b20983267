import { describe, expect, it } from "vitest";
import {
  HAVE_FIXTURES,
  fixturePath,
  fixtureSuiteName,
  mergeArchiveFolder,
  readSubscribeState,
} from "../../test/liveTiming";
import { classifyRaceControl, isRoutineFlag } from "./raceControlCategory";
import type { RaceControlCategory } from "./snapshot";

// Messages as the recordings in the shared fixtures carry them: the feed's category,
// its flag, and the text, with the category a fan would give them.
const REAL_MESSAGES: ReadonlyArray<
  readonly [string | undefined, string | undefined, string, RaceControlCategory]
> = [
  // Penalties and investigations come as "Other".
  [
    "Other",
    undefined,
    "FIA STEWARDS: 10 SECOND TIME PENALTY FOR CAR 1 (VER) - UNSAFE RELEASE",
    "penalty",
  ],
  [
    "Other",
    undefined,
    "FIA STEWARDS: 10 SECOND STOP/GO PENALTY FOR CAR 23 (ALB) - UNSAFE CONDITION",
    "penalty",
  ],
  [
    "Other",
    undefined,
    "FIA STEWARDS: PENALTY SERVED - 10 SECOND TIME PENALTY FOR CAR 31 (OCO) - CAUSING A COLLISION",
    "penalty",
  ],
  ["Other", undefined, "INCIDENT INVOLVING CAR 16 (LEC) NOTED - UNSAFE CONDITION", "incident"],
  [
    "Other",
    undefined,
    "FIA STEWARDS: PIT LANE INCIDENT INVOLVING CARS 1 (VER) AND 12 (ANT) UNDER INVESTIGATION - UNSAFE RELEASE",
    "incident",
  ],
  [
    "Other",
    undefined,
    "FIA STEWARDS: TURN 12 INCIDENT INVOLVING CARS 30 (LAW) AND 14 (ALO) WILL BE INVESTIGATED AFTER THE SPRINT - CAUSING A COLLISION",
    "incident",
  ],
  [
    "Other",
    undefined,
    "FIA STEWARDS: LAP 1 TURN 1 INCIDENT INVOLVING CARS 12 (ANT) AND 81 (PIA) REVIEWED NO FURTHER INVESTIGATION",
    "incident",
  ],
  [
    "Other",
    undefined,
    "FIA STEWARDS: PIT EXIT INCIDENT INVOLVING CAR 14 (ALO) NO FURTHER ACTION - PIT LANE INFRINGEMENT",
    "incident",
  ],
  // About an infringement, not about the safety car.
  [
    "Other",
    undefined,
    "CORRECTION: INCIDENT INVOLVING CAR 23 (ALB) NOTED -SAFETY CAR PROCEDURE INFRINGEMENT",
    "incident",
  ],
  // The safety car announced as "Other", and as its own category.
  ["Other", undefined, "FORMATION LAP WILL BE STARTED BEHIND THE SAFETY CAR", "safety_car"],
  ["SafetyCar", undefined, "SAFETY CAR DEPLOYED", "safety_car"],
  ["SafetyCar", undefined, "SAFETY CAR IN THIS LAP", "safety_car"],
  // Flags keep their own category.
  ["Flag", "RED", "RED FLAG", "flag"],
  ["Flag", "CLEAR", "TRACK CLEAR", "flag"],
  ["Flag", "CHEQUERED", "CHEQUERED FLAG", "flag"],
  ["Flag", "DOUBLE YELLOW", "DOUBLE YELLOW IN TRACK SECTOR 11", "flag"],
  ["Flag", "BLACK AND WHITE", "BLACK AND WHITE FLAG FOR CAR 1 (VER) - TRACK LIMITS", "flag"],
  // DRS and weather notes sent as "Other".
  ["Other", undefined, "DRS DISABLED IN ZONE 1", "drs"],
  ["Other", undefined, "OVERTAKE ENABLED", "drs"],
  ["Drs", undefined, "DRS ENABLED", "drs"],
  ["Other", undefined, "RISK OF RAIN FOR F1 SPRINT IS 70%", "weather"],
  ["Other", undefined, "WET TRACK", "weather"],
  // Car events: a spin is routine; what is not comes with its own words.
  ["CarEvent", undefined, "CAR 16 (LEC) SPUN AND CONTINUED AT TURN 9", "other"],
  ["CarEvent", undefined, "CAR 24 (ZHO) OFF TRACK AND CONTINUED AT TURN 6", "other"],
  // Routine notes stay "other", even when they name a lap time and a turn.
  [
    "Other",
    undefined,
    "CAR 7 (DOO) TIME 2:13.457 DELETED - TRACK LIMITS AT TURN 11 LAP 3 12:35:26",
    "other",
  ],
  ["Other", undefined, "CAR 4 (NOR) TIME 1:57.940 WILL BE REINSTATED", "other"],
  ["Other", undefined, "TRACK SURFACE SLIPPERY IN TRACK SECTOR 12", "other"],
  ["Other", undefined, "PIT EXIT CLOSED", "other"],
  ["Other", undefined, "STANDING START", "other"],
  ["Other", undefined, "FIRST CAR TO TAKE THE FLAG - CAR 23 (ALB)", "other"],
  ["Other", undefined, "F1 - POST-SPRINT PARC FERME - WORK MAY COMMENCE AT 13:32", "other"],
];

// Stopped cars, virtual safety cars and red flags announced in words are not in the
// recordings we hold; these are the feed's usual texts for them.
const USUAL_TEXTS: ReadonlyArray<readonly [string | undefined, string, RaceControlCategory]> = [
  ["CarEvent", "CAR 55 (SAI) STOPPED AT TURN 17", "incident"],
  ["Other", "VIRTUAL SAFETY CAR DEPLOYED", "safety_car"],
  ["Other", "VIRTUAL SAFETY CAR ENDING", "safety_car"],
  ["Other", "VSC ENDING", "safety_car"],
  ["Other", "RACE SUSPENDED", "flag"],
  ["Other", "FIA STEWARDS: CAR 10 (GAS) DISQUALIFIED - TECHNICAL INFRINGEMENT", "penalty"],
  ["Other", "FIA STEWARDS: NO PENALTY FOR CAR 4 (NOR) - CAUSING A COLLISION", "incident"],
  [undefined, "CAR 44 (HAM) STOPPED", "incident"],
];

describe("classifyRaceControl", () => {
  it.each(REAL_MESSAGES)("%s / %s: %s", (category, flag, text, expected) => {
    expect(classifyRaceControl(category, flag, text)).toBe(expected);
  });

  it.each(USUAL_TEXTS)("%s: %s", (category, text, expected) => {
    expect(classifyRaceControl(category, undefined, text)).toBe(expected);
  });

  it.each<[string | undefined, string | undefined, RaceControlCategory]>([
    // The feed's own word wins when it is one that means something.
    ["SafetyCar", undefined, "safety_car"],
    ["penalty", undefined, "penalty"],
    // A text that names nothing: a flag other than CLEAR makes it a flag message.
    ["Other", "BLUE", "flag"],
    ["Other", "CLEAR", "other"],
    [undefined, undefined, "other"],
  ])("without telling words, %s with flag %s is %s", (category, flag, expected) => {
    expect(classifyRaceControl(category, flag, "MESSAGE")).toBe(expected);
  });
});

describe("isRoutineFlag", () => {
  it.each<[string, boolean]>([
    ["WAVED BLUE FLAG FOR CAR 2 (SAR) TIMED AT 15:41:38", true],
    ["YELLOW IN TRACK SECTOR 14", true],
    ["DOUBLE YELLOW IN TRACK SECTOR 11", true],
    ["CLEAR IN TRACK SECTOR 11", true],
    ["TRACK CLEAR", false],
    ["RED FLAG", false],
    ["CHEQUERED FLAG", false],
    ["YELLOW IN PIT LANE", false],
    ["BLACK AND WHITE FLAG FOR CAR 1 (VER) - TRACK LIMITS", false],
  ])("%s: %s", (text, routine) => {
    expect(isRoutineFlag(text)).toBe(routine);
  });
});

type Rec = Record<string, unknown>;
const isRecord = (x: unknown): x is Rec => typeof x === "object" && x !== null && !Array.isArray(x);

function messagesOf(topics: Rec): Rec[] {
  const raw = isRecord(topics.RaceControlMessages) ? topics.RaceControlMessages.Messages : [];
  const list: unknown[] = Array.isArray(raw) ? raw : Object.values(isRecord(raw) ? raw : {});
  return list.filter(isRecord);
}

// Every message of every recording: the feed's category "Other" or "CarEvent" is never
// left to stand for a stopped car, an investigation or a penalty.
describe.skipIf(!HAVE_FIXTURES)(fixtureSuiteName("race control in every recording"), () => {
  const recordings: Array<[string, () => Rec]> = [
    ["2025 Miami sprint", () => mergeArchiveFolder(fixturePath("livetiming", "2025-miami-sprint"))],
    [
      "2024 Chinese sprint qualifying",
      () => mergeArchiveFolder(fixturePath("livetiming", "2024-china-sprint-qualifying")),
    ],
    [
      "2024 Spanish qualifying",
      () => mergeArchiveFolder(fixturePath("livetiming", "2024-spain-qualifying")),
    ],
    [
      "2026 Chinese race",
      () => mergeArchiveFolder(fixturePath("livetiming", "2026-china-race-no-timingdata")),
    ],
    [
      "2024 Emilia-Romagna race",
      () =>
        readSubscribeState(fixturePath("livetiming", "2024-imola-race-state", "subscribe_w_z.txt")),
    ],
  ];

  // Merging a whole recording takes seconds on a busy machine.
  it.each(recordings)("%s", { timeout: 60_000 }, (_name, load) => {
    const messages = messagesOf(load());
    expect(messages.length).toBeGreaterThan(0);
    for (const m of messages) {
      const text = typeof m.Message === "string" ? m.Message : "";
      const category = classifyRaceControl(
        typeof m.Category === "string" ? m.Category : undefined,
        typeof m.Flag === "string" ? m.Flag : undefined,
        text,
      );
      if (/\bPENALTY\b/.test(text) && !/\bNO PENALTY\b/.test(text)) {
        expect(category, text).toBe("penalty");
      } else if (/\bINCIDENT\b|\bINVESTIGAT/.test(text)) {
        expect(category, text).toBe("incident");
      }
      if (m.Flag === "BLUE") expect(isRoutineFlag(text), text).toBe(true);
    }
  });
});
