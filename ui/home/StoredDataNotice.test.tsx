import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, readSettings, writeFavorites } from "../lib/stores";
import { RACE_DAY, type Template } from "../session/templates";
import { forkTemplate } from "../session/userTemplates";
import { refuseWrites } from "../test/refuseWrites";
import { StoredDataNotice, credentialWarningText } from "./StoredDataNotice";
import { UserTemplates } from "./UserTemplates";

const KEY = "vantor:user-templates";
const BACKUP = "vantor:user-templates:backup";

const template = (id: string, name: string): Template => ({
  ...RACE_DAY,
  id,
  name,
  origin: "forked",
  parentId: RACE_DAY.id,
});
// Three good templates and one written by a newer version (a timestamp with an offset).
const TEXT = JSON.stringify({
  schemaVersion: 1,
  templates: [
    template("forked:a:1", "Monaco night"),
    template("forked:b:2", "Spa wet"),
    template("forked:c:3", "Quali focus"),
    { ...template("forked:d:4", "Newer"), updatedAt: "2026-03-01T12:00:00+01:00" },
  ],
});

const user = userEvent.setup();
const notice = () => screen.getByRole("status");

function page() {
  return render(
    <>
      <StoredDataNotice />
      <UserTemplates />
    </>,
  );
}

describe("StoredDataNotice: templates that cannot be read", () => {
  it("says so, keeps the text through a fork, and restores the three good ones", async () => {
    localStorage.setItem(KEY, TEXT);
    page();
    expect(within(notice()).getByText("Saved templates could not be read")).toBeVisible();
    expect(notice()).toHaveTextContent("3 templates in it still read on their own");
    expect(screen.queryByRole("heading", { name: "Your custom templates" })).toBeNull();

    // A fork (made on the session page) replaces the stored list, not the user's work.
    let fork: Template | undefined;
    act(() => {
      fork = forkTemplate(RACE_DAY);
    });
    expect(localStorage.getItem(BACKUP)).toBe(TEXT);
    expect(within(notice()).getByRole("textbox")).toHaveValue(TEXT);

    await user.click(within(notice()).getByRole("button", { name: "Restore 3 templates" }));
    const names = screen.getAllByRole("link").map((a) => a.textContent);
    expect(names.map((n) => n?.replace(/race · sprint$/, "").replace(/.*preview/, ""))).toEqual([
      "Race Day (custom)",
      "Monaco night",
      "Spa wet",
      "Quali focus",
    ]);
    expect(fork).toBeDefined();
    // Nothing more to restore, but the text stays until the user discards it.
    expect(within(notice()).queryByRole("button", { name: /^Restore/ })).toBeNull();
    expect(localStorage.getItem(BACKUP)).toBe(TEXT);
  });

  it("copies the text as stored", async () => {
    localStorage.setItem(KEY, TEXT);
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    page();
    await user.click(within(notice()).getByRole("button", { name: "Copy text" }));
    expect(writeText).toHaveBeenCalledWith(TEXT);
    expect(within(notice()).getByRole("button", { name: "Copied" })).toBeVisible();
  });

  it.each([
    ["declined", false, TEXT],
    ["confirmed", true, null],
  ])("discards the kept text only when %s", async (_case, answer, left) => {
    localStorage.setItem(KEY, TEXT);
    act(() => void forkTemplate(RACE_DAY));
    vi.stubGlobal(
      "confirm",
      vi.fn(() => answer),
    );
    page();
    await user.click(within(notice()).getByRole("button", { name: "Discard" }));
    expect(localStorage.getItem(BACKUP)).toBe(left);
    expect(screen.queryByText("Saved templates could not be read") === null).toBe(answer);
  });

  it("tells of other stores by name, and of nothing while all reads well", () => {
    const { unmount } = page();
    expect(screen.queryByRole("status")).toBeNull();
    unmount();
    localStorage.setItem("vantor:favorites", '{"schemaVersion":1,"driverNumbers":[1,');
    vi.spyOn(console, "warn").mockImplementation(() => {});
    page();
    expect(notice()).toHaveTextContent("Saved favorite drivers could not be read");
    expect(within(notice()).queryByRole("button", { name: /^Restore/ })).toBeNull();

    // Storage full: the favourites cannot be replaced, and the notice still stands.
    refuseWrites();
    act(() => void writeFavorites({ schemaVersion: 1, driverNumbers: [4], teams: [] }));
    expect(notice()).toHaveTextContent("Saved favorite drivers could not be read");
    expect(localStorage.getItem("vantor:favorites")).toBe('{"schemaVersion":1,"driverNumbers":[1,');
  });
});

describe("StoredDataNotice: credentials", () => {
  it("tells that a key left in the stored settings is unprotected", () => {
    localStorage.setItem(
      "vantor:settings",
      JSON.stringify({ ...DEFAULT_SETTINGS, aiKeyKind: "byo", aiByoKey: "sk-ant-old" }),
    );
    readSettings();
    page();
    expect(notice()).toHaveTextContent(
      "Your Anthropic API key is stored unprotected because no keyring is available.",
    );
    expect(notice()).not.toHaveTextContent("sk-ant-old");
  });
});

describe("credentialWarningText", () => {
  it.each([
    [
      { name: "aiByoKey", kind: "unprotected" },
      "Your Anthropic API key is stored unprotected because no keyring is available. Start your desktop keyring (GNOME Keyring or KWallet) and restart Vantor to move it there.",
    ],
    [
      { name: "aiSharedToken", kind: "unsaved" },
      "Your relay access token could not be saved because no keyring is available; it is kept only until Vantor closes. Start your desktop keyring (GNOME Keyring or KWallet) and enter it again in Settings.",
    ],
  ] as const)("%j", (warning, text) => {
    expect(credentialWarningText(warning)).toBe(text);
  });
});
