import { afterEach, describe, expect, it, vi } from "vitest";
import { facts, json, stubMv } from "../../test/fakeMv";
import { MV_GRAPHQL_URL } from "../mv/client";
import {
  INITIAL_CONNECTION,
  applyPingResult,
  checkMvVersion,
  fetchMvFacts,
  pingMv,
  type ConnectionState,
  type PingResult,
} from "./health";

afterEach(() => {
  vi.useRealTimers();
});

const ok = (latencyMs: number): PingResult => ({ ok: true, latencyMs });
const fail = (error = "Failed to fetch"): PingResult => ({ ok: false, error });
const run = (results: PingResult[], from: ConnectionState = INITIAL_CONNECTION) =>
  results.reduce(applyPingResult, from);
const ABOUT = { version: "2.7.3", platform: "linux", arch: "x64" };

describe("status rule", () => {
  it.each([
    ["a fast first ping", [ok(12)], "connected", 0],
    ["a ping of exactly 2000 ms", [ok(2000)], "connected", 0],
    ["a ping of 2001 ms", [ok(2001)], "degraded", 0],
    ["one failure", [fail()], "degraded", 1],
    ["two failures", [fail(), fail()], "degraded", 2],
    ["three failures", [fail(), fail(), fail()], "disconnected", 3],
    ["four failures", [fail(), fail(), fail(), fail()], "disconnected", 4],
    ["recovery from offline", [fail(), fail(), fail(), ok(40)], "connected", 0],
    ["slow recovery from offline", [fail(), fail(), fail(), ok(2500)], "degraded", 0],
    ["a failure streak broken by a success", [fail(), fail(), ok(5), fail()], "degraded", 1],
  ] as const)("%s gives %s", (_what, results, status, failures) => {
    const state = run([...results]);
    expect(state.status).toBe(status);
    expect(state.consecutiveFailures).toBe(failures);
  });

  it("keeps the last latency through failures, stores the error, and drops the facts", () => {
    const connected = { ...run([ok(35)]), about: ABOUT };
    const failed = applyPingResult(connected, fail("HTTP 500"));
    expect(failed).toEqual({
      status: "degraded",
      consecutiveFailures: 1,
      lastLatencyMs: 35,
      lastError: "HTTP 500",
      about: null,
    });
    expect(applyPingResult(failed, ok(20))).toMatchObject({ lastLatencyMs: 20, lastError: null });
  });

  it("keeps held facts across successes", () => {
    expect(applyPingResult({ ...run([ok(10)]), about: ABOUT }, ok(11)).about).toEqual(ABOUT);
  });
});

describe("version check", () => {
  it.each(["2.7.0", "2.7.42", "2.7.99", "2.7.5-beta", "2.7.5+build.7", "2.7", "2.7.0-rc.1"])(
    "%s is compatible",
    (version) => {
      expect(checkMvVersion(version)).toEqual({ kind: "compatible" });
    },
  );

  it.each([
    [
      "2.6.9",
      "older",
      "MV 2.6.9 is older than Vantor's tested minimum (2.7.0). Update MV if you hit GraphQL errors.",
    ],
    [
      "2",
      "older",
      "MV 2 is older than Vantor's tested minimum (2.7.0). Update MV if you hit GraphQL errors.",
    ],
    [
      "2.8.0",
      "newer",
      "MV 2.8.0 is newer than Vantor's tested maximum (2.7.99). Things may work, but this combination hasn't been verified.",
    ],
    [
      "2.7.100",
      "newer",
      "MV 2.7.100 is newer than Vantor's tested maximum (2.7.99). Things may work, but this combination hasn't been verified.",
    ],
    ["2.x", "unparseable", 'Could not parse MV version "2.x" as MAJOR.MINOR.PATCH.'],
    ["", "unparseable", 'Could not parse MV version "" as MAJOR.MINOR.PATCH.'],
    ["2.7.0.1", "unparseable", 'Could not parse MV version "2.7.0.1" as MAJOR.MINOR.PATCH.'],
    ["v2.7.0", "unparseable", 'Could not parse MV version "v2.7.0" as MAJOR.MINOR.PATCH.'],
    ["2..1", "unparseable", 'Could not parse MV version "2..1" as MAJOR.MINOR.PATCH.'],
  ])("%s is %s", (version, kind, message) => {
    expect(checkMvVersion(version)).toEqual({ kind, message });
  });
});

describe("ping", () => {
  it("posts the probe to the endpoint as JSON and measures to the headers", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const mv = stubMv(() => json({ data: { __typename: "Query" } }), 1234);
    const result = pingMv();
    await vi.advanceTimersByTimeAsync(1234);
    expect(await result).toEqual({ ok: true, latencyMs: 1234 });
    const [request] = mv.requests;
    expect(request).toMatchObject({ url: MV_GRAPHQL_URL, method: "POST", query: "{ __typename }" });
    expect(request?.headers.get("content-type")).toBe("application/json");
  });

  it.each([
    ["an HTTP 500 answer", () => json({}, 500), "MultiViewer answered with an error (HTTP 500)"],
    [
      "an HTTP 404 answer",
      () => new Response("no", { status: 404 }),
      "MultiViewer answered with an error (HTTP 404)",
    ],
    // Never the browser's own wording, which differs by engine and means nothing to a fan.
    [
      "a refused connection",
      () => new TypeError("Failed to fetch"),
      "MultiViewer is not answering — is it running?",
    ],
    [
      "an error without a message",
      () => new Error(""),
      "MultiViewer is not answering — is it running?",
    ],
  ])("fails on %s", async (_what, answer, error) => {
    stubMv(answer);
    expect(await pingMv()).toEqual({ ok: false, error });
  });

  it("gives up after 3000 ms and says MultiViewer was too slow", async () => {
    vi.useFakeTimers();
    const mv = stubMv(() => "hang");
    const result = pingMv();
    await vi.advanceTimersByTimeAsync(2999);
    expect(mv.requests[0]?.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toEqual({
      ok: false,
      error: "MultiViewer took longer than 3 s to answer",
    });
  });
});

describe("facts query", () => {
  it("reads version, platform and arch", async () => {
    const mv = stubMv(() => facts("2.7.3", "win32", "x64"));
    expect(await fetchMvFacts()).toEqual({ version: "2.7.3", platform: "win32", arch: "x64" });
    expect(mv.requests[0]?.query).toBe("{ version systemInfo { platform arch } }");
  });

  it.each([
    ["a non-OK status", () => json({ data: { version: "2.7.3" } }, 502)],
    ["an empty version", () => facts("")],
    ["a missing arch", () => json({ data: { version: "2.7.3", systemInfo: { platform: "x" } } })],
    ["GraphQL errors only", () => json({ errors: [{ message: "no" }] })],
    ["a body that is no JSON", () => new Response("<html>")],
    ["a refused connection", () => new TypeError("Failed to fetch")],
  ])("is none on %s", async (_what, answer) => {
    stubMv(answer);
    expect(await fetchMvFacts()).toBeNull();
  });
});
