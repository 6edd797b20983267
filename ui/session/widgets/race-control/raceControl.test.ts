import { describe, expect, it } from "vitest";
import type { RaceControlMessage } from "../../../lib/mv/snapshot";
import { categoryName, feedMessages, lapTag, orderByLapDesc } from "./raceControl";

const msg = (text: string, lap?: number, category: RaceControlMessage["category"] = "other") => ({
  utc: "2026-05-03T20:00:00Z",
  category,
  text,
  ...(lap === undefined ? {} : { lap }),
});

// Feed order: oldest first, as MultiViewer sends it.
const FEED: RaceControlMessage[] = [
  msg("no lap A"),
  msg("lap 1 first", 1),
  msg("lap 1 second", 1),
  msg("lap 10", 10),
  msg("lap 11", 11),
  msg("no lap B"),
  msg("lap 1 third", 1),
];

const texts = (list: RaceControlMessage[]) => list.map((m) => m.text);

describe("feedMessages", () => {
  it.each<[string, "live" | "delayed", number, string[]]>([
    [
      "live mode keeps everything, highest lap first, feed order within a lap",
      "live",
      10,
      ["lap 11", "lap 10", "lap 1 first", "lap 1 second", "lap 1 third", "no lap A", "no lap B"],
    ],
    [
      "delayed mode hides laps after the viewer's and keeps messages without a lap",
      "delayed",
      10,
      ["lap 10", "lap 1 first", "lap 1 second", "lap 1 third", "no lap A", "no lap B"],
    ],
    ["delayed at lap 0 leaves only messages without a lap", "delayed", 0, ["no lap A", "no lap B"]],
  ])("%s", (_name, mode, lap, expected) => {
    expect(texts(feedMessages(FEED, mode, lap))).toEqual(expected);
  });

  it("leaves the live state's list as it was", () => {
    const before = texts(FEED);
    feedMessages(FEED, "delayed", 5);
    orderByLapDesc(FEED);
    expect(texts(FEED)).toEqual(before);
  });
});

describe("row texts", () => {
  it.each<[RaceControlMessage["category"], string]>([
    ["safety_car", "safety car"],
    ["flag", "flag"],
    ["drs", "drs"],
  ])("%s reads %s", (category, name) => {
    expect(categoryName(category)).toBe(name);
  });

  it("tags laps, and a missing lap as L?", () => {
    expect(lapTag(msg("x", 0))).toBe("L0");
    expect(lapTag(msg("x", 23))).toBe("L23");
    expect(lapTag(msg("x"))).toBe("L?");
  });
});
