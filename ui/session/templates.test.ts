import { describe, expect, it } from "vitest";
import {
  DEFAULT_GRID_SIZE,
  RACE_DAY,
  STARTERS,
  TemplateSchema,
  cloneTemplate,
  findStarter,
  hasFocalOnboard,
  replaceSlotContent,
  type SlotContent,
  type Template,
} from "./templates";

const pos = (t: Template) => t.slots.map((s) => [s.id, s.type, Object.values(s.position)]);

describe("starters", () => {
  it("are the five layouts in their fixed order, Race Day first", () => {
    expect(STARTERS.map((t) => [t.id, t.name, t.schemaVersion])).toEqual([
      ["starter:race-day", "Race Day", 17],
      ["starter:race-day-multi", "Race Day · Multi-Monitor", 3],
      ["starter:quali-mode", "Quali Focus", 3],
      ["starter:pit-wall", "Pit Wall", 5],
      ["starter:driver-focus", "Driver Focus", 3],
    ]);
    expect(RACE_DAY).toBe(STARTERS[0]);
  });

  it.each(STARTERS.map((t) => [t.id, t] as const))(
    "%s passes the stored-template validator unchanged and keeps the starter invariants",
    (_id, template) => {
      // A starter must survive a trip through the user store exactly as it is.
      expect(TemplateSchema.parse(template)).toEqual(template);
      expect(template.origin).toBe("starter");
      expect(template.gridSize).toEqual(DEFAULT_GRID_SIZE);
      expect(Object.keys(template)).not.toEqual(
        expect.arrayContaining(["parentId", "createdAt", "updatedAt"]),
      );
      for (const slot of template.slots) {
        expect(slot.pinned).toBe(false);
        expect(slot).not.toHaveProperty("zIndex");
        const { x, y, w, h } = slot.position;
        expect(x + w).toBeLessThanOrEqual(12);
        expect(y + h).toBeLessThanOrEqual(12);
      }
      expect(Object.isFrozen(template.slots[0]?.content)).toBe(true);
    },
  );

  it("gives only the multi-monitor world feed a screen, the last of its slots", () => {
    const withScreen = STARTERS.flatMap((t) =>
      t.slots.filter((s) => s.screenIndex !== undefined).map((s) => [t.id, s.id, s.screenIndex]),
    );
    expect(withScreen).toEqual([["starter:race-day-multi", "world-feed", 1]]);
    expect(findStarter("starter:race-day-multi")?.slots.at(-1)?.id).toBe("world-feed");
  });

  it("lays Race Day out as tabled", () => {
    expect(pos(RACE_DAY)).toEqual([
      ["timing", "data_panel", [0, 0, 2, 7]],
      ["world-feed", "video_main", [2, 0, 7, 7]],
      ["onboard-1", "video_secondary", [9, 0, 3, 3]],
      ["driver-tracker", "video_secondary", [9, 3, 3, 3]],
      ["ai-chat", "chat", [9, 6, 3, 6]],
      ["championships", "data_panel", [0, 7, 3, 3]],
      ["battle-lead", "video_secondary", [3, 7, 3, 3]],
      ["battle-chase", "video_secondary", [6, 7, 3, 3]],
      ["race-control", "data_panel", [0, 10, 3, 2]],
      ["weather", "data_panel", [3, 10, 2, 2]],
      ["pit-window", "data_panel", [5, 10, 2, 2]],
      ["pace-heatmap", "data_panel", [7, 10, 2, 2]],
    ]);
    expect(RACE_DAY.applicableSessions).toEqual(["race", "sprint"]);
  });

  it("tiles the single-screen starters without overlaps", () => {
    for (const template of STARTERS) {
      const cells = new Map<string, string>();
      for (const slot of template.slots.filter((s) => !s.screenIndex)) {
        const { x, y, w, h } = slot.position;
        for (let cx = x; cx < x + w; cx++) {
          for (let cy = y; cy < y + h; cy++) {
            const key = `${cx},${cy}`;
            expect(cells.get(key), `${template.id} ${slot.id} at ${key}`).toBeUndefined();
            cells.set(key, slot.id);
          }
        }
      }
      expect(cells.size, template.id).toBe(144);
    }
  });

  it.each([
    ["starter:race-day", false],
    ["starter:race-day-multi", true],
    ["starter:quali-mode", true],
    ["starter:pit-wall", true],
    ["starter:driver-focus", true],
  ])("%s shows the focal onboard: %s", (id, expected) => {
    expect(hasFocalOnboard(findStarter(id)!)).toBe(expected);
  });

  it.each(["", "race-day", "forked:race-day:1", "STARTER:RACE-DAY"])(
    "findStarter(%j) finds nothing",
    (id) => {
      expect(findStarter(id)).toBeUndefined();
    },
  );
});

describe("cloneTemplate", () => {
  it("copies every nested record except widget props", () => {
    const props = { driverNumber: 44 };
    const source: Template = replaceSlotContent(RACE_DAY, "timing", {
      kind: "widget",
      widgetId: "driver-radio",
      props,
    });
    const copy = cloneTemplate(source);
    expect(copy).toEqual(source);
    copy.slots[0]!.position.x = 5;
    copy.slots[1]!.content = { kind: "empty" };
    copy.applicableSessions.push("qualifying");
    copy.gridSize.cols = 3;
    expect(source.slots[0]!.position.x).toBe(0);
    expect(source.slots[1]!.content).toEqual({ kind: "mv_video", feedId: "world-feed" });
    expect(source.applicableSessions).toEqual(["race", "sprint"]);
    expect(source.gridSize.cols).toBe(12);
    const content = copy.slots[0]!.content;
    expect(content.kind === "widget" && content.props).toBe(props);
  });
});

describe("replaceSlotContent", () => {
  const empty: SlotContent = { kind: "empty" };
  const twoSame: Template = {
    ...cloneTemplate(RACE_DAY),
    updatedAt: "2025-05-04T12:00:00.000Z",
    slots: [RACE_DAY.slots[0]!, { ...RACE_DAY.slots[1]!, id: "timing" }, RACE_DAY.slots[2]!],
  };

  it.each([
    ["a known slot", RACE_DAY, "weather", ["weather"]],
    ["a slot id that matches no slot", RACE_DAY, "nowhere", []],
    ["a slot id shared by two slots", twoSame, "timing", ["timing", "timing"]],
  ])("with %s replaces exactly those slots' content", (_case, template, slotId, changedIds) => {
    const result = replaceSlotContent(template, slotId, empty);
    expect(result.slots.filter((s) => s.content.kind === "empty").map((s) => s.id)).toEqual(
      changedIds,
    );
    // Every other field, `updatedAt` and the slots' own fields included, stays as it was.
    expect(result).toEqual({
      ...template,
      slots: template.slots.map((s) => (s.id === slotId ? { ...s, content: empty } : s)),
    });
  });

  it("never changes the template it was given", () => {
    const before = structuredClone(twoSame);
    replaceSlotContent(twoSame, "timing", empty);
    expect(twoSame).toEqual(before);
  });
});
