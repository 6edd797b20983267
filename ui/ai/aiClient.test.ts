// @vitest-environment node
/**
 * The client layer with the real SDK against a local Messages API: the wire shape,
 * streaming, retries and the sentences users see for each failure.
 */
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS, type Settings } from "../lib/stores";
import { startMessagesApiMock, type MessagesApiMock } from "../test/messagesApiMock.js";
import {
  MODELS,
  createAiClient,
  describeFailure,
  friendlyError,
  redactSecrets,
  runKeyTest,
  streamReply,
  type StreamedRequest,
} from "./aiClient";

const settings = (patch: Partial<Settings>): Settings => ({ ...DEFAULT_SETTINGS, ...patch });

describe("createAiClient", () => {
  it.each<[string, Partial<Settings>]>([
    ["kind none, even with a key stored", { aiKeyKind: "none", aiByoKey: "sk-ant-x" }],
    ["byo with a key of spaces", { aiKeyKind: "byo", aiByoKey: "   " }],
    ["shared without a token", { aiKeyKind: "shared", aiSharedRelayUrl: "https://r.example" }],
    ["shared without an address", { aiKeyKind: "shared", aiSharedToken: "tok" }],
  ])("gives no client for %s", (_name, patch) => {
    expect(createAiClient(settings(patch))).toBeNull();
  });

  it("uses a trimmed own key against Anthropic's address", () => {
    const client = createAiClient(settings({ aiKeyKind: "byo", aiByoKey: "  sk-ant-abc \n" }));
    expect(client?.apiKey).toBe("sk-ant-abc");
    expect(client?.baseURL).toBe("https://api.anthropic.com");
  });
});

const REQUEST: StreamedRequest = {
  model: MODELS.sonnet,
  maxTokens: 1024,
  systemPrompt: "fixed prompt",
  context: "Session: Test",
  messages: [
    { role: "user", text: "earlier question" },
    { role: "assistant", text: "earlier answer" },
    { role: "user", text: "Who leads?" },
  ],
};

