// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { onSaveFailed, readUserTemplates, writeUserTemplates } from "../lib/stores";
import { RACE_DAY, findStarter, replaceSlotContent, type Template } from "./templates";
import { refuseWrites } from "../test/refuseWrites";
import {
  deleteUserTemplate,
  findTemplate,
  forkTemplate,
  missingTemplatesIn,
  onUserTemplatesStored,
  readableTemplatesIn,
  renameUserTemplate,
  resetForkToStarter,
  restoreTemplates,
  saveUserTemplate,
  uniqueTemplateName,
} from "./userTemplates";

const T0 = Date.parse("2025-05-04T19:00:00.000Z");
const PIT_WALL = findStarter("starter:pit-wall")!;

beforeEach(() => {
  vi.useFakeTimers({ now: T0, toFake: ["Date"] });
});
afterEach(() => {
  vi.useRealTimers();
});

const stored = () => readUserTemplates().templates;
const storeTemplates = (templates: Template[]) =>
  expect(writeUserTemplates({ schemaVersion: 1, templates })).toBe(true);
const later = (ms: number) => vi.setSystemTime(T0 + ms);

function fork(id: string, name: string, extra: Partial<Template> = {}): Template {
  return {
    ...RACE_DAY,
    id,
    name,
    origin: "forked",
    parentId: RACE_DAY.id,
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
    ...extra,
  };
}

describe("forkTemplate", () => {
  it("stores a forked copy of a starter under a new id and a custom name", () => {
    const result = forkTemplate(RACE_DAY)!;
    expect(result.id).toBe(`forked:race-day:${T0}`);
    expect(result.id).toMatch(/^forked:race-day:\d{13}$/);
    expect(result).toEqual({
      ...RACE_DAY,
      id: result.id,
      name: "Race Day (custom)",
      origin: "forked",
      parentId: "starter:race-day",
      createdAt: "2025-05-04T19:00:00.000Z",
      updatedAt: "2025-05-04T19:00:00.000Z",
    });
    expect(stored()).toEqual([result]);
    expect(Object.isFrozen(result.slots)).toBe(false);
  });

  it.each([
    [
      "a second fork of the same starter",
      [fork("forked:race-day:1", "Race Day (custom)")],
      "Race Day (custom) (2)",
    ],
    [
      "a third, with the second renamed away",
      [fork("forked:race-day:1", "Race Day (custom)"), fork("forked:race-day:2", "Mine")],
      "Race Day (custom) (2)",
    ],
    [
      "a fork when (2) and (3) are taken",
      [
        fork("a", "Race Day (custom)"),
        fork("b", "Race Day (custom) (2)"),
        fork("c", "Race Day (custom) (3)"),
      ],
      "Race Day (custom) (4)",
    ],
  ])("names %s", (_case, existing, expected) => {
    storeTemplates(existing);
    expect(forkTemplate(RACE_DAY)?.name).toBe(expected);
    expect(stored().map((t) => t.name)).toEqual([...existing.map((t) => t.name), expected]);
  });

  it("forks a fork under its whole id, with the fork as parent", () => {
    const first = forkTemplate(PIT_WALL)!;
    later(5);
    const second = forkTemplate(first);
    expect(first.id).toBe(`forked:pit-wall:${T0}`);
    expect(second).toMatchObject({
      id: `forked:forked:pit-wall:${T0}:${T0 + 5}`,
      name: "Pit Wall (custom) (custom)",
      parentId: first.id,
      schemaVersion: 5,
    });
  });

  it("never gives two forks made in the same millisecond the same id", () => {
    const a = forkTemplate(RACE_DAY)!;
    const b = forkTemplate(RACE_DAY)!;
    expect(b.id).not.toBe(a.id);
    expect(new Set(stored().map((t) => t.id)).size).toBe(2);
    // Each can then be edited on its own.
    saveUserTemplate(replaceSlotContent(b, "weather", { kind: "empty" }));
    expect(stored()[0]!.slots).toEqual(RACE_DAY.slots);
  });
});

describe("uniqueTemplateName", () => {
  it.each([
    ["a free name", "Sunday", "Sunday"],
    ["a starter's name", "Pit Wall", "Pit Wall (2)"],
    ["a stored template's name", "Mine", "Mine (2)"],
  ])("keeps or numbers %s", (_case, wanted, expected) => {
    storeTemplates([fork("x", "Mine")]);
    expect(uniqueTemplateName(wanted)).toBe(expected);
  });

  it("falls back to the milliseconds once (2) to (99) are all taken", () => {
    const names = ["Busy", ...Array.from({ length: 98 }, (_, i) => `Busy (${i + 2})`)];
    storeTemplates(names.map((name, i) => fork(`f${i}`, name)));
    expect(uniqueTemplateName("Busy")).toBe(`Busy (${T0})`);
    storeTemplates(names.slice(0, -1).map((name, i) => fork(`f${i}`, name)));
    expect(uniqueTemplateName("Busy")).toBe("Busy (99)");
  });
});

