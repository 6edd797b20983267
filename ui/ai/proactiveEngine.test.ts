// @vitest-environment node
/**
 * The insight engine's timing and freezing rules, with the clock faked and the real
 * client streaming from a local Messages API.
 */
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { readDiagnostics } from "../lib/diagnostics";
import type { LiveTimingState, RaceControlMessage } from "../lib/mv/snapshot";
import { DEFAULT_SETTINGS, type Settings } from "../lib/stores";
import { liveDriver, liveState } from "../test/liveState";
import { startMessagesApiMock, type MessagesApiMock } from "../test/messagesApiMock.js";
import { MODELS } from "./aiClient";
import { createChatSession, createTranscript, type Transcript } from "./chatSession";
import { PROACTIVE_SYSTEM_PROMPT } from "./proactive";
import { buildSessionContext } from "./sessionContext";
import {
  createProactiveEngine,
  type ProactiveEngine,
  type ProactiveInputs,
} from "./proactiveEngine";

let mock: MessagesApiMock;
beforeAll(async () => {
  mock = await startMessagesApiMock();
  // The client library loads with the first request; load it here, so the first
  // test's wait does not include compiling it.
  await import("@anthropic-ai/sdk");
});
afterAll(async () => {
  expect(mock.unexpected).toEqual([]);
  await mock.close();
});
beforeEach(() => {
  mock.reset();
  // Only the wall clock is faked: the client's own timers and the server stay real.
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2026-05-03T20:00:00Z"));
});
afterEach(() => {
  vi.useRealTimers();
});

const settings = (patch: Partial<Settings> = {}): Settings => ({
  ...DEFAULT_SETTINGS,
  aiKeyKind: "shared",
  aiSharedRelayUrl: mock.url,
  aiSharedToken: "friend-token",
  ...patch,
});

const flag = (n: number): RaceControlMessage => ({
  utc: `2026-05-03T20:${String(n).padStart(2, "0")}:00`,
  lap: 10,
  category: "flag",
  text: `YELLOW IN TRACK SECTOR ${n}`,
});

function live(messages: RaceControlMessage[], sessionId = "s1"): LiveTimingState {
  return {
    ...liveState([liveDriver(1, 1), liveDriver(4, 2)], { id: sessionId }),
    raceControl: messages,
  };
}

function inputs(state: LiveTimingState, patch: Partial<ProactiveInputs> = {}): ProactiveInputs {
  return {
    settings: settings(),
    state,
    spoilerMode: "live",
    viewerLap: null,
    recentRadio: () => [],
    projection: null,
    ...patch,
  };
}

let transcript: Transcript;
let engine: ProactiveEngine;
beforeEach(() => {
  transcript = createTranscript();
  engine = createProactiveEngine(transcript);
});

const insights = () => transcript.store.getState().messages.filter((m) => m.proactive);
const settled = () => vi.waitFor(() => expect(insights().every((m) => !m.streaming)).toBe(true));
const advance = (seconds: number) => vi.setSystemTime(Date.now() + seconds * 1000);

