// The battle cam in Chromium against the simulator's synthetic race: the tiles show
// the observer's pick, and MultiViewer's windows for the two cars lie over the tiles
// and change with the pick.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually, startStack } from "./harness.mjs";

let stack, page, sim;

before(async () => {
  stack = await startStack(
    ["--synthetic", "race", "--speed", "4", "--start-ms", "1040000", "--with-player"],
    { width: 1280, height: 720 },
  );
  ({ page, sim } = stack);
});

after(async () => {
  await stack?.close();
});

async function mvPlayers() {
  const { players } = await sim.graphql(
    "{ players { id driverData { tla } bounds { x y width height } } }",
  );
  return players;
}

/** Each battle-cam tile's car code and its rectangle on the screen. */
function tiles() {
  return page.evaluate(() => {
    const top = window.screenY + (window.outerHeight - window.innerHeight);
    return ["battle-lead", "battle-chase"].map((id) => {
      const slot = document.querySelector(`[data-slot-id="${id}"]`);
      const r = slot.getBoundingClientRect();
      const car = slot.querySelector(".battle-car")?.textContent ?? "";
      return {
        code: car.split(" ")[1] ?? null,
        left: window.screenX + r.left,
        top: top + r.top,
        right: window.screenX + r.right,
        bottom: top + r.bottom,
      };
    });
  });
}

/** The battle cam's two windows when they show the tiles' cars, lead first; else null. */
async function battleWindows() {
  const [lead, chase] = await tiles();
  if (!lead.code || !chase.code) return null;
  const onboards = (await mvPlayers()).filter((p) => p.driverData?.tla);
  const found = [lead, chase].map((t) => onboards.find((p) => p.driverData.tla === t.code));
  return found.every(Boolean) && onboards.length === 2 ? { tiles: [lead, chase], found } : null;
}

test("the battle cam's windows follow the pick and cover their tiles", async () => {
  await page.goto(`${stack.site.url}/session`);
  const first = await eventually(battleWindows, { what: "windows for the pick", timeout: 60_000 });
  for (const [i, p] of first.found.entries()) {
    const t = first.tiles[i];
    const b = p.bounds;
    assert.ok(
      b.x <= t.left && b.y <= t.top && b.x + b.width >= t.right && b.y + b.height >= t.bottom,
      `window ${JSON.stringify(b)} does not cover tile ${JSON.stringify(t)}`,
    );
    assert.ok(b.width - (t.right - t.left) <= 2 && b.height - (t.bottom - t.top) <= 2);
  }

  // The next pick closes that pair and opens the new one in its place.
  const firstIds = first.found.map((p) => p.id);
  const next = await eventually(
    async () => {
      const w = await battleWindows();
      return w && w.found.every((p) => !firstIds.includes(p.id)) ? w : null;
    },
    { what: "the windows of the next pick", timeout: 90_000 },
  );
  assert.deepEqual(
    next.found.map((p) => p.bounds),
    first.found.map((p) => p.bounds),
  );
});
