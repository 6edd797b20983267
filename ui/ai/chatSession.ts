/**
 * One chat panel's conversation: the transcript held in memory, the one user question
 * allowed in flight, and the streaming of replies into it. Replies are only ever
 * changed by patching the message with their id, so a question and an insight can
 * fill in at the same time.
 */
import { createStore, type StoreApi } from "zustand/vanilla";
import { appendDiagnostic } from "../lib/diagnostics";
import type { LiveTimingState } from "../lib/mv/snapshot";
import type { Settings } from "../lib/stores";
import { createAiClient, describeFailure, streamReply, type ChatTurn } from "./aiClient";
import { CHAT_SYSTEM_PROMPT, pickChatModel } from "./chatPrompts";
import { buildSessionContext, type RadioTranscript, type SpoilerMode } from "./sessionContext";

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  text: string;
  /** Assistant only: true while the reply is still arriving. */
  streaming?: boolean;
  /** Assistant only: the model identifier requested. */
  model?: string;
  /** Assistant only: an insight nobody asked for. */
  proactive?: boolean;
  proactiveLabel?: string;
  /** Assistant only: the sentence a failed reply shows instead of its text. */
  error?: string;
}

export interface ChatState {
  messages: readonly ChatMessage[];
  /** A user question is in flight. */
  busy: boolean;
}

/** What a request reads at the moment it is sent. */
export interface ChatInputs {
  /** Null until the panel has read the settings. */
  settings: Settings | null;
  state: LiveTimingState;
  spoilerMode: SpoilerMode;
  viewerLap: number | null;
  /** The newest `count` radio transcripts, oldest first (none for 0). */
  recentRadio: (count: number) => readonly RadioTranscript[];
}

export const NOT_CONFIGURED = "VantorChat not configured.";

const HISTORY_TURNS = 10;

export function newMessageId(): string {
  return crypto.randomUUID();
}

/** The transcript and the operations that change it. */
export interface Transcript {
  store: StoreApi<ChatState>;
  append(message: ChatMessage): void;
  update(id: string, change: (message: ChatMessage) => Partial<ChatMessage>): void;
}

export function createTranscript(): Transcript {
  const store = createStore<ChatState>()(() => ({ messages: [], busy: false }));
  return {
    store,
    append: (message) => store.setState((s) => ({ messages: [...s.messages, message] })),
    update: (id, change) =>
      store.setState((s) => ({
        messages: s.messages.map((m) => (m.id === id ? { ...m, ...change(m) } : m)),
      })),
  };
}

/**
 * The earlier turns that travel with a question: finished, successful answers and
 * the questions before them, never insights, at most the last ten. An empty answer
 * is left out too, since the service refuses a turn without text.
 */
export function chatHistory(messages: readonly ChatMessage[]): ChatTurn[] {
  return messages
    .filter((m) => !m.streaming && m.error === undefined && !m.proactive && m.text !== "")
    .slice(-HISTORY_TURNS)
    .map((m) => ({ role: m.role, text: m.text }));
}

/** The context a request carries, with the radio count the settings ask for. */
export function contextFor(inputs: ChatInputs, settings: Settings): string {
  const radio = inputs.recentRadio(settings.aiChatRadioContextCount);
  return buildSessionContext(inputs.state, inputs.spoilerMode, inputs.viewerLap, 5, 12, radio);
}

/**
 * Streams a reply into the assistant message `id`; on failure the message shows the
 * friendly sentence and the masked text goes to the diagnostics under `logPrefix`.
 */
export async function streamInto(
  transcript: Transcript,
  id: string,
  logPrefix: string,
  run: (onText: (delta: string) => void) => Promise<void>,
): Promise<void> {
  try {
    await run((delta) => transcript.update(id, (m) => ({ text: m.text + delta })));
    transcript.update(id, () => ({ streaming: false }));
  } catch (thrown) {
    const { masked, sentence } = describeFailure(thrown);
    appendDiagnostic("ai-chat", `${logPrefix}${masked}`);
    transcript.update(id, () => ({ streaming: false, error: sentence }));
  }
}

export interface ChatSession {
  transcript: Transcript;
  /** Sends a question; false when it was ignored (blank, busy, settings not read). */
  sendChatMessage(text: string): boolean;
  /** Aborts the user question in flight. */
  stop(): void;
  /** Aborts whatever is in flight; the panel is going away. */
  dispose(): void;
}

export function createChatSession(
  readInputs: () => ChatInputs,
  transcript: Transcript = createTranscript(),
): ChatSession {
  let userRequest: AbortController | null = null;

  function sendChatMessage(text: string): boolean {
    const inputs = readInputs();
    const question = text.trim();
    const { settings } = inputs;
    if (settings === null || question === "" || transcript.store.getState().busy) return false;

    const before = transcript.store.getState().messages;
    const replyId = newMessageId();
    const model = pickChatModel(question);
    transcript.append({ id: newMessageId(), role: "user", text: question });
    transcript.append({ id: replyId, role: "assistant", text: "", streaming: true, model });
    transcript.store.setState({ busy: true });

    const client = createAiClient(settings);
    if (client === null) {
      transcript.update(replyId, () => ({ streaming: false, error: NOT_CONFIGURED }));
      transcript.store.setState({ busy: false });
      return true;
    }
    const controller = new AbortController();
    userRequest = controller;
    const request = {
      model,
      maxTokens: 1024,
      systemPrompt: CHAT_SYSTEM_PROMPT,
      context: contextFor(inputs, settings),
      messages: [...chatHistory(before), { role: "user" as const, text: question }],
    };
    void streamInto(transcript, replyId, "user prompt: ", (onText) =>
      streamReply(client, request, controller.signal, onText),
    ).finally(() => {
      if (userRequest === controller) userRequest = null;
      transcript.store.setState({ busy: false });
    });
    return true;
  }

  return {
    transcript,
    sendChatMessage,
    stop: () => userRequest?.abort(),
    dispose: () => userRequest?.abort(),
  };
}
