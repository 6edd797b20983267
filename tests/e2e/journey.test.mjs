// A new user's first minutes in Chromium against the simulator: onboarding, Race
// Day following the race, the spoiler switch, and editing a slot, which forks the
// starter into a template of the user's own that survives a reload.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { chipValue, eventually, startStack } from "./harness.mjs";

let stack, page;

before(async () => {
  stack = await startStack(["--synthetic", "race", "--speed", "10", "--start-ms", "600000"]);
  ({ page } = stack);
});

after(async () => {
  await stack?.close();
});

test("onboarding, Race Day live, spoiler switch, slot edit forks and persists", async () => {
  await page.goto(`${stack.site.url}/`);

  // Onboarding: four steps (the connection step is skipped once MultiViewer answers).
  const dialog = page.getByRole("dialog", { name: "Welcome to Vantor" });
  await dialog.waitFor();
  for (let i = 0; i < 3 && (await dialog.getByRole("button", { name: "Next" }).count()) > 0; i++) {
    await dialog.getByRole("button", { name: "Next" }).click();
  }
  await dialog.getByRole("button", { name: "Done" }).click();
  await dialog.waitFor({ state: "detached" });
  await page.reload();
  await page.getByRole("heading", { level: 1 }).waitFor();
  assert.equal(await dialog.count(), 0, "onboarding came back after completing it");

  // Race Day from the starter list.
  await page
    .locator("a.template-card-link")
    .filter({ has: page.getByText("Race Day", { exact: true }) })
    .click();
  await page.waitForURL(/\/session\?template=starter%3Arace-day$/);

  // Lap and flag chips follow the simulator.
  const lap = await eventually(
    async () => {
      const t = (await chipValue(page, "Lap").innerText()).replace(/\s+/g, " ").trim();
      return /^\d+ \/ \d+$/.test(t) ? t : null;
    },
    { what: "a lap number" },
  );
  await eventually(
    async () => (await chipValue(page, "Lap").innerText()).replace(/\s+/g, " ").trim() !== lap,
    {
      what: "the lap chip to move on",
      timeout: 60_000,
    },
  );
  const flag = await page.getByRole("status", { name: /^Flag: / }).getAttribute("aria-label");
  assert.match(flag ?? "", /^Flag: \S/);

  // Spoiler mode: live → delayed.
  const toggle = page.getByRole("button", { name: /^Spoiler mode: / });
  assert.equal(await toggle.getAttribute("aria-label"), "Spoiler mode: live. Click to toggle.");
  await toggle.click();
  await eventually(
    async () =>
      (await toggle.getAttribute("aria-label")) === "Spoiler mode: delayed. Click to toggle.",
    {
      what: "delayed mode",
    },
  );

  // Edit the first slot: empty it. The starter is forked and the address names the fork.
  const firstSlot = page.getByRole("region", { name: /^Slot: / }).first();
  const slotLabel = await firstSlot.getAttribute("aria-label");
  const slotId = slotLabel.replace(/^Slot: /, "");
  await firstSlot.getByRole("button", { name: "Slot settings" }).click();
  const editor = page
    .getByRole("dialog", { name: `Edit slot: ${slotId}` })
    .or(page.getByLabel(`Edit slot: ${slotId}`));
  await editor.getByRole("button", { name: "Empty", exact: true }).click();
  await editor.getByRole("button", { name: "Save" }).click();
  await page.waitForURL((url) => {
    const id = new URL(url).searchParams.get("template") ?? "";
    return id !== "" && !id.startsWith("starter:");
  });
  const forkId = new URL(page.url()).searchParams.get("template");
  const emptied = () => page.getByLabel(slotLabel).getByText("Empty slot", { exact: true });
  await emptied().waitFor();

  // A reload keeps the fork and the edit.
  await page.reload();
  await emptied().waitFor();
  assert.equal(new URL(page.url()).searchParams.get("template"), forkId);

  // The home page lists it among the user's templates, linking to its new id.
  await page.goto(`${stack.site.url}/`);
  const link = page.locator(
    `section[aria-labelledby="user-templates-heading"] a[href="/session?template=${encodeURIComponent(forkId)}"]`,
  );
  await link.first().waitFor();
});
