import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { STORAGE_KEYS, readUserTemplates, writeUserTemplates } from "../lib/stores";
import { RACE_DAY, cloneTemplate, findStarter, type Template } from "../session/templates";
import { refuseWrites } from "../test/refuseWrites";
import { UserTemplates } from "./UserTemplates";

/** A fork of Race Day whose slots were edited: the timing tower became an empty tile. */
const FORK: Template = {
  ...cloneTemplate(RACE_DAY),
  id: "forked:race-day:1767225600000",
  name: "Sunday",
  origin: "forked",
  parentId: "starter:race-day",
  slots: RACE_DAY.slots.map((s) =>
    s.id === "timing" ? { ...s, content: { kind: "empty" } } : { ...s },
  ),
  createdAt: "2026-01-01T00:00:00.000Z",
  updatedAt: "2026-01-01T00:00:00.000Z",
};

/** Forked from a starter that a later version no longer ships. */
const ORPHAN: Template = {
  ...FORK,
  id: "forked:old-layout:1700000000000",
  name: "Old layout",
  parentId: "starter:old-layout",
};

/** Built by hand, never forked: no parent, so nothing to reset to. */
const CUSTOM: Template = {
  ...FORK,
  id: "custom:my wall",
  name: "My wall",
  origin: "custom",
  parentId: undefined,
};
delete CUSTOM.parentId;

function store(...templates: Template[]) {
  expect(writeUserTemplates({ schemaVersion: 1, templates })).toBe(true);
}

const stored = (id: string) => readUserTemplates().templates.find((t) => t.id === id);
const cardOf = (name: string) =>
  screen.getByRole("link", { name: new RegExp(`^${name} layout preview`) }).parentElement!;

const user = userEvent.setup();

/** Answers the browser's simple dialogs as the user would. */
function dialog(name: "prompt" | "confirm" | "alert", answer: unknown) {
  const fake = vi.fn(() => answer);
  vi.stubGlobal(name, fake);
  return fake;
}

beforeEach(() => {
  store(FORK, CUSTOM, ORPHAN);
});

describe("UserTemplates: the list", () => {
  it("draws nothing while there are no user templates", () => {
    store();
    const { container } = render(<UserTemplates />);
    expect(container).toBeEmptyDOMElement();
  });

  it("shows every template in stored order, linking with the id encoded", () => {
    render(<UserTemplates />);
    expect(screen.getByRole("heading", { name: "Your custom templates" })).toBeVisible();
    const links = screen.getAllByRole("link");
    expect(links.map((a) => a.getAttribute("href"))).toEqual([
      "/session?template=forked%3Arace-day%3A1767225600000",
      "/session?template=custom%3Amy%20wall",
      "/session?template=forked%3Aold-layout%3A1700000000000",
    ]);
    expect(links[0]).toHaveTextContent("Sunday");
    expect(links[0]).toHaveTextContent("race · sprint");
    // A link read back through the address bar finds the template again.
    const query = new URL(links[1]!.getAttribute("href")!, "http://x").searchParams;
    expect(query.get("template")).toBe("custom:my wall");
  });

  it("follows changes made in another window", () => {
    render(<UserTemplates />);
    store(CUSTOM);
    act(() => {
      window.dispatchEvent(new StorageEvent("storage", { key: STORAGE_KEYS.userTemplates }));
    });
    expect(screen.getAllByRole("link")).toHaveLength(1);
    expect(screen.queryByText("Sunday")).toBeNull();
  });
});

describe("UserTemplates: rename", () => {
  it.each([
    ["a new name", "Quali night", "Quali night"],
    ["a name with blanks around it", "  Wet race  ", "Wet race"],
    ["cancel", null, "Sunday"],
    ["an empty answer", "", "Sunday"],
    ["spaces only", "   ", "Sunday"],
  ])("%s", async (_case, answer, expected) => {
    const prompt = dialog("prompt", answer);
    render(<UserTemplates />);
    await user.click(within(cardOf("Sunday")).getByRole("button", { name: "Rename template" }));
    expect(prompt).toHaveBeenCalledWith("Rename template", "Sunday");
    expect(stored(FORK.id)?.name).toBe(expected);
    expect(screen.getByText(expected)).toBeInTheDocument();
  });
});

