// The settings page in Chromium against the simulator replaying a real session:
// what the browser build can and cannot do, changes kept across a reload (credentials
// only for the page's life), and the favourites roster switching from the built-in
// grid to the session's own drivers once MultiViewer answers.
import assert from "node:assert/strict";
import { existsSync, mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { eventually, repo, startStack } from "./harness.mjs";

const recording = join(repo, "..", "shared", "fixtures", "livetiming", "2025-miami-sprint");
const skip = existsSync(recording) ? false : `real recordings not found at ${recording}`;
// Screenshots for a look by eye, when asked for.
const SHOTS = process.env.E2E_SHOTS;

let stack, page;

before(async () => {
  if (skip) return;
  stack = await startStack(["--recording", recording, "--start-ms", "4200000", "--speed", "4"]);
  ({ page } = stack);
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  await stack?.close();
});

async function shot(name) {
  if (!SHOTS) return;
  const content = page.locator(".app-content");
  for (const [w, h] of [
    [1920, 1080],
    [1280, 720],
  ]) {
    await page.setViewportSize({ width: w, height: h });
    const height = await content.evaluate((el) => el.scrollHeight);
    for (let top = 0, i = 0; top < height; top += h - 100, i++) {
      await content.evaluate((el, y) => el.scrollTo(0, y), top);
      await page.screenshot({ path: join(SHOTS, `${name}-${w}x${h}-${i}.png`) });
    }
  }
  await content.evaluate((el) => el.scrollTo(0, 0));
  await page.setViewportSize({ width: 1920, height: 1080 });
}

const stored = () =>
  page.evaluate(() => JSON.parse(localStorage.getItem("vantor:settings") ?? "null"));

test(
  "the browser build: notices, saved changes, credentials kept out of storage",
  { skip },
  async () => {
    await page.goto(`${stack.site.url}/settings`);
    await page.getByRole("button", { name: "Reset to defaults" }).waitFor();

    const mv = page.getByRole("region", { name: "MultiViewer" });
    assert.match(await mv.innerText(), /running Vantor in browser-dev mode/);
    assert.equal(await mv.getByRole("button").count(), 0);
    const radio = page.getByRole("region", { name: "AI Radio (Whisper)" });
    assert.match(await radio.innerText(), /AI Radio runs only inside the Vantor desktop app/);
    assert.equal(await radio.getByRole("checkbox").count(), 0);

    const drift = page.getByLabel("Drift threshold (ms)");
    await drift.fill("20");
    assert.equal(await stored(), null, "an out-of-range drift was saved");
    await drift.fill("150");
    await page.getByText("Saved", { exact: true }).waitFor();
    await page.getByLabel("Key kind").selectOption("byo");
    await page.getByLabel("Anthropic API key").fill("sk-ant-e2e-secret");
    const text = await page.evaluate(() => JSON.stringify({ ...localStorage }));
    assert.ok(!text.includes("sk-ant-e2e-secret"), "the key reached local storage");
    await shot("settings-browser");

    await page.reload();
    await page.getByRole("button", { name: "Reset to defaults" }).waitFor();
    assert.equal(await page.getByLabel("Drift threshold (ms)").inputValue(), "150");
    assert.equal(await page.getByLabel("Key kind").inputValue(), "byo");
    // Without the desktop host there is no credential store: the key lived in the page only.
    assert.equal(await page.getByLabel("Anthropic API key").inputValue(), "");
  },
);

test("the favourites roster switches to the session's drivers within 10 s", { skip }, async () => {
  await stack.sim.control({ fault: { status: 500 } });
  await page.goto(`${stack.site.url}/settings`);
  const rosterButton = page.getByRole("button", { name: /^(From |Refreshing)/ });
  await page.getByText("Showing the 2026 demo grid (22 drivers)", { exact: false }).waitFor();
  await eventually(async () => (await rosterButton.innerText()) === "From fixture", {
    what: "the fixture roster",
  });
  assert.equal(await page.getByRole("button", { name: "Add DOO to favorites" }).count(), 0);

  await page.getByRole("button", { name: "Add VER to favorites" }).click();
  await stack.sim.control({ fault: null });
  const switchedAt = Date.now();
  await eventually(async () => (await rosterButton.innerText()) === "From MV", {
    timeout: 12_000,
    what: "the live roster",
  });
  assert.ok(Date.now() - switchedAt <= 11_000, "the roster took longer than 10 s to switch");
  // Miami 2025: twenty cars, Doohan and Tsunoda among them.
  assert.match(await page.getByText("Available drivers").innerText(), /\(20\)/);
  await page.getByRole("button", { name: "Add DOO to favorites" }).click();
  assert.equal(await page.getByText("Showing the 2026 demo grid", { exact: false }).count(), 0);
  const favorites = await page.evaluate(() => localStorage.getItem("vantor:favorites"));
  assert.deepEqual(JSON.parse(favorites).driverNumbers, [3, 7]);
  await shot("settings-favorites-live");
});
