// VantorChat in Chromium on Race Day against the simulator, with a relay standing in
// for the Messages API on the loopback address: a question is answered with the live
// state as context, and a race-control message brings an unprompted insight.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startMessagesApiMock } from "../../ui/test/messagesApiMock.js";
import { eventually, startStack } from "./harness.mjs";

const PROACTIVE = "posting a proactive auto-insight";
let stack, page, relay;
const outside = [];

before(async () => {
  relay = await startMessagesApiMock({
    respond: (request) =>
      JSON.stringify(request.body.system ?? "").includes(PROACTIVE)
        ? { chunks: ["Marshals", " are", " waving", " yellows."], delayMs: 30 }
        : {
            chunks: ["From", " the", " timing", " tower:", " leader", " ahead."],
            delayMs: 300,
          },
  });
  stack = await startStack(["--synthetic", "race", "--speed", "10", "--start-ms", "900000"]);
  ({ page } = stack);
  // Nothing leaves the machine: the season service is refused, and anything else
  // outside the loopback address is noted and refused too.
  await page.route(
    (url) => url.hostname !== "127.0.0.1",
    (route) => {
      const host = new URL(route.request().url()).hostname;
      if (host !== "api.jolpi.ca") outside.push(route.request().url());
      return route.abort();
    },
  );
  // The relay as a user would configure it. Outside the desktop host there is no
  // credential store, so the token reaches the page the way an older version stored
  // it: inside the settings record.
  const settings = {
    schemaVersion: 1,
    syncDriftThresholdMs: 300,
    syncCheckIntervalMs: 3000,
    audioAnchor: true,
    spoilerDefault: "live",
    aiKeyKind: "shared",
    aiSharedRelayUrl: `${relay.url}/anthropic/`,
    aiSharedToken: "e2e-friend-token",
    aiProactiveMinIntervalSec: 30,
    aiProactiveTypeChampionship: false,
    aiProactiveTypePitStop: false,
    aiProactiveTypeFastestLap: false,
    aiProactiveTypeWeather: false,
    aiProactiveTypeTireLife: false,
    aiProactiveTypeLeadChange: false,
  };
  await page.addInitScript((stored) => {
    localStorage.setItem("vantor:settings", stored);
  }, JSON.stringify(settings));
});

after(async () => {
  await stack?.close();
  await relay?.close();
});

test("a question is answered from the live race, and race control brings an insight", async () => {
  await page.goto(`${stack.site.url}/session?template=starter%3Arace-day`);
  const chat = page.getByRole("region", { name: "VantorChat" });
  const field = chat.getByRole("textbox", { name: "Question for VantorChat" });
  await field.waitFor();
  // Wait for live data, so the context holds the race.
  await eventually(
    async () =>
      (
        await page.getByRole("status", { name: /^Data source:/ }).getAttribute("aria-label")
      )?.startsWith("Data source: LIVE"),
    { what: "live data" },
  );

  await field.fill("Who is leading right now?");
  await chat.getByRole("button", { name: "Send" }).click();
  const answer = chat.locator(".chat-msg-answer");
  // The reply fills in piece by piece before it completes.
  await eventually(
    async () => {
      const t = await chat.locator(".chat-msg").nth(1).innerText();
      return /From the/.test(t) && !/leader ahead\./.test(t);
    },
    { what: "a partly streamed reply", interval: 20 },
  );
  await answer.filter({ hasText: "From the timing tower: leader ahead." }).waitFor();
  assert.match(await answer.innerText(), /haiku/);

  const question = relay.requests.find((r) =>
    JSON.stringify(r.body.messages).includes("Who is leading right now?"),
  );
  assert.ok(question, "the relay never saw the question");
  assert.equal(question.path, "/anthropic/v1/messages");
  assert.equal(question.headers["x-api-key"], "e2e-friend-token");
  assert.equal(question.headers["anthropic-dangerous-direct-browser-access"], "true");
  const context = question.body.system[1].text;
  assert.match(context, /^Session: .+ — Race\nLap: \d+ \/ \d+\n/);
  assert.match(context, /\nPositions:\n {2}P 1 [A-Z]{3} /);

  // An insight labelled as race control, about a message the feed shows.
  const insight = chat
    .locator(".chat-msg-insight")
    .filter({ hasText: "Marshals are waving yellows." });
  await insight.first().waitFor({ timeout: 120_000 });
  assert.match(
    await insight.first().innerText(),
    /^VantorChat · auto · Race control\s+haiku\s+Marshals are waving yellows\.$/i,
  );
  const asked = relay.requests.find((r) => JSON.stringify(r.body.system).includes(PROACTIVE));
  const quoted = /"(.*)"$/.exec(asked.body.messages[0].content)?.[1];
  assert.ok(quoted, "the insight prompt quotes no message");
  const feed = page.getByRole("region", { name: "Race Control" });
  await feed.getByText(quoted, { exact: true }).first().waitFor();
  assert.equal(asked.body.max_tokens, 200);

  assert.deepEqual(relay.unexpected, []);
  assert.deepEqual(outside, []);
});