describe("saveUserTemplate", () => {
  it("replaces an edited fork in place, keeping its position and createdAt", () => {
    storeTemplates([fork("a", "A"), fork("b", "B"), fork("c", "C")]);
    later(60_000);
    const edited = replaceSlotContent(stored()[1]!, "weather", { kind: "ai_chat" });
    const saved = saveUserTemplate(edited)!;
    expect(saved.updatedAt).toBe("2025-05-04T19:01:00.000Z");
    expect(stored().map((t) => t.id)).toEqual(["a", "b", "c"]);
    expect(stored()[1]).toEqual(saved);
    expect(saved.createdAt).toBe("2025-01-01T00:00:00.000Z");
    expect(saved.slots.find((s) => s.id === "weather")?.content).toEqual({ kind: "ai_chat" });
    expect(edited.updatedAt).toBe("2025-01-01T00:00:00.000Z");
  });

  it("appends a template it does not know", () => {
    storeTemplates([fork("a", "A")]);
    saveUserTemplate(fork("b", "B"));
    expect(stored().map((t) => t.id)).toEqual(["a", "b"]);
  });
});

describe("the first edit of a starter, then a second edit", () => {
  it("stores one fork that carries both edits and every other slot of the starter", () => {
    const first = saveUserTemplate(
      replaceSlotContent(forkTemplate(RACE_DAY)!, "weather", { kind: "empty" }),
    )!;
    later(1000);
    const second = saveUserTemplate(
      replaceSlotContent(first, "timing", { kind: "widget", widgetId: "glossary-quick" }),
    )!;
    expect(stored()).toEqual([second]);
    expect(second.createdAt).toBe(first.createdAt);
    expect(second.updatedAt).not.toBe(first.updatedAt);
    expect(second.slots).toEqual(
      RACE_DAY.slots.map((slot) =>
        slot.id === "weather"
          ? { ...slot, content: { kind: "empty" } }
          : slot.id === "timing"
            ? { ...slot, content: { kind: "widget", widgetId: "glossary-quick" } }
            : slot,
      ),
    );
  });
});

describe("renameUserTemplate", () => {
  it.each([
    ["an empty name", "x", ""],
    ["a blank name", "x", "   \t"],
    ["an unknown id", "nope", "Name"],
    ["a starter id", "starter:race-day", "Name"],
  ])("refuses %s and writes nothing", (_case, id, name) => {
    storeTemplates([fork("x", "Old")]);
    const before = localStorage.getItem("vantor:user-templates");
    expect(renameUserTemplate(id, name)).toBeUndefined();
    expect(localStorage.getItem("vantor:user-templates")).toBe(before);
  });

  it("trims the name, touches updatedAt and allows duplicate names", () => {
    storeTemplates([fork("x", "Old"), fork("y", "Taken")]);
    later(2000);
    const renamed = renameUserTemplate("x", "  Taken ");
    expect(renamed).toMatchObject({
      id: "x",
      name: "Taken",
      updatedAt: "2025-05-04T19:00:02.000Z",
    });
    expect(stored().map((t) => t.name)).toEqual(["Taken", "Taken"]);
  });
});

describe("deleteUserTemplate", () => {
  it("removes every template with the id", () => {
    storeTemplates([fork("x", "A"), fork("y", "B"), fork("x", "C")]);
    expect(deleteUserTemplate("x")).toBe(true);
    expect(stored().map((t) => t.name)).toEqual(["B"]);
  });

  it.each(["nope", "starter:race-day"])("answers false for %s and writes nothing", (id) => {
    storeTemplates([fork("x", "A")]);
    // Any write would now fail, and say so.
    refuseWrites();
    const failed = vi.fn();
    const stop = onSaveFailed(failed);
    expect(deleteUserTemplate(id)).toBe(false);
    stop();
    expect(failed).not.toHaveBeenCalled();
  });
});

describe("resetForkToStarter", () => {
  it("restores the starter's layout but keeps id, name, parent and createdAt", () => {
    const edited: Template = {
      ...replaceSlotContent(PIT_WALL, "timing", { kind: "empty" }),
      id: "forked:pit-wall:1",
      name: "My wall",
      origin: "forked",
      parentId: PIT_WALL.id,
      description: "changed",
      schemaVersion: 1,
      createdAt: "2025-02-02T02:02:02.000Z",
      updatedAt: "2025-02-03T00:00:00.000Z",
    };
    storeTemplates([fork("a", "A"), edited]);
    later(3000);
    const reset = resetForkToStarter("forked:pit-wall:1");
    expect(reset).toEqual({
      ...PIT_WALL,
      id: "forked:pit-wall:1",
      name: "My wall",
      origin: "forked",
      parentId: "starter:pit-wall",
      createdAt: "2025-02-02T02:02:02.000Z",
      updatedAt: "2025-05-04T19:00:03.000Z",
    });
    expect(stored().map((t) => t.id)).toEqual(["a", "forked:pit-wall:1"]);
    expect(stored()[1]).toEqual(reset);
  });

  it.each([
    ["an unknown id", [fork("x", "A")], "nope"],
    ["a template without parent", [fork("x", "A", { parentId: undefined })], "x"],
    ["a parent that is no starter", [fork("x", "A", { parentId: "forked:race-day:1" })], "x"],
    ["a starter id", [], "starter:race-day"],
  ])("gives nothing for %s", (_case, templates, id) => {
    storeTemplates(JSON.parse(JSON.stringify(templates)) as Template[]);
    expect(resetForkToStarter(id)).toBeUndefined();
  });
});

