import { describe, expect, it } from "vitest";
import { WIDGET_IDS, WidgetIdSchema, type SlotType } from "./templates";
import { WIDGET_ENTRIES, WIDGET_REGISTRY, widgetEntry, widgetsForSlotType } from "./widgetRegistry";

describe("WIDGET_REGISTRY", () => {
  it("has one entry per widget id, keyed by its own id", () => {
    expect(new Set(Object.keys(WIDGET_REGISTRY))).toEqual(new Set(WIDGET_IDS));
    for (const [id, entry] of Object.entries(WIDGET_REGISTRY)) {
      expect(entry.id).toBe(id);
      expect(WidgetIdSchema.safeParse(id).success).toBe(true);
      expect(entry.spoilerSafe).toBe(true);
    }
  });

  it("lists glossary before key moments and driver radio, in catalogue order", () => {
    expect(WIDGET_ENTRIES.slice(-5).map((e) => e.id)).toEqual([
      "final-standings",
      "replay-timeline",
      "glossary-quick",
      "key-moments",
      "driver-radio",
    ]);
  });

  it.each<[SlotType, string[]]>([
    ["video_main", []],
    ["video_secondary", []],
    ["chat", []],
    [
      "data_strip",
      [
        "timing-tower",
        "race-control-feed",
        "gap-chart",
        "team-radio-feed",
        "pit-window",
        "pace-heatmap",
        "replay-timeline",
        "key-moments",
      ],
    ],
  ])("offers %s slots exactly %j", (type, expected) => {
    expect(widgetsForSlotType(type).map((e) => e.id)).toEqual(expected);
  });

  it("offers data panels every widget but the replay timeline", () => {
    const ids = widgetsForSlotType("data_panel").map((e) => e.id);
    expect(ids).toHaveLength(20);
    expect(ids).not.toContain("replay-timeline");
  });

  it("marks exactly the replay timeline and driver radio as experimental", () => {
    expect(WIDGET_ENTRIES.filter((e) => e.experimental).map((e) => e.id)).toEqual([
      "replay-timeline",
      "driver-radio",
    ]);
  });

  it.each(["constructor", "toString", "unknown-widget", ""])("has no entry for %j", (id) => {
    expect(widgetEntry(id)).toBeUndefined();
  });
});
