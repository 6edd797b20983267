// The connection pill in Chromium against the simulator.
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

// The status rules (slow answers, three failures in a row) have unit tests against a
// faked MultiViewer; what only a real run shows is that the built page reaches the
// simulator through the forwarded path and that a failing answer comes back through
// it to the pill.
test("connected through the forwarded path, a server error shown, then connected again", async () => {
  await page.goto(`${stack.site.url}/`);
  await eventually(async () => (await pill()).startsWith("MV connected"), {
    what: "MV connected",
  });

  await sim.control({ fault: { status: 500 } });
  await eventually(
    async () =>
      (await pill()).startsWith("MV degraded · MultiViewer answered with an error (HTTP 500)"),
    { what: "degraded with the server's error" },
  );

  await sim.control({ fault: null });
  await eventually(async () => (await pill()).startsWith("MV connected"), {
    what: "recovery",
    timeout: 20_000,
  });
  assert.match(await pill(), /^MV connected · \d+ms$/);
});