describe("requests against a local Messages API", () => {
  let mock: MessagesApiMock;
  beforeAll(async () => {
    mock = await startMessagesApiMock();
  });
  afterAll(async () => {
    expect(mock.unexpected).toEqual([]);
    await mock.close();
  });
  beforeEach(() => mock.reset());

  // A relay under a path, written with stray slashes and spaces, and a padded token.
  const relay = () =>
    createAiClient(
      settings({
        aiKeyKind: "shared",
        aiSharedRelayUrl: ` ${mock.url}/anthropic// `,
        aiSharedToken: " relay-token ",
      }),
    )!;

  async function stream(signal = new AbortController().signal): Promise<string[]> {
    const deltas: string[] = [];
    await streamReply(relay(), REQUEST, signal, (d) => deltas.push(d));
    return deltas;
  }

  async function failureOf(run: () => Promise<unknown>) {
    try {
      await run();
    } catch (error) {
      return describeFailure(error);
    }
    throw new Error("the request did not fail");
  }

  it("streams the deltas in order and sends the documented shape", async () => {
    mock.enqueue({ chunks: ["VER", " leads", " by 2.1s."] });
    expect(await stream()).toEqual(["VER", " leads", " by 2.1s."]);

    expect(mock.requests).toHaveLength(1);
    const [{ path, headers, body }] = mock.requests as [(typeof mock.requests)[0]];
    expect(path).toBe("/anthropic/v1/messages");
    expect(headers["x-api-key"]).toBe("relay-token");
    expect(headers["anthropic-version"]).toBe("2023-06-01");
    expect(headers["anthropic-dangerous-direct-browser-access"]).toBe("true");
    expect(headers["content-type"]).toBe("application/json");
    expect(headers.authorization).toBeUndefined();
    expect(body).toEqual({
      model: "claude-sonnet-4-6",
      max_tokens: 1024,
      system: [
        { type: "text", text: "fixed prompt", cache_control: { type: "ephemeral" } },
        { type: "text", text: "Session: Test" },
      ],
      messages: [
        { role: "user", content: "earlier question" },
        { role: "assistant", content: "earlier answer" },
        { role: "user", content: "Who leads?" },
      ],
      stream: true,
    });
  });

  it("retries a 429 and then streams the answer", async () => {
    mock.enqueue(
      {
        status: 429,
        body: { type: "error", error: { type: "rate_limit_error", message: "slow down" } },
        headers: { "retry-after-ms": "5" },
      },
      { chunks: ["ok"] },
    );
    expect(await stream()).toEqual(["ok"]);
    expect(mock.requests).toHaveLength(2);
  });

  const fast = { "retry-after-ms": "1" };
  it.each<
    [string, number, { status: number; body: unknown; headers?: Record<string, string> }, string]
  >([
    [
      "401",
      1,
      {
        status: 401,
        body: {
          type: "error",
          error: { type: "authentication_error", message: "invalid x-api-key" },
        },
      },
      'Anthropic rejected your API key (401). Update it in Settings → VantorChat → Anthropic API key, or click "Clear stored credentials" and start fresh.',
    ],
    [
      "403",
      1,
      {
        status: 403,
        body: { type: "error", error: { type: "permission_error", message: "nope" } },
      },
      "Your Anthropic key doesn't have permission for this request (403). Check the key's scopes in the Anthropic console.",
    ],
    [
      "529 after both retries",
      3,
      {
        status: 529,
        body: { type: "error", error: { type: "overloaded_error", message: "Overloaded" } },
        headers: fast,
      },
      "Anthropic is overloaded right now (529). Try again in a minute.",
    ],
    [
      "500 after both retries",
      3,
      {
        status: 500,
        body: { type: "error", error: { type: "api_error", message: "boom" } },
        headers: fast,
      },
      "Anthropic had a service issue (5xx). Try again in a moment.",
    ],
    [
      "500 the service says not to retry",
      1,
      {
        status: 500,
        body: { type: "error", error: { type: "api_error", message: "boom" } },
        headers: { "x-should-retry": "false" },
      },
      "Anthropic had a service issue (5xx). Try again in a moment.",
    ],
  ])("a %s ends in its sentence", async (_name, attempts, reply, sentence) => {
    mock.enqueue(reply, reply, reply);
    const failure = await failureOf(() => stream());
    expect(failure.sentence).toBe(sentence);
    expect(mock.requests).toHaveLength(attempts);
  });

  it("stops at once on abort with the client's own text, without retrying", async () => {
    const controller = new AbortController();
    mock.enqueue({ chunks: ["partial"], hold: true });
    const failure = await failureOf(() =>
      streamReply(relay(), REQUEST, controller.signal, () => controller.abort()),
    );
    expect(failure).toEqual({ masked: "Request was aborted.", sentence: "Request was aborted." });
    expect(mock.requests).toHaveLength(1);
  });

  it("reports a refused connection unchanged", async () => {
    const closed = await startMessagesApiMock();
    const url = closed.url;
    await closed.close();
    const client = createAiClient(
      settings({ aiKeyKind: "shared", aiSharedRelayUrl: url, aiSharedToken: "t" }),
    )!;
    const failure = await failureOf(() =>
      streamReply(client, REQUEST, new AbortController().signal, () => {}),
    );
    expect(failure.sentence).toBe("Connection error.");
  });

  it("runs the key test as one small non-streamed haiku request", async () => {
    mock.enqueue({ chunks: ["OK"] });
    const relaySettings = settings({
      aiKeyKind: "shared",
      aiSharedRelayUrl: mock.url,
      aiSharedToken: "tok",
    });
    expect(await runKeyTest(relaySettings)).toEqual({ ok: true, reply: "OK" });
    expect(mock.requests[0]?.body).toEqual({
      model: "claude-haiku-4-5-20251001",
      max_tokens: 10,
      messages: [{ role: "user", content: "Reply with exactly: OK" }],
    });

    mock.enqueue({
      status: 401,
      body: { type: "error", error: { type: "authentication_error", message: "bad" } },
    });
    const rejected = await runKeyTest(relaySettings);
    expect(rejected.ok ? "" : rejected.message).toMatch(/^Anthropic rejected your API key \(401\)/);
    expect(await runKeyTest(settings({ aiKeyKind: "byo" }))).toEqual({
      ok: false,
      message: "Not configured. Check the fields above.",
    });
  });
});

