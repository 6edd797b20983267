import { describe, expect, it } from "vitest";
import { driverInfo } from "../../test/liveState";
import { findStarter, RACE_DAY, type Slot, type Template } from "../templates";
import type { Player } from "./players";
import {
  carNumberForFeed,
  feedRows,
  findPlayerForFeed,
  planVideoLayout,
  refineMatchBounds,
  type PlanInput,
} from "./plan";

const player = (id: string, fields: Partial<Player> = {}): Player => ({
  id,
  type: null,
  streamTitle: null,
  driverNumber: null,
  contentId: "c1",
  bounds: null,
  ...fields,
});

/** A 12 × 12 template with these video slots, each 6 × 6 from the left edge down. */
function template(feeds: (string | [string, number])[]): Template {
  const slots: Slot[] = feeds.map((feed, i) => {
    const [feedId, screenIndex] = typeof feed === "string" ? [feed, undefined] : feed;
    return {
      id: `s${i}`,
      type: "video_main",
      position: { x: 0, y: i * 6, w: 6, h: 6 },
      content: { kind: "mv_video", feedId },
      pinned: false,
      ...(screenIndex !== undefined && { screenIndex }),
    };
  });
  return { ...RACE_DAY, id: "t", slots, gridSize: { cols: 12, rows: 12 } };
}

const DASHBOARD = { x: 100, y: 50, width: 1200, height: 600 };

function plan(fields: Partial<PlanInput>) {
  return planVideoLayout({
    template: template(["world-feed"]),
    players: [],
    favoriteDriverNumbers: [],
    focalDriverNumber: null,
    dashboard: DASHBOARD,
    extraScreens: new Map(),
    contentId: null,
    ...fields,
  });
}

describe("carNumberForFeed", () => {
  it.each<[string, number | null]>([
    ["onboard:focal", 81],
    ["onboard:fav1", 4],
    ["onboard:fav2", 16],
    ["onboard:fav3", null],
    ["onboard:fav0", null],
    ["onboard:fav1.5", null],
    ["onboard:fav", null],
    ["onboard:favX", null],
    ["onboard:44", 44],
    ["onboard: 44 ", 44],
    ["onboard:", 0],
    ["onboard:abc", null],
    ["onboard:Infinity", null],
    ["world-feed", null],
    ["auto-battle-lead", null],
  ])("%s", (feedId, car) => {
    expect(carNumberForFeed(feedId, [4, 16], 81)).toBe(car);
  });

  it("gives no focal car when there is none", () => {
    expect(carNumberForFeed("onboard:focal", [4], null)).toBeNull();
  });
});

describe("findPlayerForFeed", () => {
  const players = [
    player("1", { streamTitle: "Pitlane Cam" }),
    player("2", { streamTitle: "INTERNATIONAL" }),
    player("3", { streamTitle: "F1 Live" }),
    player("4", { streamTitle: "HAM", driverNumber: 44 }),
    player("5", { streamTitle: "Datacenter" }),
    player("6", { streamTitle: "DATA" }),
  ];
  it.each<[string, number | null, string[], string | undefined]>([
    ["world-feed", null, [], "2"],
    ["world-feed", null, ["2"], "3"],
    ["pit-lane", null, [], "1"],
    // Whole words only: "Datacenter" is no data channel.
    ["data-channel", null, [], "6"],
    ["driver-tracker", null, [], undefined],
    ["onboard:44", 44, [], "4"],
    ["onboard:44", 44, ["4"], undefined],
    ["unknown", null, [], undefined],
  ])("%s (car %s, taken %j)", (feedId, car, taken, id) => {
    expect(findPlayerForFeed(feedId, car, players, new Set(taken))?.id).toBe(id);
  });
});

