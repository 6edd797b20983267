// Readable from a sofa: at 1280×720 every starter's timing tower shows the whole field
// (its rows shrink, and a list longer than that scrolls to its last car), and at the
// TV text size the tower's text is at least 20 px tall at 1920×1080.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually, startStack } from "./harness.mjs";

let stack, page;

before(async () => {
  stack = await startStack(["--synthetic", "race", "--speed", "1", "--start-ms", "900000"], {
    width: 1280,
    height: 720,
  });
  ({ page } = stack);
  await page.addInitScript(() =>
    localStorage.setItem(
      "vantor:onboarding",
      JSON.stringify({ schemaVersion: 1, completed: true }),
    ),
  );
});

after(async () => {
  await stack?.close();
});

/** Rows of the tower, and how many of them lie wholly inside its visible list. */
function towerRows() {
  return page.evaluate(() => {
    const tower = document.querySelector('[aria-label="Timing tower"]');
    if (!tower) return null;
    const list = tower.querySelector(".tm-scroll").getBoundingClientRect();
    const rows = [...tower.querySelectorAll("tbody tr")];
    const inside = rows.filter((r) => {
      const b = r.getBoundingClientRect();
      return b.top >= list.top - 1 && b.bottom <= list.bottom + 1;
    });
    const code = tower.querySelector(".tm-code");
    const scroller = tower.querySelector(".tm-scroll");
    scroller.scrollTop = scroller.scrollHeight;
    const last = rows.at(-1)?.getBoundingClientRect();
    return {
      rows: rows.length,
      inside: inside.length,
      lastReachable: last !== undefined && last.bottom <= list.bottom + 1,
      textPx: code ? code.getBoundingClientRect().height : 0,
    };
  });
}

test("at 1280×720 every starter with a tower shows the whole field", async () => {
  for (const id of ["race-day", "race-day-multi", "quali-mode", "pit-wall"]) {
    await page.goto(`${stack.site.url}/session?template=starter%3A${id}`);
    const seen = await eventually(
      async () => {
        const t = await towerRows();
        return t && t.rows >= 20 ? t : null;
      },
      { what: `the tower of ${id}` },
    );
    // The synthetic race runs 22 cars; a 20-car field fits without scrolling.
    assert.ok(seen.inside >= 20, `${id}: ${seen.inside} of ${seen.rows} rows visible`);
    assert.ok(seen.lastReachable, `${id}: the last car cannot be scrolled to`);
  }
});

test("at the TV text size the tower's text is at least 20 px tall at 1920×1080", async () => {
  await page.setViewportSize({ width: 1920, height: 1080 });
  await page.goto(`${stack.site.url}/session`);
  const normal = await eventually(async () => (await towerRows())?.textPx || null, {
    what: "the tower",
  });
  await page.evaluate(() => {
    const key = "vantor:settings";
    const stored = JSON.parse(localStorage.getItem(key) ?? "null") ?? {
      schemaVersion: 1,
      syncDriftThresholdMs: 300,
      syncCheckIntervalMs: 3000,
      audioAnchor: true,
      spoilerDefault: "live",
      aiKeyKind: "none",
    };
    localStorage.setItem(key, JSON.stringify({ ...stored, textSize: "tv" }));
  });
  await page.reload();
  const tv = await eventually(
    async () => {
      const px = (await towerRows())?.textPx ?? 0;
      return px > normal ? px : null;
    },
    { what: "the larger text" },
  );
  assert.ok(tv >= 20, `tower text ${tv} px tall at TV size (normal: ${normal} px)`);
});
