// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { readDiagnostics } from "../diagnostics";
import { MV_GRAPHQL_URL } from "./client";
import {
  SESSION_CLOCK_CURRENT_QUERY,
  SESSION_CLOCK_QUERY,
  SESSION_CURRENT_QUERY,
  SESSION_QUERY,
  SNAPSHOT_CURRENT_QUERY,
  SNAPSHOT_QUERY,
} from "./operations";
import {
  fetchLiveOutcome,
  fetchSnapshot,
  fetchSnapshotOutcome,
  resetSnapshotFieldName,
} from "./snapshot";

const TOPICS = {
  SessionInfo: {
    Key: 9515,
    Name: "Race",
    Type: "Race",
    Meeting: { Name: "Emilia Romagna Grand Prix" },
  },
  DriverList: { "1": { Tla: "VER", TeamColour: "3671C6" } },
  TimingData: { Lines: { "1": { Position: "1" } } },
  LapCount: { CurrentLap: 12, TotalLaps: 63 },
};
const CLOCK = {
  trackTime: 1716121000000,
  systemTime: 1716121005000,
  liveTimingStartTime: 1716116000000,
  paused: false,
};

function json(body: unknown, init: ResponseInit = {}): Response {
  return new Response(JSON.stringify(body), {
    status: 200,
    headers: { "Content-Type": "application/json" },
    ...init,
  });
}

let warn: ReturnType<typeof vi.spyOn>;
let diagnosticsBefore = 0;

function newDiagnostics() {
  return readDiagnostics()
    .slice(diagnosticsBefore)
    .map((e) => [e.category, e.text]);
}

beforeEach(() => {
  resetSnapshotFieldName();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
  diagnosticsBefore = readDiagnostics().length;
});