describe("findTemplate", () => {
  it("finds starters first, then stored templates, else nothing", () => {
    storeTemplates([fork("forked:race-day:7", "Mine"), fork("starter:pit-wall", "Impostor")]);
    expect(findTemplate("starter:pit-wall")).toBe(PIT_WALL);
    expect(findTemplate("forked:race-day:7")?.name).toBe("Mine");
    expect(findTemplate("forked:race-day:8")).toBeUndefined();
  });

  it("reads the store at the time of the call", () => {
    expect(findTemplate("late")).toBeUndefined();
    storeTemplates([fork("late", "Late")]);
    expect(findTemplate("late")?.name).toBe("Late");
  });

  it("finds nothing when the stored list fails validation", () => {
    localStorage.setItem(
      "vantor:user-templates",
      JSON.stringify({ schemaVersion: 1, templates: [{ id: "x" }] }),
    );
    expect(findTemplate("x")).toBeUndefined();
  });
});

describe("when storage refuses the write", () => {
  // Every operation must answer as if nothing happened, so that no view shows a
  // change that is not stored, and the stored list must stay as it was.
  it.each([
    ["forkTemplate", () => forkTemplate(RACE_DAY), undefined],
    ["saveUserTemplate", () => saveUserTemplate(fork("a", "Edited")), undefined],
    ["renameUserTemplate", () => renameUserTemplate("a", "New"), undefined],
    ["resetForkToStarter", () => resetForkToStarter("a"), undefined],
    ["deleteUserTemplate", () => deleteUserTemplate("a"), false],
    [
      "restoreTemplates",
      () => restoreTemplates(JSON.stringify({ templates: [fork("b", "B")] })),
      undefined,
    ],
  ] as const)("%s reports nothing done and changes nothing", (_op, run, nothing) => {
    storeTemplates([fork("a", "A", { slots: [] })]);
    const before = localStorage.getItem("vantor:user-templates");
    const told = vi.fn();
    const stop = onUserTemplatesStored(told);
    refuseWrites();
    expect(run()).toBe(nothing);
    stop();
    expect(localStorage.getItem("vantor:user-templates")).toBe(before);
    expect(told).not.toHaveBeenCalled();
  });
});

describe("a stored list that cannot be read", () => {
  const good = [fork("g1", "One"), fork("g2", "Two"), fork("g3", "Three")];
  // A widget id from a newer version makes the fourth, and so the list, unreadable.
  const bad = {
    ...fork("b1", "From a newer version"),
    slots: [{ ...RACE_DAY.slots[0], content: { kind: "widget", widgetId: "tyre-deg-model" } }],
  };
  const text = JSON.stringify({ schemaVersion: 1, templates: [...good, bad] });

  it("reads as empty, and a fork keeps the text before replacing it", () => {
    localStorage.setItem("vantor:user-templates", text);
    expect(stored()).toEqual([]);
    const made = forkTemplate(RACE_DAY)!;
    expect(stored()).toEqual([made]);
    expect(localStorage.getItem("vantor:user-templates:backup")).toBe(text);
    // All three good templates can still be had from the kept text.
    expect(readableTemplatesIn(text).map((t) => t.id)).toEqual(["g1", "g2", "g3"]);
    expect(restoreTemplates(text)).toBe(3);
    expect(stored().map((t) => t.id)).toEqual([made.id, "g1", "g2", "g3"]);
    expect(missingTemplatesIn(text)).toEqual([]);
    expect(restoreTemplates(text)).toBe(0);
  });

  it.each([
    ["not JSON at all", '{"templates": [', []],
    ["no templates array", '{"schemaVersion":1,"templates":{}}', []],
    [
      "a truncated template among good ones",
      JSON.stringify({ templates: [good[0], { id: "x" }] }),
      ["g1"],
    ],
    [
      "a duplicate id",
      JSON.stringify({ templates: [good[0], { ...good[0], name: "Again" }] }),
      ["g1"],
    ],
  ])("finds what still reads in %s", (_case, raw, ids) => {
    expect(missingTemplatesIn(raw).map((t) => t.id)).toEqual(ids);
  });
});