describe("UserTemplates: reset", () => {
  it("is offered only for forks, with the starter named in the tooltip", () => {
    render(<UserTemplates />);
    const reset = within(cardOf("Sunday")).getByRole("button", {
      name: "Reset template to starter",
    });
    expect(reset).toHaveTextContent("Reset");
    expect(reset).toHaveAttribute(
      "title",
      'Discard edits and restore the original "race-day" layout',
    );
    expect(within(cardOf("My wall")).queryByRole("button", { name: /Reset/ })).toBeNull();
  });

  it("asks first, then restores the starter's slots keeping id, name, parent and creation", async () => {
    const confirm = dialog("confirm", true);
    render(<UserTemplates />);
    await user.click(within(cardOf("Sunday")).getByRole("button", { name: /^Reset/ }));
    expect(confirm).toHaveBeenCalledWith(
      `Reset "Sunday" to its starter layout? This discards every slot edit you've made to this template — name and ID stay the same.`,
    );
    const reset = stored(FORK.id)!;
    expect(reset.slots).toEqual(findStarter("starter:race-day")!.slots);
    expect(reset).toMatchObject({
      id: FORK.id,
      name: "Sunday",
      parentId: "starter:race-day",
      createdAt: FORK.createdAt,
    });
  });

  it("changes nothing when the user declines", async () => {
    dialog("confirm", false);
    render(<UserTemplates />);
    await user.click(within(cardOf("Sunday")).getByRole("button", { name: /^Reset/ }));
    expect(stored(FORK.id)).toEqual(FORK);
  });

  it("says so when the starter is gone, and leaves the template alone", async () => {
    dialog("confirm", true);
    const alert = dialog("alert", undefined);
    render(<UserTemplates />);
    const card = cardOf("Old layout");
    expect(within(card).getByRole("button", { name: /^Reset/ })).toHaveAttribute(
      "title",
      'Discard edits and restore the original "old-layout" layout',
    );
    await user.click(within(card).getByRole("button", { name: /^Reset/ }));
    expect(alert).toHaveBeenCalledWith(
      "Could not reset — the original starter is no longer available.",
    );
    expect(stored(ORPHAN.id)).toEqual(ORPHAN);
  });
});

describe("UserTemplates: delete", () => {
  it("asks first and takes the card off the list", async () => {
    const confirm = dialog("confirm", true);
    render(<UserTemplates />);
    await user.click(within(cardOf("My wall")).getByRole("button", { name: "Delete template" }));
    expect(confirm).toHaveBeenCalledWith("Delete this custom template?");
    expect(screen.queryByText("My wall")).toBeNull();
    expect(readUserTemplates().templates.map((t) => t.id)).toEqual([FORK.id, ORPHAN.id]);
  });

  it("keeps the template when the user declines", async () => {
    dialog("confirm", false);
    render(<UserTemplates />);
    await user.click(within(cardOf("My wall")).getByRole("button", { name: "Delete template" }));
    expect(screen.getByText("My wall")).toBeInTheDocument();
    expect(readUserTemplates().templates).toHaveLength(3);
  });

  it("hides the section when the last template goes", async () => {
    store(CUSTOM);
    dialog("confirm", true);
    const { container } = render(<UserTemplates />);
    await user.click(screen.getByRole("button", { name: "Delete template" }));
    expect(container).toBeEmptyDOMElement();
  });
});

describe("UserTemplates: when storage is full", () => {
  // Each card operation must leave the card as stored, not as asked, and no alert
  // about a missing starter may stand in for the storage problem.
  it.each([
    ["rename", "Rename template", "prompt", "New name"],
    ["reset", "Reset template to starter", "confirm", true],
    ["delete", "Delete template", "confirm", true],
  ] as const)("%s leaves the card as it is stored", async (_op, button, asks, answer) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    dialog(asks, answer);
    const alert = dialog("alert", undefined);
    render(<UserTemplates />);
    refuseWrites();
    await user.click(within(cardOf("Sunday")).getByRole("button", { name: button }));
    expect(readUserTemplates().templates).toEqual([FORK, CUSTOM, ORPHAN]);
    expect(screen.getByText("Sunday")).toBeInTheDocument();
    expect(screen.queryByText("New name")).toBeNull();
    expect(alert).not.toHaveBeenCalled();
  });
});
