// The connection pill in Chromium follows the simulator through faults.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually, startStack } from "./harness.mjs";

let stack, sim, page;

before(async () => {
  stack = await startStack(["--synthetic", "race", "--speed", "4"], {
    width: 1600,
    height: 900,
  });
  ({ sim, page } = stack);
});

after(async () => {
  await stack?.close();
});

const pill = () => page.getByRole("button", { name: /^MultiViewer connection:/ }).innerText();

test("connected, then degraded when slow, offline after three failures, connected again", async () => {
  await page.goto(`${stack.site.url}/`);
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
  await eventually(async () => (await pill()).startsWith("MV degraded · HTTP 500"), {
    what: "degraded · HTTP 500",
  });
  await eventually(async () => (await pill()).startsWith("MV offline · HTTP 500"), {
    what: "MV offline",
    timeout: 30_000,
  });

  await sim.control({ fault: null });
  await eventually(async () => (await pill()).startsWith("MV connected"), {
    what: "recovery",
    timeout: 20_000,
  });
  assert.match(await pill(), /^MV connected · \d+ms$/);
});
