// The connection pill in Chromium follows the simulator through faults.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  eventually,
  launchBrowser,
  serveInterface,
  startSimulator,
} from "./harness.mjs";

let sim, site, browser, page;

before(async () => {
  sim = await startSimulator(["--synthetic", "race", "--speed", "4"]);
  site = await serveInterface(sim.url);
  browser = await launchBrowser();
  page = await browser.newPage({ viewport: { width: 1600, height: 900 } });
});

after(async () => {
  await browser?.close();
  await site?.close();
  await sim?.stop();
});

const pill = () =>
  page.getByRole("button", { name: /^MultiViewer connection:/ }).innerText();

test("connected, then degraded when slow, offline after three failures, connected again", async () => {
  await page.goto(`${site.url}/`);
  await eventually(async () => (await pill()).startsWith("MV connected"), {
    what: "MV connected",
  });

  // Pings answering after more than two seconds count as degraded, without an error.
  await sim.control({ fault: { latencyMs: 2500 } });
  await eventually(async () => (await pill()) === "MV degraded", {
    what: "MV degraded",
    timeout: 20_000,
  });

  // Server errors: degraded with the reason, then offline after the third in a row.
  await sim.control({ fault: { status: 500 } });
  await eventually(
    async () => (await pill()).startsWith("MV degraded · HTTP 500"),
    { what: "degraded · HTTP 500" },
  );
  await eventually(
    async () => (await pill()).startsWith("MV offline · HTTP 500"),
    {
      what: "MV offline",
      timeout: 30_000,
    },
  );

  await sim.control({ fault: null });
  await eventually(async () => (await pill()).startsWith("MV connected"), {
    what: "recovery",
    timeout: 20_000,
  });
  assert.match(await pill(), /^MV connected · \d+ms$/);
});
