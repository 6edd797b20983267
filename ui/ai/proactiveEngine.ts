/**
 * The chat panel's unprompted voice: after every live-state update it looks for
 * notable changes and posts at most one one-sentence insight per interval. It stays
 * silent, and forgets nothing, while the viewer is behind live, while the feature
 * or the credentials are missing, and while an insight is still arriving; whatever
 * changed in between counts as new when it wakes.
 */
import { isAiConfigured } from "../lib/stores";
import { MODELS, createAiClient, streamReply } from "./aiClient";
import {
  contextFor,
  newMessageId,
  streamInto,
  type ChatInputs,
  type Transcript,
} from "./chatSession";
import {
  PROACTIVE_SYSTEM_PROMPT,
  detectProactiveEvents,
  enabledProactiveTypes,
  freshProactiveState,
  pickProactiveEvent,
  type ProactiveProjection,
} from "./proactive";

export interface ProactiveInputs extends ChatInputs {
  /** The live championship projection, or null until the standings have arrived. */
  projection: ProactiveProjection | null;
}

export interface ProactiveEngine {
  run(inputs: ProactiveInputs): void;
  /** Aborts the insight in flight; the panel is going away. */
  dispose(): void;
}

export function createProactiveEngine(transcript: Transcript): ProactiveEngine {
  let sessionId: string | null = null;
  let memory = freshProactiveState();
  let lastInsightAt = 0;
  let inFlight: AbortController | null = null;

  function run(inputs: ProactiveInputs): void {
    const { settings, state } = inputs;
    if (
      settings === null ||
      !isAiConfigured(settings) ||
      !settings.aiProactiveEnabled ||
      inputs.spoilerMode === "delayed" ||
      inFlight !== null
    ) {
      return;
    }
    if (state.session.id !== sessionId) {
      sessionId = state.session.id;
      memory = freshProactiveState();
    }
    const { events, next } = detectProactiveEvents(
      memory,
      state,
      inputs.projection,
      enabledProactiveTypes(settings),
    );
    memory = next;
    const event = pickProactiveEvent(events);
    if (event === undefined) return;
    const now = Date.now();
    // Events that arrive too soon after the last insight are dropped, not queued:
    // by the time the interval is over they are old news.
    if (now - lastInsightAt < settings.aiProactiveMinIntervalSec * 1000) return;
    lastInsightAt = now;

    const client = createAiClient(settings);
    if (client === null) return;
    const id = newMessageId();
    transcript.append({
      id,
      role: "assistant",
      text: "",
      streaming: true,
      model: MODELS.haiku,
      proactive: true,
      proactiveLabel: event.label,
    });
    const controller = new AbortController();
    inFlight = controller;
    const request = {
      model: MODELS.haiku,
      maxTokens: 200,
      systemPrompt: PROACTIVE_SYSTEM_PROMPT,
      context: contextFor(inputs, settings),
      messages: [{ role: "user" as const, text: event.prompt }],
    };
    void streamInto(transcript, id, `proactive ${event.label}: `, (onText) =>
      streamReply(client, request, controller.signal, onText),
    ).finally(() => {
      if (inFlight === controller) inFlight = null;
    });
  }

  return { run, dispose: () => inFlight?.abort() };
}
