import { describe, expect, it } from "vitest";
import type { RaceControlCategory, RaceControlMessage } from "../../lib/mv/snapshot";
import { eventCount, selectKeyMoments } from "./keyMoments";

const msg = (text: string, category: RaceControlCategory, lap?: number): RaceControlMessage => ({
  utc: "2026-05-03T20:00:00Z",
  category,
  text,
  ...(lap === undefined ? {} : { lap }),
});

const FEED: RaceControlMessage[] = [
  msg("DRS ENABLED", "drs", 3),
  msg("TRACK SURFACE SLIPPERY", "weather"),
  msg("YELLOW IN TRACK SECTOR 7", "flag", 4),
  msg("DOUBLE YELLOW IN TRACK SECTOR 7", "flag", 4),
  msg("CLEAR IN TRACK SECTOR 7", "flag", 4),
  msg("WAVED BLUE FLAG FOR CAR 2 (SAR) TIMED AT 15:41:38", "flag", 4),
  msg("CAR 4 NOTED", "other", 4),
  msg("YELLOW FLAG", "flag", 4),
  msg("CARS 4 AND 81 UNDER INVESTIGATION", "incident", 4),
  msg("SAFETY CAR DEPLOYED", "safety_car", 12),
  msg("5 SECOND TIME PENALTY FOR CAR 81", "penalty", 9),
  msg("TRACK CLEAR", "flag", 12),
];

const texts = (list: RaceControlMessage[]) => list.map((m) => m.text);

describe("selectKeyMoments", () => {
  it.each<[string, "live" | "delayed", number, string[]]>([
    [
      "live: newest first; never DRS, other, blue flags or one sector's yellow and clear",
      "live",
      0,
      [
        "TRACK CLEAR",
        "SAFETY CAR DEPLOYED",
        "5 SECOND TIME PENALTY FOR CAR 81",
        "CARS 4 AND 81 UNDER INVESTIGATION",
        "YELLOW FLAG",
        "TRACK SURFACE SLIPPERY",
      ],
    ],
    [
      "delayed: nothing after the viewer's lap; no lap is always kept",
      "delayed",
      9,
      [
        "5 SECOND TIME PENALTY FOR CAR 81",
        "CARS 4 AND 81 UNDER INVESTIGATION",
        "YELLOW FLAG",
        "TRACK SURFACE SLIPPERY",
      ],
    ],
    ["delayed at lap 0", "delayed", 0, ["TRACK SURFACE SLIPPERY"]],
  ])("%s", (_name, mode, lap, expected) => {
    expect(texts(selectKeyMoments(FEED, mode, lap))).toEqual(expected);
  });

  it.each([
    [0, "0 events"],
    [1, "1 event"],
    [2, "2 events"],
  ])("counts %i as %s", (n, text) => {
    expect(eventCount(n)).toBe(text);
  });
});