describe("the insight engine", () => {
  it("records the first state, then posts one streamed haiku sentence", async () => {
    engine.run(inputs(live([flag(1)])));
    expect(insights()).toEqual([]);

    mock.enqueue({ chunks: ["Yellow flag", " in sector 2."] });
    engine.run(inputs(live([flag(1), flag(2)])));
    await settled();
    expect(insights()).toMatchObject([
      {
        role: "assistant",
        text: "Yellow flag in sector 2.",
        model: MODELS.haiku,
        proactive: true,
        proactiveLabel: "Race control",
        streaming: false,
      },
    ]);
    const body = mock.requests[0]?.body;
    expect(body).toMatchObject({ model: MODELS.haiku, max_tokens: 200, stream: true });
    expect(body?.system).toEqual([
      { type: "text", text: PROACTIVE_SYSTEM_PROMPT, cache_control: { type: "ephemeral" } },
      { type: "text", text: buildSessionContext(live([flag(1), flag(2)]), "live", null) },
    ]);
    expect(body?.messages).toEqual([
      {
        role: "user",
        content:
          'Translate this race-control message into ONE plain-English sentence for a casual viewer (do not add commentary): "YELLOW IN TRACK SECTOR 2"',
      },
    ]);
  });

  it("drops events inside the interval for good and posts the next one after it", async () => {
    const messages = [flag(1)];
    engine.run(inputs(live(messages)));
    engine.run(inputs(live((messages.push(flag(2)), messages))));
    await settled();

    advance(60);
    engine.run(inputs(live((messages.push(flag(3)), messages))));
    advance(31);
    engine.run(inputs(live(messages))); // the dropped event does not come back
    await settled();
    expect(insights()).toHaveLength(1);

    engine.run(inputs(live((messages.push(flag(4)), messages))));
    await settled();
    expect(insights()).toHaveLength(2);
    expect(mock.requests.map((r) => JSON.stringify(r.body.messages))).toEqual([
      expect.stringContaining("SECTOR 2"),
      expect.stringContaining("SECTOR 4"),
    ]);
  });

  it("honours a longer interval from the settings", async () => {
    const slow = { settings: settings({ aiProactiveMinIntervalSec: 300 }) };
    engine.run(inputs(live([flag(1)]), slow));
    engine.run(inputs(live([flag(1), flag(2)]), slow));
    await settled();
    advance(299);
    engine.run(inputs(live([flag(1), flag(2), flag(3)]), slow));
    advance(2);
    engine.run(inputs(live([flag(1), flag(2), flag(3), flag(4)]), slow));
    await settled();
    expect(insights()).toHaveLength(2);
  });

  it("keeps one insight in flight and takes up the changes afterwards", async () => {
    engine.run(inputs(live([flag(1)])));
    mock.enqueue({ chunks: ["a", "b", "c"], delayMs: 80 });
    engine.run(inputs(live([flag(1), flag(2)])));
    advance(120);
    engine.run(inputs(live([flag(1), flag(2), flag(3)]))); // skipped: still streaming
    expect(insights()).toHaveLength(1);
    await settled();

    engine.run(inputs(live([flag(1), flag(2), flag(3)])));
    await settled();
    expect(insights()).toHaveLength(2);
    expect(JSON.stringify(mock.requests[1]?.body.messages)).toContain("SECTOR 3");
  });

  it("freezes in delayed mode and posts at most one of what piled up on return", async () => {
    engine.run(inputs(live([flag(1)])));
    const piled = [flag(1)];
    for (let n = 2; n <= 11; n++) {
      piled.push(flag(n));
      engine.run(inputs(live(piled), { spoilerMode: "delayed", viewerLap: 3 }));
    }
    expect(insights()).toEqual([]);
    engine.run(inputs(live(piled)));
    await settled();
    expect(insights()).toHaveLength(1);
    expect(JSON.stringify(mock.requests[0]?.body.messages)).toContain("SECTOR 2");
  });

  it.each<[string, () => Partial<ProactiveInputs>]>([
    ["the settings are not read", () => ({ settings: null })],
    ["no credentials are set", () => ({ settings: { ...DEFAULT_SETTINGS } })],
    ["insights are switched off", () => ({ settings: settings({ aiProactiveEnabled: false }) })],
  ])("stays silent and remembers nothing while %s", async (_name, patch) => {
    engine.run(inputs(live([flag(1)])));
    engine.run(inputs(live([flag(1), flag(2)]), patch()));
    expect(insights()).toEqual([]);
    engine.run(inputs(live([flag(1), flag(2)])));
    await settled();
    expect(insights()).toHaveLength(1);
  });

  it("starts over in a new session without commenting on what it already holds", () => {
    engine.run(inputs(live([flag(1)], "s1")));
    engine.run(inputs(live([flag(1), flag(2)], "s2")));
    expect(insights()).toEqual([]);
    expect(mock.requests).toHaveLength(0);
  });

  it("reports a failure on the insight and still waits the full interval", async () => {
    mock.enqueue({
      status: 403,
      body: { type: "error", error: { type: "permission_error", message: "no" } },
    });
    engine.run(inputs(live([flag(1)])));
    engine.run(inputs(live([flag(1), flag(2)])));
    await settled();
    expect(insights()[0]?.error).toMatch(/^Your Anthropic key doesn't have permission/);
    expect(readDiagnostics().at(-1)?.text).toMatch(/^proactive Race control: 403 \{/);

    advance(30);
    engine.run(inputs(live([flag(1), flag(2), flag(3)])));
    await settled();
    expect(insights()).toHaveLength(1);
  });

  it("lets a question stream beside an insight, each into its own message", async () => {
    const chat = createChatSession(() => inputs(live([flag(1), flag(2)])), transcript);
    engine.run(inputs(live([flag(1)])));
    mock.enqueue(
      { chunks: ["insight ", "text"], delayMs: 40 },
      { chunks: ["answer ", "text"], delayMs: 40 },
    );
    engine.run(inputs(live([flag(1), flag(2)])));
    chat.sendChatMessage("what happened?");
    await vi.waitFor(() => expect(transcript.store.getState().busy).toBe(false));
    await settled();
    expect(transcript.store.getState().messages.map((m) => m.text)).toEqual([
      "insight text",
      "what happened?",
      "answer text",
    ]);
  });

  it("aborts the insight in flight when the panel goes away", async () => {
    engine.run(inputs(live([flag(1)])));
    mock.enqueue({ chunks: ["never"], hold: true });
    engine.run(inputs(live([flag(1), flag(2)])));
    await vi.waitFor(() => expect(insights()[0]?.text).toBe("never"));
    engine.dispose();
    await settled();
    expect(insights()[0]?.error).toBe("Request was aborted.");
  });
});
