// A stand-in for the Anthropic Messages API on the loopback address: it answers
// POST /v1/messages (under any path prefix, as a relay would) with the service's JSON
// or its server-sent event stream, answers browser preflights the way the service
// does, records every request, and refuses anything else loudly. Shared by the unit
// tests (the real client pointed at it) and the browser tests.
import http from "node:http";

const DEFAULT_CHUNKS = ["Copy", " that", " —", " mock", " reply."];

function sendJson(res, status, body, headers = {}) {
  res.writeHead(status, { "Content-Type": "application/json", ...headers });
  res.end(JSON.stringify(body));
}

function errorBody(type, message) {
  return { type: "error", error: { type, message } };
}

function messageShell(model, id) {
  return {
    id,
    type: "message",
    role: "assistant",
    model,
    content: [],
    stop_reason: null,
    stop_sequence: null,
    usage: { input_tokens: 12, output_tokens: 1 },
  };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

async function writeStream(res, model, id, reply, isClosed) {
  res.writeHead(200, {
    "Content-Type": "text/event-stream; charset=utf-8",
    "Cache-Control": "no-cache",
    ...reply.headers,
  });
  const event = (type, data) => {
    if (!isClosed()) res.write(`event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`);
  };
  event("message_start", { message: messageShell(model, id) });
  event("content_block_start", { index: 0, content_block: { type: "text", text: "" } });
  event("ping", {});
  for (const text of reply.chunks) {
    if (reply.delayMs) await sleep(reply.delayMs);
    event("content_block_delta", { index: 0, delta: { type: "text_delta", text } });
  }
  // Holds the stream open after the chunks, for tests that stop a reply midway.
  if (reply.hold) return;
  event("content_block_stop", { index: 0 });
  event("message_delta", {
    delta: { stop_reason: "end_turn", stop_sequence: null },
    usage: { output_tokens: reply.chunks.length },
  });
  event("message_stop", {});
  res.end();
}

/**
 * Starts the mock on a free loopback port.
 *
 * Replies are taken from the queue filled by `enqueue`, else from `respond` (a
 * function of the recorded request), else a short streamed answer. A reply is one of:
 *   { chunks: string[], delayMs?, hold?, headers? }  a successful answer
 *   { status, body?, headers? }                      an error answer
 *   { hang: true }                                    never answers
 */
export async function startMessagesApiMock({ respond } = {}) {
  const requests = [];
  const unexpected = [];
  const queue = [];
  const open = new Set();
  let counter = 0;

  const server = http.createServer((req, res) => {
    open.add(res);
    let closed = false;
    res.on("close", () => {
      closed = true;
      open.delete(res);
    });
    const cors = {
      "Access-Control-Allow-Origin": "*",
      "Access-Control-Expose-Headers": "request-id, retry-after, retry-after-ms, x-should-retry",
    };
    const url = new URL(req.url ?? "/", "http://mock");
    if (req.method === "OPTIONS") {
      res.writeHead(204, {
        ...cors,
        "Access-Control-Allow-Methods": "POST, OPTIONS",
        "Access-Control-Allow-Headers": req.headers["access-control-request-headers"] ?? "*",
        "Access-Control-Max-Age": "600",
      });
      res.end();
      return;
    }
    if (req.method !== "POST" || !url.pathname.endsWith("/v1/messages")) {
      unexpected.push(`${req.method} ${url.pathname}`);
      sendJson(res, 404, errorBody("not_found_error", `no route ${url.pathname}`), cors);
      return;
    }
    let raw = "";
    req.setEncoding("utf8");
    req.on("data", (d) => (raw += d));
    req.on("end", () => {
      let body;
      try {
        body = JSON.parse(raw);
      } catch {
        sendJson(res, 400, errorBody("invalid_request_error", "body is not JSON"), cors);
        return;
      }
      const request = { method: req.method, path: url.pathname, headers: req.headers, body };
      requests.push(request);
      // The service refuses cross-origin calls that do not opt in to browser access.
      if (
        req.headers.origin !== undefined &&
        req.headers["anthropic-dangerous-direct-browser-access"] !== "true"
      ) {
        sendJson(
          res,
          401,
          errorBody(
            "authentication_error",
            "CORS requests must set 'anthropic-dangerous-direct-browser-access' header",
          ),
          cors,
        );
        return;
      }
      const reply = queue.shift() ?? respond?.(request) ?? { chunks: DEFAULT_CHUNKS };
      if (reply.hang) return;
      if (reply.status !== undefined) {
        sendJson(res, reply.status, reply.body ?? errorBody("api_error", "Internal server error"), {
          ...cors,
          ...reply.headers,
        });
        return;
      }
      const id = `msg_mock_${++counter}`;
      const model = typeof body.model === "string" ? body.model : "unknown";
      const chunks = reply.chunks ?? DEFAULT_CHUNKS;
      if (body.stream === true) {
        void writeStream(
          res,
          model,
          id,
          { ...reply, chunks, headers: { ...cors, ...reply.headers } },
          () => closed,
        );
        return;
      }
      sendJson(
        res,
        200,
        {
          ...messageShell(model, id),
          content: [{ type: "text", text: chunks.join("") }],
          stop_reason: "end_turn",
        },
        cors,
      );
    });
  });

  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}`,
    requests,
    unexpected,
    enqueue(...replies) {
      queue.push(...replies);
    },
    /** Forgets the recorded requests and the replies not used yet. */
    reset() {
      requests.length = 0;
      unexpected.length = 0;
      queue.length = 0;
    },
    close() {
      for (const res of open) res.destroy();
      return new Promise((resolve) => server.close(() => resolve()));
    },
  };
}
