import { describe, expect, it } from "vitest";
import type { RaceControlMessage } from "../../../lib/mv/snapshot";
import { categoryName, feedMessages, lapTag, newestFirst } from "./raceControl";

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
      "live mode keeps everything, highest lap first, newest first within a lap",
      "live",
      10,
      ["lap 11", "lap 10", "lap 1 third", "lap 1 second", "lap 1 first", "no lap B", "no lap A"],
    ],
    [
      "delayed mode hides laps after the viewer's and keeps messages without a lap",
      "delayed",
      10,
      ["lap 10", "lap 1 third", "lap 1 second", "lap 1 first", "no lap B", "no lap A"],
    ],
    ["delayed at lap 0 leaves only messages without a lap", "delayed", 0, ["no lap B", "no lap A"]],
  ])("%s", (_name, mode, lap, expected) => {
    expect(texts(feedMessages(FEED, mode, lap))).toEqual(expected);
  });

  it("leaves the live state's list as it was", () => {
    const before = texts(FEED);
    feedMessages(FEED, "delayed", 5);
    newestFirst(FEED);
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

  it.each<[string, RaceControlMessage, string]>([
    ["a lap", msg("x", 23), "L23"],
    ["lap 0", msg("x", 0), "L0"],
    // Practice and qualifying send no laps: the time the message was sent stands in.
    ["no lap: the time sent", { ...msg("x"), utc: "2024-04-20T07:54:31.000Z" }, "07:54"],
    ["no lap and no time", { ...msg("x"), utc: new Date(0).toISOString() }, "L?"],
    ["no lap and an unreadable time", { ...msg("x"), utc: "soon" }, "L?"],
  ])("tags %s as %s", (_name, message, tag) => {
    expect(lapTag(message, "UTC")).toBe(tag);
  });

  it("writes the time in the viewer's clock", () => {
    expect(lapTag({ ...msg("x"), utc: "2024-04-20T07:54:31.000Z" }, "Asia/Shanghai")).toBe("15:54");
  });
});
