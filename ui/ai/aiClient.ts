/**
 * The thin layer every VantorChat request goes through: a configured client for the
 * user's credentials, the two models, the request shapes, and the turning of failures
 * into masked texts and short sentences a user can act on.
 *
 * Requests leave straight from the page (the client's own fetch), never through the
 * host's fetch facility, which is reserved for MultiViewer.
 */
import type Anthropic from "@anthropic-ai/sdk";
import type { MessageCreateParamsNonStreaming, MessageParam } from "@anthropic-ai/sdk/resources";
import { isAiConfigured, type Settings } from "../lib/stores";

export const MODELS = {
  haiku: "claude-haiku-4-5-20251001",
  sonnet: "claude-sonnet-4-6",
} as const;

export type ModelId = (typeof MODELS)[keyof typeof MODELS];

/** The tag a reply shows for the model it was requested with. */
export function modelTag(model: string): "haiku" | "sonnet" {
  return model.includes("haiku") ? "haiku" : "sonnet";
}

const ANTHROPIC_BASE_URL = "https://api.anthropic.com";

/** The credentials and address of every request; the SDK's client is made from them. */
export interface AiClient {
  readonly apiKey: string;
  readonly baseURL: string;
}

/**
 * A client for the configured credential path, or null when the settings are not
 * complete. No network traffic; callers build a fresh one per request so a settings
 * change applies to the next request.
 */
export function createAiClient(settings: Settings): AiClient | null {
  if (!isAiConfigured(settings)) return null;
  const shared = settings.aiKeyKind === "shared";
  return {
    apiKey: shared ? settings.aiSharedToken.trim() : settings.aiByoKey.trim(),
    // Exactly one "/" must stand between the relay's address and "v1/messages".
    baseURL: shared ? settings.aiSharedRelayUrl.trim().replace(/\/+$/, "") : ANTHROPIC_BASE_URL,
  };
}

// The SDK is a third of the session page's script; it is loaded with the first
// request instead of with every page, most of which never send one.
let sdk: Promise<{ default: typeof Anthropic }> | null = null;

async function sdkClient(client: AiClient): Promise<Anthropic> {
  sdk ??= import("@anthropic-ai/sdk").catch((error: unknown) => {
    sdk = null; // a failed load is tried again by the next request
    throw error;
  });
  const { default: Sdk } = await sdk;
  return new Sdk({
    apiKey: client.apiKey,
    baseURL: client.baseURL,
    // The key header alone authenticates; a bearer token must never ride along.
    authToken: null,
    dangerouslyAllowBrowser: true,
    // The client's own logging could print request details; failures are reported
    // by the callers, masked.
    logLevel: "off",
  });
}

// ---------------------------------------------------------------------------
// Request shapes.

export interface ChatTurn {
  role: "user" | "assistant";
  text: string;
}

export interface StreamedRequest {
  model: ModelId;
  maxTokens: number;
  /** The fixed prompt: cached by the service across the requests of a session. */
  systemPrompt: string;
  /** The session context, rebuilt for every request and never cached. */
  context: string;
  messages: readonly ChatTurn[];
}

export function streamedParams(request: StreamedRequest) {
  return {
    model: request.model,
    max_tokens: request.maxTokens,
    system: [
      {
        type: "text" as const,
        text: request.systemPrompt,
        cache_control: { type: "ephemeral" as const },
      },
      { type: "text" as const, text: request.context },
    ],
    messages: request.messages.map((turn): MessageParam => ({
      role: turn.role,
      content: turn.text,
    })),
  };
}

/**
 * Streams one reply, handing each text delta to `onText` in arrival order. Resolves
 * once the final message has arrived; rejects with the client's error otherwise
 * (an abort through `signal` rejects with "Request was aborted.").
 */
export async function streamReply(
  client: AiClient,
  request: StreamedRequest,
  signal: AbortSignal,
  onText: (delta: string) => void,
): Promise<void> {
  const sdk = await sdkClient(client);
  const stream = sdk.messages.stream(streamedParams(request), { signal });
  stream.on("text", (delta) => onText(delta));
  await stream.finalMessage();
}