describe("fetchSnapshot", () => {
  it("posts the Snapshot query and returns the normalised state with its clock", async () => {
    const fetchMock = vi.fn((_url: string, _init?: RequestInit) =>
      Promise.resolve(json({ data: { liveTimingState: TOPICS, f1LiveTimingClock: CLOCK } })),
    );
    vi.stubGlobal("fetch", fetchMock);
    const controller = new AbortController();

    const result = await fetchSnapshot(controller.signal);

    expect(fetchMock).toHaveBeenCalledTimes(1);
    const [url, init] = fetchMock.mock.calls[0]!;
    expect(url).toBe(MV_GRAPHQL_URL);
    expect(init?.method).toBe("POST");
    expect(new Headers(init?.headers).get("Content-Type")).toBe("application/json");
    expect(init?.signal).toBe(controller.signal);
    expect(JSON.parse(init?.body as string)).toEqual({ query: SNAPSHOT_QUERY });

    expect(result?.clock).toEqual(CLOCK);
    expect(result?.state.session).toMatchObject({ id: "9515", currentLap: 12, totalLaps: 63 });
    expect(result?.state.drivers[1]?.teamColor).toBe("#3671C6");
    expect(result?.state.liveDrivers.map((d) => d.number)).toEqual([1]);
    expect(warn).not.toHaveBeenCalled();
    expect(newDiagnostics()).toEqual([]);
  });

  it("asks with the current field name once MultiViewer says the older one is gone", async () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => {});
    const missing = {
      errors: [{ message: 'Cannot query field "liveTimingState" on type "Query".' }],
    };
    const queries: string[] = [];
    vi.stubGlobal("fetch", (_url: string, init?: RequestInit) => {
      const { query } = JSON.parse(init?.body as string) as { query: string };
      queries.push(query);
      return Promise.resolve(
        query === SNAPSHOT_QUERY
          ? json(missing, { status: queries.length === 1 ? 400 : 200 })
          : json({ data: { f1LiveTimingState: TOPICS, f1LiveTimingClock: CLOCK } }),
      );
    });

    expect((await fetchSnapshot())?.state.session.currentLap).toBe(12);
    expect((await fetchSnapshot())?.clock).toEqual(CLOCK);
    expect(queries).toEqual([SNAPSHOT_QUERY, SNAPSHOT_CURRENT_QUERY, SNAPSHOT_CURRENT_QUERY]);
    expect(info).toHaveBeenCalledTimes(1);
    expect(warn).not.toHaveBeenCalled();
    expect(SNAPSHOT_CURRENT_QUERY).toBe(
      SNAPSHOT_QUERY.replace("liveTimingState {", "f1LiveTimingState {"),
    );
  });

  it("asks only for the session's topics in the session scope, under either field name", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const { TimingData: _timing, ...sessionTopics } = TOPICS;
    const queries: string[] = [];
    vi.stubGlobal("fetch", (_url: string, init?: RequestInit) => {
      const { query } = JSON.parse(init?.body as string) as { query: string };
      queries.push(query);
      return Promise.resolve(
        query === SESSION_QUERY
          ? json({ errors: [{ message: 'Cannot query field "liveTimingState" on type "Query".' }] })
          : json({ data: { f1LiveTimingState: sessionTopics } }),
      );
    });

    const result = await fetchSnapshot(undefined, "session");

    expect(queries).toEqual([SESSION_QUERY, SESSION_CURRENT_QUERY]);
    expect(result?.state.session).toMatchObject({
      raceName: "Emilia Romagna Grand Prix",
      currentLap: 12,
      totalLaps: 63,
    });
    expect(result?.state.liveDrivers).toEqual([]);
    expect(result?.clock).toBeNull();
    // The bulk of the full snapshot is never asked for.
    for (const topic of ["TimingData", "TimingAppData", "RaceControlMessages", "CarData"]) {
      expect(SESSION_QUERY).not.toContain(topic);
    }
    expect(warn).not.toHaveBeenCalled();
  });

  it("treats other refusals as failures and keeps the older name", async () => {
    const queries: string[] = [];
    vi.stubGlobal("fetch", (_url: string, init?: RequestInit) => {
      queries.push((JSON.parse(init?.body as string) as { query: string }).query);
      return Promise.resolve(
        json({ errors: [{ message: 'Cannot query field "CarData"' }] }, { status: 400 }),
      );
    });
    expect(await fetchSnapshot()).toBeNull();
    expect(await fetchSnapshot()).toBeNull();
    expect(queries).toEqual([SNAPSHOT_QUERY, SNAPSHOT_QUERY]);
    expect(newDiagnostics()).toEqual([
      ["mv-fetch", "snapshot non-OK 400 "],
      ["mv-fetch", "snapshot non-OK 400 "],
    ]);
  });

  it("returns a state without clock when the clock is incomplete, and ignores errors beside data", async () => {
    vi.stubGlobal("fetch", () =>
      Promise.resolve(
        json({
          data: { liveTimingState: TOPICS, f1LiveTimingClock: { ...CLOCK, systemTime: null } },
          errors: [{ message: "Cannot return null for non-nullable field" }],
        }),
      ),
    );
    const result = await fetchSnapshot();
    expect(result?.clock).toBeNull();
    expect(result?.state.session.id).toBe("9515");
    expect(newDiagnostics()).toEqual([]);
  });

  it("reports a transport failure", async () => {
    const failure = new TypeError("Failed to fetch");
    vi.stubGlobal("fetch", () => Promise.reject(failure));
    expect(await fetchSnapshot()).toBeNull();
    expect(warn).toHaveBeenCalledWith("[mv] snapshot fetch failed", failure);
    expect(newDiagnostics()).toEqual([["mv-fetch", "snapshot fetch failed: Failed to fetch"]]);
  });

  it("reports a body that is not JSON", async () => {
    vi.stubGlobal("fetch", () =>
      Promise.resolve(new Response("<html>oops</html>", { status: 200 })),
    );
    expect(await fetchSnapshot()).toBeNull();
    expect(warn).toHaveBeenCalledWith("[mv] snapshot fetch failed", expect.any(SyntaxError));
    const entries = newDiagnostics();
    expect(entries).toHaveLength(1);
    expect(entries[0]?.[0]).toBe("mv-fetch");
    expect(entries[0]?.[1]).toMatch(/^snapshot fetch failed: .+/);
  });

  it.each([
    [503, "Service Unavailable", "{}"],
    [502, "Bad Gateway", "<html>proxy error</html>"],
  ])("reports status %i by its code, whatever the body", async (status, statusText, body) => {
    vi.stubGlobal("fetch", () => Promise.resolve(new Response(body, { status, statusText })));
    expect(await fetchSnapshot()).toBeNull();
    expect(warn).toHaveBeenCalledWith("[mv] snapshot fetch", `non-OK ${status} ${statusText}`);
    expect(newDiagnostics()).toEqual([["mv-fetch", `snapshot non-OK ${status} ${statusText}`]]);
  });

  it.each([
    [500, "unreadable"],
    [502, "unreachable"],
    [503, "unreachable"],
    [504, "unreachable"],
  ])(
    "counts status %i as %s (a gateway's error means MultiViewer did not answer)",
    async (status, kind) => {
      vi.stubGlobal("fetch", () =>
        Promise.resolve(new Response("<html>proxy error</html>", { status })),
      );
      expect((await fetchSnapshotOutcome()).kind).toBe(kind);
    },
  );

  it.each([
    ["no data", { errors: [{ message: "no session" }] }, [{ message: "no session" }]],
    ["a null state", { data: { liveTimingState: null } }, undefined],
    ["a state that is a list", { data: { liveTimingState: [] } }, undefined],
    ["a body that is no object", ["data"], undefined],
    ["a body that is null", null, undefined],
  ])("reports %s as no session loaded", async (_name, body, errors) => {
    vi.stubGlobal("fetch", () => Promise.resolve(json(body)));
    expect(await fetchSnapshot()).toBeNull();
    expect(warn).toHaveBeenCalledWith(
      "[mv] snapshot response has no liveTimingState (no session loaded?)",
      errors,
    );
    expect(newDiagnostics()).toEqual([
      ["mv-fetch", "snapshot returned no liveTimingState (no session loaded?)"],
    ]);
  });

  it("logs an empty state to the console only", async () => {
    vi.stubGlobal("fetch", () =>
      Promise.resolve(json({ data: { liveTimingState: { DriverList: {}, LapCount: {} } } })),
    );
    expect(await fetchSnapshot()).toBeNull();
    expect(warn).toHaveBeenCalledWith(
      "[mv] mapToLiveTimingState returned null — drivers and totalLaps both empty",
    );
    expect(newDiagnostics()).toEqual([]);
  });

  it.each([
    ["an AbortError", () => new DOMException("The operation was aborted.", "AbortError")],
    ["any other error", () => new TypeError("request cancelled")],
    ["a plain string", () => "cancelled"],
  ])("stays silent when the caller aborted and the transport reports %s", async (_n, reason) => {
    const controller = new AbortController();
    vi.stubGlobal("fetch", () => {
      controller.abort();
      return Promise.reject(reason());
    });
    expect(await fetchSnapshot(controller.signal)).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    expect(newDiagnostics()).toEqual([]);
  });

  it("stays silent when the caller aborts while the body is read", async () => {
    const controller = new AbortController();
    const response = new Response("{}", { status: 200 });
    vi.spyOn(response, "json").mockImplementation(() => {
      controller.abort();
      return Promise.reject(new DOMException("aborted", "AbortError"));
    });
    vi.stubGlobal("fetch", () => Promise.resolve(response));
    expect(await fetchSnapshot(controller.signal)).toBeNull();
    expect(warn).not.toHaveBeenCalled();
    expect(newDiagnostics()).toEqual([]);
  });

  it("goes through the host's fetch facility inside the desktop host", async () => {
    const pageFetch = vi.fn();
    vi.stubGlobal("fetch", pageFetch);
    const host = installFakeHost({
      host: () =>
        Promise.resolve({
          status: 200,
          statusText: "OK",
          headers: [["content-type", "application/json"]],
          body: JSON.stringify({ data: { liveTimingState: TOPICS, f1LiveTimingClock: CLOCK } }),
        }),
    });
    const result = await fetchSnapshot();
    expect(pageFetch).not.toHaveBeenCalled();
    expect(host.host).toHaveBeenCalledWith(
      "fetch",
      expect.objectContaining({ method: "POST", body: JSON.stringify({ query: SNAPSHOT_QUERY }) }),
    );
    expect(result?.state.session.totalLaps).toBe(63);
  });

  it("reports a host fetch failure like a network error", async () => {
    installFakeHost({ host: () => Promise.reject("connection refused") });
    expect(await fetchSnapshot()).toBeNull();
    expect(newDiagnostics()).toEqual([["mv-fetch", "snapshot fetch failed: connection refused"]]);
  });
});

