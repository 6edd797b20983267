// @vitest-environment node
/** Questions through the real client against a local Messages API. */
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { readDiagnostics } from "../lib/diagnostics";
import { DEFAULT_SETTINGS, type Settings } from "../lib/stores";
import { liveDriver, liveState } from "../test/liveState";
import { startMessagesApiMock, type MessagesApiMock } from "../test/messagesApiMock.js";
import { MODELS } from "./aiClient";
import { CHAT_SYSTEM_PROMPT } from "./chatPrompts";
import { buildSessionContext } from "./sessionContext";
import {
  NOT_CONFIGURED,
  chatHistory,
  createChatSession,
  createTranscript,
  type ChatInputs,
  type ChatMessage,
  type ChatSession,
} from "./chatSession";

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
beforeEach(() => mock.reset());

const relaySettings = (patch: Partial<Settings> = {}): Settings => ({
  ...DEFAULT_SETTINGS,
  aiKeyKind: "shared",
  aiSharedRelayUrl: mock.url,
  aiSharedToken: "friend-token",
  ...patch,
});

function session(inputs: Partial<ChatInputs> = {}, messages: ChatMessage[] = []) {
  const transcript = createTranscript();
  for (const m of messages) transcript.append(m);
  const radioCounts: number[] = [];
  const chat = createChatSession(
    () => ({
      settings: relaySettings(),
      state: liveState([liveDriver(4, 1)]),
      spoilerMode: "live",
      viewerLap: null,
      recentRadio: (count) => {
        radioCounts.push(count);
        return [];
      },
      ...inputs,
    }),
    transcript,
  );
  return { chat, transcript, radioCounts, messages: () => transcript.store.getState().messages };
}

const idle = (chat: ChatSession) =>
  vi.waitFor(() => expect(chat.transcript.store.getState().busy).toBe(false));

describe("sendChatMessage", () => {
  it("streams the reply into its message in arrival order and frees the form", async () => {
    mock.enqueue({ chunks: ["PIA", " leads", " NOR."], delayMs: 5 });
    const { chat, transcript, messages, radioCounts } = session();
    const seen: string[] = [];
    transcript.store.subscribe((s) => {
      const reply = s.messages[1];
      if (reply !== undefined && seen.at(-1) !== reply.text) seen.push(reply.text);
    });

    expect(chat.sendChatMessage("  Who leads?  ")).toBe(true);
    expect(transcript.store.getState().busy).toBe(true);
    await idle(chat);

    expect(seen).toEqual(["", "PIA", "PIA leads", "PIA leads NOR."]);
    expect(messages()).toMatchObject([
      { role: "user", text: "Who leads?" },
      { role: "assistant", text: "PIA leads NOR.", streaming: false, model: MODELS.haiku },
    ]);
    expect(messages()[1]?.error).toBeUndefined();
    expect(radioCounts).toEqual([12]);
    const body = mock.requests[0]?.body;
    expect(body).toMatchObject({ model: MODELS.haiku, max_tokens: 1024, stream: true });
    expect(body?.system).toEqual([
      { type: "text", text: CHAT_SYSTEM_PROMPT, cache_control: { type: "ephemeral" } },
      { type: "text", text: buildSessionContext(liveState([liveDriver(4, 1)]), "live", null) },
    ]);
  });

  it("sends reasoning questions to sonnet", async () => {
    const { chat, messages } = session();
    chat.sendChatMessage("Why did VER pit so early?");
    await idle(chat);
    expect(messages()[1]?.model).toBe(MODELS.sonnet);
    expect(mock.requests[0]?.body.model).toBe(MODELS.sonnet);
  });

  it("ignores blank questions, questions before the settings are read, and a second question in flight", async () => {
    const { chat, messages } = session();
    expect(chat.sendChatMessage("   ")).toBe(false);
    expect(session({ settings: null }).chat.sendChatMessage("hi")).toBe(false);

    mock.enqueue({ chunks: ["slow"], delayMs: 100 });
    expect(chat.sendChatMessage("first")).toBe(true);
    expect(chat.sendChatMessage("second")).toBe(false);
    await idle(chat);
    expect(messages().map((m) => m.text)).toEqual(["first", "slow"]);
    expect(mock.requests).toHaveLength(1);
  });

  it("fails at once without credentials and sends nothing", () => {
    const { chat, messages, transcript } = session({ settings: { ...DEFAULT_SETTINGS } });
    chat.sendChatMessage("hello");
    expect(messages()[1]).toMatchObject({ streaming: false, error: NOT_CONFIGURED });
    expect(transcript.store.getState().busy).toBe(false);
    expect(mock.requests).toHaveLength(0);
  });

  it("sends the last ten finished turns, never failed replies or insights", async () => {
    const turns: ChatMessage[] = Array.from({ length: 12 }, (_, i) => ({
      id: `t${i}`,
      role: i % 2 === 0 ? "user" : "assistant",
      text: `turn ${i}`,
    }));
    const earlier: ChatMessage[] = [
      ...turns,
      { id: "q", role: "user", text: "question whose reply failed" },
      {
        id: "f",
        role: "assistant",
        text: "partial",
        error: "Anthropic had a service issue (5xx).",
      },
      {
        id: "p",
        role: "assistant",
        text: "an insight",
        proactive: true,
        proactiveLabel: "Pit stop",
      },
      { id: "e", role: "assistant", text: "" },
    ];
    const { chat } = session({}, earlier);
    chat.sendChatMessage("now?");
    await idle(chat);
    const sent = (mock.requests[0]?.body.messages as { content: string }[]).map((m) => m.content);
    expect(sent).toEqual([
      "turn 3",
      "turn 4",
      "turn 5",
      "turn 6",
      "turn 7",
      "turn 8",
      "turn 9",
      "turn 10",
      "turn 11",
      "question whose reply failed",
      "now?",
    ]);
  });

  it("leaves a reply still streaming out of the history", () => {
    const history = chatHistory([
      { id: "a", role: "user", text: "q" },
      { id: "b", role: "assistant", text: "half", streaming: true },
    ]);
    expect(history).toEqual([{ role: "user", text: "q" }]);
  });

  it("stops a reply midway with the client's abort sentence", async () => {
    mock.enqueue({ chunks: ["Half an"], hold: true });
    const { chat, messages } = session();
    chat.sendChatMessage("long answer please");
    await vi.waitFor(() => expect(messages()[1]?.text).toBe("Half an"));
    chat.stop();
    await idle(chat);
    expect(messages()[1]).toMatchObject({ streaming: false, error: "Request was aborted." });
    expect(readDiagnostics().at(-1)).toMatchObject({
      category: "ai-chat",
      text: "user prompt: Request was aborted.",
    });
  });

  it("shows the friendly sentence and logs only the masked error", async () => {
    const body = {
      type: "error",
      error: { type: "authentication_error", message: "key sk-ant-leaked99 is not valid" },
    };
    mock.enqueue({ status: 401, body });
    const { chat, messages } = session();
    chat.sendChatMessage("hi");
    await idle(chat);
    expect(messages()[1]?.error).toMatch(/^Anthropic rejected your API key \(401\)/);
    const logged = readDiagnostics().at(-1)!;
    expect(logged.text).toMatch(/^user prompt: 401 /);
    expect(logged.text).toContain("sk-ant-***");
    expect(logged.text).not.toContain("leaked99");
  });
});
