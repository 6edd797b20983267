// The user's stored data in Chromium: a template list that no longer reads is
// announced on the home page and kept when a fork replaces it, its good templates
// can be restored, and a save that storage refuses is shown as failed while the
// page keeps showing what is really stored.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { eventually, startStack } from "./harness.mjs";

const KEY = "vantor:user-templates";
const BACKUP = "vantor:user-templates:backup";
// Screenshots for a look by eye, when asked for.
const SHOTS = process.env.E2E_SHOTS;

const template = (id, name) => ({
  schemaVersion: 1,
  id,
  name,
  description: `${name}, saved by the user.`,
  applicableSessions: ["race"],
  origin: "forked",
  parentId: "starter:race-day",
  gridSize: { cols: 12, rows: 12 },
  slots: [
    {
      id: "timing",
      type: "data_panel",
      position: { x: 0, y: 0, w: 3, h: 12 },
      content: { kind: "widget", widgetId: "timing-tower" },
      pinned: false,
    },
    {
      id: "world-feed",
      type: "video_main",
      position: { x: 3, y: 0, w: 9, h: 12 },
      content: { kind: "mv_video", feedId: "world-feed" },
      pinned: false,
    },
  ],
  createdAt: "2026-03-01T12:00:00.000Z",
  updatedAt: "2026-03-01T12:00:00.000Z",
});
const GOOD = [
  template("forked:race-day:1772366400001", "Monaco night"),
  template("forked:race-day:1772366400002", "Spa wet"),
  template("forked:race-day:1772366400003", "Two screens"),
];
// Saved by a newer version: a timestamp with an offset makes the whole list unreadable.
const BAD = {
  ...template("forked:race-day:1772366400004", "Newer"),
  updatedAt: "2026-03-01T12:00:00+01:00",
};
const TEXT = JSON.stringify({ schemaVersion: 1, templates: [...GOOD, BAD] });

let stack, page;

before(async () => {
  stack = await startStack(["--synthetic", "race", "--speed", "4"]);
  ({ page } = stack);
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await stack?.close();
});

async function shot(name) {
  if (!SHOTS) return;
  for (const [w, h] of [
    [1920, 1080],
    [1280, 720],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    await page.screenshot({ path: join(SHOTS, `${name}-${w}x${h}.png`) });
  }
  await page.setViewportSize({ width: 1920, height: 1080 });
}

const stored = (key) => page.evaluate((k) => localStorage.getItem(k), key);
const storedIds = async () =>
  (JSON.parse((await stored(KEY)) ?? "{}").templates ?? []).map((t) => t.id);
const cardNames = () =>
  page.locator('section[aria-labelledby="user-templates-heading"] .template-name').allInnerTexts();

test("unreadable templates: the notice, the backup through a fork, and the three restored", async () => {
  await page.goto(`${stack.site.url}/`);
  await page.evaluate((text) => {
    localStorage.setItem(
      "vantor:onboarding",
      JSON.stringify({ schemaVersion: 1, completed: true }),
    );
    localStorage.setItem("vantor:user-templates", text);
  }, TEXT);
  await page.reload();

  const notice = page.getByRole("status").filter({
    hasText: "Saved templates could not be read",
  });
  await notice.waitFor();
  assert.match(await notice.innerText(), /3 templates in it still read on their own/);
  assert.equal(await cardNames().then((n) => n.length), 0);
  await notice.getByText("Show the text").click();
  await shot("unreadable-templates");

  // Edit Race Day: the fork replaces the stored list, whose text is kept first.
  await page.goto(`${stack.site.url}/session?template=starter:race-day`);
  const weather = page.getByRole("region", { name: "Slot: weather" });
  await weather.getByRole("button", { name: "Slot settings" }).click();
  const editor = page.getByRole("dialog", { name: "Edit slot: weather" });
  await editor.getByRole("button", { name: "Empty", exact: true }).click();
  await editor.getByRole("button", { name: "Save" }).click();
  await page.waitForURL(/template=forked%3Arace-day%3A/);
  const forkId = new URL(page.url()).searchParams.get("template");
  assert.equal(await stored(BACKUP), TEXT);
  assert.deepEqual(await storedIds(), [forkId]);

  // Back home: the notice stands, and the three good templates come back.
  await page.goto(`${stack.site.url}/`);
  await notice.waitFor();
  await notice.getByRole("button", { name: "Restore 3 templates" }).click();
  await eventually(async () => (await cardNames()).length === 4, {
    what: "four templates listed",
  });
  assert.deepEqual(await cardNames(), [
    "Race Day (custom)",
    "Monaco night",
    "Spa wet",
    "Two screens",
  ]);
  assert.deepEqual(await storedIds(), [forkId, ...GOOD.map((t) => t.id)]);
  assert.equal(await stored(BACKUP), TEXT, "the kept text went away by itself");
  await shot("restored-templates");

  // Discarding the kept text asks first, then removes it and the notice.
  page.once("dialog", (d) => d.accept());
  await notice.getByRole("button", { name: "Discard" }).click();
  await notice.waitFor({ state: "detached" });
  assert.equal(await stored(BACKUP), null);
});

test("storage full: the failed rename is shown and the stored name stays", async () => {
  await page.goto(`${stack.site.url}/`);
  await page.evaluate(
    (templates) =>
      localStorage.setItem(
        "vantor:user-templates",
        JSON.stringify({ schemaVersion: 1, templates }),
      ),
    GOOD,
  );
  await page.reload();
  const before = await stored(KEY);

  // Fill the origin's storage to its quota, as a full profile would be.
  const filled = await page.evaluate(() => {
    const chunk = "x".repeat(256 * 1024);
    let i = 0;
    for (let size = chunk.length; size >= 16;) {
      try {
        localStorage.setItem(`filler:${i++}`, chunk.slice(0, size));
      } catch {
        size = Math.floor(size / 2);
      }
    }
    return i;
  });
  assert.ok(filled > 0);

  const card = page.locator(".user-template-card").filter({ hasText: "Monaco night" });
  await card.hover();
  page.once("dialog", (d) => d.accept("A much longer name that no longer fits in storage"));
  await card.getByRole("button", { name: "Rename template" }).click();
  const alert = page.getByRole("alert");
  await alert.waitFor();
  assert.match(await alert.innerText(), /Could not save: storage is full/);
  assert.deepEqual(await cardNames(), ["Monaco night", "Spa wet", "Two screens"]);
  assert.equal(await stored(KEY), before);
  await shot("storage-full");

  await alert.getByRole("button", { name: "Dismiss" }).click();
  await alert.waitFor({ state: "detached" });
  await page.evaluate(() => {
    for (const k of Object.keys(localStorage))
      if (k.startsWith("filler:")) localStorage.removeItem(k);
  });
});
