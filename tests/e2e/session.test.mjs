// The session page in Chromium shows the simulator's race through the live state
// provider, goes stale when MultiViewer stops answering and recovers after.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { chipValue, eventually, startStack } from "./harness.mjs";

let stack, sim, page;

before(async () => {
  stack = await startStack(["--synthetic", "race", "--speed", "10", "--start-ms", "900000"]);
  ({ sim, page } = stack);
});

after(async () => {
  await stack?.close();
});

const dataPill = () =>
  page.getByRole("status", { name: /^Data source:/ }).getAttribute("aria-label");

test("live race state arrives, laps advance, stale on silence, recovers", async () => {
  await page.goto(`${stack.site.url}/session`);
  await eventually(async () => (await dataPill())?.startsWith("Data source: LIVE"), {
    what: "LIVE data",
  });

  // The lap chip shows the simulator's race and moves on with it.
  const first = await eventually(
    async () => {
      const t = await lapText();
      return /^\d+\s*\/\s*\d+$/.test(t) ? t : null;
    },
    { what: "a lap number" },
  );
  await eventually(async () => (await lapText()) !== first, {
    what: "the lap to advance",
    timeout: 60_000,
  });

  // No answers for three poll periods: the data is marked stale, then live again.
  await sim.control({ fault: { dropConnection: true } });
  await eventually(async () => (await dataPill())?.startsWith("Data source: STALE"), {
    what: "STALE",
    timeout: 30_000,
  });
  await sim.control({ fault: null });
  await eventually(async () => (await dataPill())?.startsWith("Data source: LIVE"), {
    what: "LIVE again",
    timeout: 30_000,
  });
  assert.ok(true);
});

async function lapText() {
  return (await chipValue(page, "Lap").innerText()).replace(/\s+/g, " ").trim();
}
