// Delayed mode in Chromium over the real 2025 Miami sprint, replayed by the
// simulator from just before the start to the flag: a viewer held at a lap before the
// red flag sees neither the red flag nor the result, and a viewer at a lap in the
// middle sees that lap's order, recorded by the page while the race ran.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { chipValue, eventually, repo, startStack } from "./harness.mjs";

const recording = join(repo, "..", "shared", "fixtures", "livetiming", "2025-miami-sprint");
const haveRecording = existsSync(recording);
const skip = haveRecording ? false : `real recordings not found at ${recording}`;

let stack, sim, page;
const outside = [];

before(async () => {
  if (!haveRecording) return;
  // 01:10:00 into the recording: the grid is formed, the start is a minute away. At
  // twenty times real speed the sprint takes about two minutes.
  stack = await startStack(["--recording", recording, "--start-ms", "4200000", "--speed", "20"]);
  ({ sim, page } = stack);
  // Nothing leaves the machine: the season service is refused, anything else noted.
  await page.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.hostname === "127.0.0.1") return route.continue();
    if (!url.hostname.endsWith("jolpi.ca")) outside.push(url.href);
    return route.abort();
  });
});

after(async () => {
  await stack?.close();
});

const towerCodes = () =>
  page.getByRole("region", { name: "Timing tower" }).locator("tbody tr .tm-code").allInnerTexts();

async function pageText() {
  return page.evaluate(() => {
    const titles = [...document.querySelectorAll("[title],[aria-label]")].map(
      (el) => `${el.getAttribute("title") ?? ""} ${el.getAttribute("aria-label") ?? ""}`,
    );
    return `${document.body.innerText}\n${titles.join("\n")}`;
  });
}

async function goToLap(lap) {
  const field = page.getByRole("textbox", { name: "Go to lap" });
  await field.fill(String(lap));
  await field.press("Enter");
  await eventually(async () => (await chipValue(page, "Lap").innerText()).startsWith(`${lap} /`), {
    what: `the lap chip at ${lap}`,
  });
}

test(
  "delayed before the red flag shows neither the red flag nor the result",
  { skip },
  async () => {
    await page.goto(`${stack.site.url}/session`);
    await eventually(async () => (await towerCodes()).length === 20, {
      what: "the grid",
    });
    const toggle = page.getByRole("button", { name: /^Spoiler mode: live/ });
    await toggle.click();
    // MultiViewer's clock is live here, and the scrubber is there all the same.
    await goToLap(0);
    const grid = await towerCodes();
    assert.equal(grid[0], "ANT", "Antonelli started from pole");

    let text = await pageText();
    assert.ok(!text.includes("RED FLAG"), "the red flag of lap 1 is hidden at lap 0");
    assert.ok(!/Red flag/.test(text), "the flag pill does not show it either");

    // The sprint runs to the flag while the viewer stays at lap 0.
    await eventually(async () => (await chipValue(page, "Data").innerText()).trim() === "REPLAY", {
      what: "the finished sprint",
      timeout: 200_000,
      interval: 1000,
    });
    await sim.control({ paused: true });
    const final = await (async () => {
      await page.getByRole("button", { name: /^Spoiler mode: delayed/ }).click();
      const order = await eventually(
        async () => {
          const codes = await towerCodes();
          return codes[0] === "NOR" ? codes : null;
        },
        { what: "the result in live mode" },
      );
      await page.getByRole("button", { name: /^Spoiler mode: live/ }).click();
      return order;
    })();
    assert.deepEqual(await towerCodes(), grid, "back in delayed mode at lap 0: the grid again");
    text = await pageText();
    assert.ok(!text.includes("RED FLAG"));
    assert.ok(!text.includes("CHEQUERED FLAG"));

    // Lap 8 as the page saw it: not the result, and nothing of the safety car of lap 15.
    await goToLap(8);
    const lap8 = await towerCodes();
    assert.notDeepEqual(lap8.slice(0, 10), final.slice(0, 10));
    assert.equal(lap8[0], "PIA", "Piastri led lap 8");
    text = await pageText();
    assert.ok(!text.includes("SAFETY CAR DEPLOYED"));
    assert.ok(
      !/\d:\d\d\.\d{3}/.test(await page.getByRole("region", { name: "Timing tower" }).innerText()),
    );

    assert.deepEqual(outside, [], "no request left the machine");
  },
);