describe("planVideoLayout", () => {
  it("gives two slots of one feed two players, or opens the second when only one is open", () => {
    const t = template(["world-feed", "world-feed"]);
    const two = [
      player("1", { streamTitle: "INTERNATIONAL" }),
      player("2", { streamTitle: "F1 LIVE" }),
    ];
    expect(plan({ template: t, players: two }).matches.map((m) => [m.slotId, m.playerId])).toEqual([
      ["s0", "1"],
      ["s1", "2"],
    ]);
    const one = plan({ template: t, players: two.slice(0, 1), contentId: "c1" });
    expect(one.matches.map((m) => m.slotId)).toEqual(["s0"]);
    expect(one.creates).toEqual([
      {
        slotId: "s1",
        feedId: "world-feed",
        bounds: { x: 100, y: 350, width: 600, height: 300 },
        input: {
          contentId: "c1",
          bounds: { x: 100, y: 350, width: 600, height: 300 },
          streamTitle: "INTERNATIONAL",
        },
      },
    ]);
    const noSession = plan({ template: t, players: two.slice(0, 1) });
    expect(noSession.unmatched).toEqual([
      {
        slotId: "s1",
        feedId: "world-feed",
        reason: "No MV session detected — open one stream first",
      },
    ]);
  });

  it.each<[string, Map<number, { x: number; y: number; width: number; height: number }>, object]>([
    [
      "one monitor: inside the dashboard by its grid position",
      new Map(),
      { x: 100, y: 50, width: 600, height: 300 },
    ],
    [
      "two monitors: the second monitor's rectangle",
      new Map([[1, { x: 1920, y: 0, width: 2560, height: 1440 }]]),
      { x: 1920, y: 0, width: 1280, height: 720 },
    ],
  ])("a slot for screen 1 on %s", (_name, extraScreens, bounds) => {
    const result = plan({
      template: template([["world-feed", 1]]),
      players: [player("1", { streamTitle: "INTERNATIONAL" })],
      extraScreens,
    });
    expect(result.matches).toEqual([{ slotId: "s0", playerId: "1", bounds, screenIndex: 1 }]);
  });

  it("opens onboards by car and channels by title, and explains what it cannot open", () => {
    const t = template(["onboard:fav1", "onboard:fav3", "pit-lane", "weird", "auto-battle-lead"]);
    const result = plan({ template: t, favoriteDriverNumbers: [4, 16], contentId: "c9" });
    expect(result.matches).toEqual([]);
    expect(result.creates.map((c) => c.input)).toEqual([
      { contentId: "c9", bounds: expect.any(Object) as object, driverNumber: 4 },
      { contentId: "c9", bounds: expect.any(Object) as object, streamTitle: "PIT LANE" },
    ]);
    expect(result.unmatched).toEqual([
      { slotId: "s1", feedId: "onboard:fav3", reason: 'No MV player open matching "onboard:fav3"' },
      { slotId: "s3", feedId: "weird", reason: 'No MV player open matching "weird"' },
      { slotId: "s4", feedId: "auto-battle-lead", reason: "managed by battle-cam autoswitch" },
    ]);
    expect(plan({ template: t, favoriteDriverNumbers: [4, 16] }).unmatched[1]?.reason).toBe(
      "No MV session detected — open one stream first",
    );
  });

  it("never matches or opens the battle cams, even over an open onboard", () => {
    const result = plan({
      template: template(["auto-battle-lead", "auto-battle-chase"]),
      players: [player("1", { driverNumber: 44 })],
      contentId: "c1",
    });
    expect(result.matches).toEqual([]);
    expect(result.creates).toEqual([]);
    expect(result.unmatched.map((u) => u.reason)).toEqual([
      "managed by battle-cam autoswitch",
      "managed by battle-cam autoswitch",
    ]);
  });

  it("covers Race Day: opens what is missing at the grid rectangles", () => {
    const result = plan({
      template: RACE_DAY,
      players: [player("7", { streamTitle: "INTERNATIONAL" })],
      favoriteDriverNumbers: [44],
      dashboard: { x: 0, y: 100, width: 1200, height: 960 },
      contentId: "c1",
    });
    expect(result.matches).toEqual([
      {
        slotId: "world-feed",
        playerId: "7",
        bounds: { x: 200, y: 100, width: 700, height: 560 },
        screenIndex: 0,
      },
    ]);
    expect(
      result.creates.map((c) => [c.slotId, c.input.driverNumber ?? c.input.streamTitle, c.bounds]),
    ).toEqual([
      ["onboard-1", 44, { x: 900, y: 100, width: 300, height: 240 }],
      ["driver-tracker", "TRACKER", { x: 900, y: 340, width: 300, height: 240 }],
    ]);
  });
});

describe("refineMatchBounds", () => {
  it("lays matches on the dashboard over their tiles and leaves other screens alone", () => {
    const grid = { x: 0, y: 0, width: 10, height: 10 };
    const tile = { x: 3, y: 4, width: 5, height: 6 };
    const refined = refineMatchBounds(
      [
        { slotId: "a", playerId: "1", bounds: grid, screenIndex: 0 },
        { slotId: "b", playerId: "2", bounds: grid, screenIndex: 1 },
      ],
      (slotId, fallback) => (slotId === "a" ? tile : fallback),
    );
    expect(refined.map((m) => m.bounds)).toEqual([tile, grid]);
  });
});

describe("feedRows", () => {
  const drivers = { 44: driverInfo(44, { code: "HAM" }) };
  it("describes every video slot", () => {
    const t = template([
      "auto-battle-chase",
      "onboard:focal",
      "onboard:fav1",
      "onboard:fav3",
      "onboard:xyz",
      "onboard:16",
      "world-feed",
      "world-feed",
      "mystery",
    ]);
    const players = [
      player("1", { driverNumber: 44 }),
      player("2", { streamTitle: "INTERNATIONAL" }),
    ];
    const rows = feedRows(t, players, [44, 81], 44, drivers).map((r) => [
      r.label,
      r.status,
      r.hint,
    ]);
    expect(rows).toEqual([
      ["Battle Cam (chase)", "deferred", "auto-picked from active battles"],
      ["Onboard HAM (#44)", "matched", "focal driver"],
      // The one onboard of car 44 is taken by the focal slot already.
      ["Onboard HAM (#44)", "missing", "favorite #1"],
      ["Onboard (favorite #3)", "missing", "no favorite set — pick one in Settings"],
      ["onboard:xyz", "missing", "unrecognized onboard feed id"],
      ["Onboard #16", "missing", null],
      ["World Feed", "matched", null],
      ["World Feed", "missing", null],
      ["mystery", "missing", "unrecognized feed id"],
    ]);
  });

  it("asks for a focal driver when there is none", () => {
    const rows = feedRows(template(["onboard:focal"]), [], [], null, {});
    expect(rows[0]).toMatchObject({
      label: "Onboard (focal driver)",
      status: "missing",
      hint: "pick a focal driver in the header",
    });
  });

  it("reads car 0 for an empty onboard number, as the planner does", () => {
    expect(feedRows(template(["onboard:"]), [], [], null, {})[0]?.label).toBe("Onboard #0");
  });

  it("lists the Pit Wall starter's battle cams as deferred", () => {
    const pitWall = findStarter("starter:pit-wall")!;
    expect(feedRows(pitWall, [], [], null, {}).filter((r) => r.status === "deferred")).toHaveLength(
      2,
    );
  });
});