describe("fetchSnapshot with an answer beyond the limits", () => {
  it("logs what it cut once, not on every poll, and again when it changes", async () => {
    const drivers = (n: number) =>
      Object.fromEntries(Array.from({ length: n }, (_, i) => [String(i + 1), { Tla: "CAR" }]));
    let n = 150;
    vi.stubGlobal("fetch", () =>
      Promise.resolve(json({ data: { liveTimingState: { ...TOPICS, DriverList: drivers(n) } } })),
    );
    const first = await fetchSnapshot();
    await fetchSnapshot();
    expect(Object.keys(first?.state.drivers ?? {})).toHaveLength(99);
    n = 120;
    await fetchSnapshot();
    expect(newDiagnostics()).toEqual([
      ["mv-fetch", "snapshot cut to its limits: 51 drivers beyond 99"],
      ["mv-fetch", "snapshot cut to its limits: 21 drivers beyond 99"],
    ]);
    expect(warn).toHaveBeenCalledWith("[mv] snapshot cut to its limits: 51 drivers beyond 99");
  });
});

describe("fetchLiveOutcome", () => {
  const EXTRAPOLATED = {
    Utc: "2024-05-18T14:25:01.013Z",
    Remaining: "00:14:59",
    Extrapolating: true,
  };
  const withType = (Type: string, Name = Type) => ({
    ...TOPICS,
    SessionInfo: { ...TOPICS.SessionInfo, Type, Name },
  });

  /** MultiViewer answering both operations; `clock` is its answer to the clock query. */
  function serve(topics: unknown, clock: () => Response, field = "liveTimingState") {
    const queries: string[] = [];
    vi.stubGlobal("fetch", (_url: string, init?: RequestInit) => {
      const { query } = JSON.parse(init?.body as string) as { query: string };
      queries.push(query);
      if (query.startsWith("query SessionClock")) return Promise.resolve(clock());
      return Promise.resolve(json({ data: { [field]: topics, f1LiveTimingClock: CLOCK } }));
    });
    return queries;
  }

  it.each([
    ["Qualifying", "Qualifying", true],
    ["Qualifying", "Sprint Qualifying", true],
    ["Practice", "Practice 2", true],
    ["Race", "Race", false],
    ["Race", "Sprint", false],
  ])("%s / %s asks for the session clock beside the snapshot: %s", async (type, name, asks) => {
    const queries = serve(withType(type, name), () =>
      json({ data: { liveTimingState: { ExtrapolatedClock: EXTRAPOLATED } } }),
    );
    const outcome = await fetchLiveOutcome();
    expect(outcome.kind).toBe("ok");
    const session = outcome.kind === "ok" ? outcome.result.state.session : undefined;
    expect(queries).toEqual(asks ? [SNAPSHOT_QUERY, SESSION_CLOCK_QUERY] : [SNAPSHOT_QUERY]);
    expect(session?.clock).toEqual(
      asks
        ? { remainingMs: 899_000, atMs: Date.parse(EXTRAPOLATED.Utc), running: true }
        : undefined,
    );
  });

  it.each([
    ["a server error", () => json({}, { status: 500 })],
    ["no clock topic", () => json({ data: { liveTimingState: { ExtrapolatedClock: null } } })],
    ["a body that is not JSON", () => new Response("<html>", { status: 200 })],
  ])("keeps the snapshot without a clock on %s", async (_what, clock) => {
    serve(withType("Qualifying"), clock);
    const outcome = await fetchLiveOutcome();
    expect(outcome.kind).toBe("ok");
    if (outcome.kind === "ok") expect(outcome.result.state.session.clock).toBeUndefined();
    expect(newDiagnostics()).toEqual([]);
  });

  it("asks for the clock under the field name MultiViewer takes", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const queries: string[] = [];
    vi.stubGlobal("fetch", (_url: string, init?: RequestInit) => {
      const { query } = JSON.parse(init?.body as string) as { query: string };
      queries.push(query);
      if (query === SNAPSHOT_QUERY) {
        return Promise.resolve(
          json({ errors: [{ message: 'Cannot query field "liveTimingState"' }] }, { status: 400 }),
        );
      }
      const topics =
        query === SESSION_CLOCK_CURRENT_QUERY
          ? { ExtrapolatedClock: EXTRAPOLATED }
          : withType("Qualifying");
      return Promise.resolve(
        json({ data: { f1LiveTimingState: topics, f1LiveTimingClock: CLOCK } }),
      );
    });
    const outcome = await fetchLiveOutcome();
    expect(queries).toEqual([SNAPSHOT_QUERY, SNAPSHOT_CURRENT_QUERY, SESSION_CLOCK_CURRENT_QUERY]);
    expect(outcome.kind === "ok" && outcome.result.state.session.clock?.remainingMs).toBe(899_000);
  });
});
