// The track map in Chromium against the simulator's race: the cars' positions are
// asked for in a request of their own only while a map is on screen, the dots move
// between polls, the circuit's outline appears after about a lap, and delayed mode
// shows no cars.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { eventually, startStack } from "./harness.mjs";

const TEMPLATE_ID = "forked:race-day:1765900000000";

const slot = (id, type, [x, y, w, h], content) => ({
  id,
  type,
  position: { x, y, w, h },
  content,
  pinned: false,
});
const widget = (widgetId) => ({ kind: "widget", widgetId });

// Race Day with the track map where the championships sit.
const template = {
  schemaVersion: 17,
  id: TEMPLATE_ID,
  name: "Race Day with a map",
  description: "Race Day with the track map.",
  applicableSessions: ["race", "sprint"],
  origin: "forked",
  parentId: "starter:race-day",
  gridSize: { cols: 12, rows: 12 },
  slots: [
    slot("timing", "data_panel", [0, 0, 2, 7], widget("timing-tower")),
    slot("world-feed", "video_main", [2, 0, 7, 7], { kind: "mv_video", feedId: "world-feed" }),
    slot("track-map", "data_panel", [0, 7, 3, 3], widget("track-map")),
    slot("race-control", "data_panel", [0, 10, 3, 2], widget("race-control-feed")),
  ],
  createdAt: "2026-12-17T00:00:00.000Z",
  updatedAt: "2026-12-17T00:00:00.000Z",
};

let stack, page;
const sent = [];

before(async () => {
  // Twice the real pace: a lap in about 45 s, and three seconds between polls still
  // only six seconds of racing.
  stack = await startStack(["--synthetic", "race", "--speed", "2", "--start-ms", "1500000"]);
  ({ page } = stack);
  page.on("request", (request) => {
    const body = request.postData();
    if (request.method() === "POST" && body !== null && body.includes('"query"')) {
      sent.push({ at: Date.now(), query: JSON.parse(body).query });
    }
  });
  await page.addInitScript(
    (value) => {
      localStorage.setItem(
        "vantor:onboarding",
        JSON.stringify({ schemaVersion: 1, completed: true }),
      );
      localStorage.setItem("vantor:user-templates", value);
    },
    JSON.stringify({ schemaVersion: 1, templates: [template] }),
  );
});

after(async () => {
  await stack?.close();
});

const positionRequests = (since = 0) =>
  sent.filter((r) => r.at >= since && r.query.startsWith("query TrackPosition"));
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test("the track map asks for positions while shown, moves its dots and draws the circuit", async () => {
  await page.goto(`${stack.site.url}/session?template=${encodeURIComponent(TEMPLATE_ID)}`);
  const map = page.getByRole("region", { name: "Track map" });
  await map.getByText(/^\d+ on track$/).waitFor({ timeout: 30_000 });

  // A car's dot moves on between two answers.
  const dot = map.locator("g.tmap-car").first();
  const car = await dot.getAttribute("data-car");
  const place = () => map.locator(`g[data-car="${car}"]`).evaluate((g) => g.style.transform);
  const first = await place();
  await eventually(async () => (await place()) !== first, { what: "the dot to move" });

  // The snapshot is asked for as ever, without positions; the map's own request comes
  // at most once a period.
  const snapshots = sent.filter((r) => r.query.startsWith("query Snapshot"));
  assert.ok(snapshots.length > 0);
  assert.ok(snapshots.every((r) => !r.query.includes("Position")));
  const from = Date.now();
  await sleep(9_000);
  const inWindow = positionRequests(from).length;
  assert.ok(inWindow >= 2 && inWindow <= 4, `${inWindow} position requests in 9 s`);

  // About a lap later the outline is drawn.
  await map.getByTestId("outline").waitFor({ timeout: 120_000 });
  assert.match(await map.getByTestId("outline").getAttribute("d"), /^M.* Z$/);

  // Delayed mode: no cars, no requests.
  await page.getByRole("button", { name: /^Spoiler mode: / }).click();
  await map.getByText("Car positions are hidden in delayed mode.").waitFor();
  assert.equal(await map.locator("g.tmap-car").count(), 0);
  const hiddenFrom = Date.now();
  await sleep(7_000);
  assert.equal(positionRequests(hiddenFrom).length, 0);

  // Back to live, then the map taken off the page: the requests stop with it.
  await page.getByRole("button", { name: /^Spoiler mode: / }).click();
  await map.locator("g.tmap-car").first().waitFor();
  const tile = page.getByLabel("Slot: track-map");
  await tile.getByRole("button", { name: "Slot settings" }).click();
  const editor = page
    .getByRole("dialog", { name: "Edit slot: track-map" })
    .or(page.getByLabel("Edit slot: track-map"));
  await editor.getByRole("button", { name: "Empty", exact: true }).click();
  await editor.getByRole("button", { name: "Save" }).click();
  await tile.getByText("Empty slot", { exact: true }).waitFor();
  const goneFrom = Date.now();
  await sleep(7_000);
  assert.equal(positionRequests(goneFrom).length, 0);
});