export const KEY_TEST_PROMPT = "Reply with exactly: OK";

export const KEY_TEST_PARAMS: MessageCreateParamsNonStreaming = {
  model: MODELS.haiku,
  max_tokens: 10,
  messages: [{ role: "user", content: KEY_TEST_PROMPT }],
};

export type KeyTestResult = { ok: true; reply: string } | { ok: false; message: string };

/** The settings page's key test: one small request with the credentials as entered. */
export async function runKeyTest(settings: Settings, signal?: AbortSignal): Promise<KeyTestResult> {
  const client = createAiClient(settings);
  if (client === null) return { ok: false, message: "Not configured. Check the fields above." };
  try {
    const sdk = await sdkClient(client);
    const answer = await sdk.messages.create(KEY_TEST_PARAMS, signal ? { signal } : undefined);
    const first = answer.content[0];
    return { ok: true, reply: first?.type === "text" ? first.text : "" };
  } catch (error) {
    // Shown on the settings page only, never logged.
    return { ok: false, message: friendlyError(errorText(error)) };
  }
}

// ---------------------------------------------------------------------------
// Failures.

/** The text of whatever a request threw. */
export function errorText(thrown: unknown): string {
  return thrown instanceof Error ? thrown.message : "Unknown error";
}

const SECRET_PATTERNS: ReadonlyArray<readonly [RegExp, string]> = [
  [/sk-ant-[A-Za-z0-9_-]+/g, "sk-ant-***"],
  [/\bbearer\s+[A-Za-z0-9_.-]+/gi, "Bearer ***"],
  [/(x-api-key\s*:\s*)[^\s,]+/gi, "$1***"],
  [/\b[0-9a-fA-F]{32,}\b/g, "<redacted-hex>"],
];

/** The text with API keys, bearer tokens, key headers and long hex secrets masked. */
export function redactSecrets(text: string): string {
  return SECRET_PATTERNS.reduce((out, [pattern, mask]) => out.replace(pattern, mask), text);
}

const FRIENDLY_RULES: ReadonlyArray<{
  words: readonly string[];
  status?: RegExp;
  sentence: string;
}> = [
  {
    words: ["authentication_error", "invalid x-api-key"],
    status: /\b401\b/,
    sentence:
      'Anthropic rejected your API key (401). Update it in Settings → VantorChat → Anthropic API key, or click "Clear stored credentials" and start fresh.',
  },
  {
    words: ["permission_error", "not have permission"],
    status: /\b403\b/,
    sentence:
      "Your Anthropic key doesn't have permission for this request (403). Check the key's scopes in the Anthropic console.",
  },
  {
    words: ["rate_limit", "rate limit"],
    status: /\b429\b/,
    sentence: "Anthropic is rate-limiting this account (429). Wait a moment and try again.",
  },
  {
    words: ["overloaded_error"],
    status: /\b529\b/,
    sentence: "Anthropic is overloaded right now (529). Try again in a minute.",
  },
  {
    words: ["internal server error"],
    status: /\b5\d\d\b/,
    sentence: "Anthropic had a service issue (5xx). Try again in a moment.",
  },
  {
    words: ["failed to fetch", "fetch failed", "networkerror"],
    sentence: "Couldn't reach Anthropic. Check your internet connection.",
  },
];

/** A short sentence for an error text; a text no rule knows comes back unchanged. */
export function friendlyError(text: string): string {
  const lower = text.toLowerCase();
  const rule = FRIENDLY_RULES.find(
    (r) => r.words.some((w) => lower.includes(w)) || (r.status?.test(text) ?? false),
  );
  return rule?.sentence ?? text;
}

/** A failure as the chat reports it: masked for the log, a sentence for the reader. */
export function describeFailure(thrown: unknown): { masked: string; sentence: string } {
  const masked = redactSecrets(errorText(thrown));
  return { masked, sentence: friendlyError(masked) };
}