describe("redactSecrets", () => {
  it.each([
    ["an API key", "bad key sk-ant-api03-AbC_d-9 here", "bad key sk-ant-*** here"],
    ["a bearer token, any case", "authorization: bearer abc.DEF-1_2", "authorization: Bearer ***"],
    ["an x-api-key header value", "X-Api-Key:  tok123, next", "X-Api-Key:  ***, next"],
    ["a key header that held a key", "x-api-key: sk-ant-zz", "x-api-key: ***"],
    ["a long hex secret", "token 0123456789abcdef0123456789ABCDEF end", "token <redacted-hex> end"],
    ["31 hex digits", "id 0123456789abcdef0123456789abcde", "id 0123456789abcdef0123456789abcde"],
    [
      "hex inside a longer word",
      "x0123456789abcdef0123456789abcdef0",
      "x0123456789abcdef0123456789abcdef0",
    ],
    ["every occurrence", "sk-ant-a and sk-ant-b", "sk-ant-*** and sk-ant-***"],
  ])("masks %s", (_name, text, masked) => {
    expect(redactSecrets(text)).toBe(masked);
  });
});

describe("friendlyError", () => {
  const S = {
    auth: 'Anthropic rejected your API key (401). Update it in Settings → VantorChat → Anthropic API key, or click "Clear stored credentials" and start fresh.',
    perm: "Your Anthropic key doesn't have permission for this request (403). Check the key's scopes in the Anthropic console.",
    rate: "Anthropic is rate-limiting this account (429). Wait a moment and try again.",
    over: "Anthropic is overloaded right now (529). Try again in a minute.",
    five: "Anthropic had a service issue (5xx). Try again in a moment.",
    net: "Couldn't reach Anthropic. Check your internet connection.",
  };
  it.each([
    ['401 {"type":"error","error":{"type":"authentication_error"}}', S.auth],
    ["401 even when the body names rate_limit", S.auth],
    ["Invalid X-API-Key", S.auth],
    ["4010 is no status", "4010 is no status"],
    ['403 {"error":{"type":"permission_error"}}', S.perm],
    ["You do not have permission", S.perm],
    ["429 Too Many Requests", S.rate],
    ["Rate limit exceeded", S.rate],
    ['529 {"error":{"type":"overloaded_error"}}', S.over],
    ["502 Bad Gateway", S.five],
    ["Internal Server Error", S.five],
    ["5000 tokens used", "5000 tokens used"],
    ["TypeError: Failed to fetch", S.net],
    ["NetworkError when attempting to fetch resource.", S.net],
    ["Connection error.", "Connection error."],
    ["Request timed out.", "Request timed out."],
    ["Request was aborted.", "Request was aborted."],
  ])("%s", (text, sentence) => {
    expect(friendlyError(text)).toBe(sentence);
  });

  it("masks before the sentence and logs only the masked text", () => {
    const failure = describeFailure(new Error("400 bad header x-api-key: sk-ant-secret1"));
    expect(failure.masked).toBe("400 bad header x-api-key: ***");
    expect(failure.sentence).toBe(failure.masked);
    expect(describeFailure("a string")).toEqual({
      masked: "Unknown error",
      sentence: "Unknown error",
    });
  });
});
