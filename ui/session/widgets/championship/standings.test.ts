import { describe, expect, it, vi } from "vitest";
import { JOLPICA_BASE_URL } from "../../../lib/season";
import { baselineRound, requestStandings, standingsSeason } from "./standings";

describe("baselineRound", () => {
  it.each([
    ["an explicit round", 7, 7, 5],
    ["an explicit round without a session round", 2, 2, undefined],
    ["round 5", 4, undefined, 5],
    ["round 2", 1, undefined, 2],
    ["round 1: nobody has points yet", null, undefined, 1],
    ["an unknown round: the latest", undefined, undefined, undefined],
  ] as const)("%s → %s", (_name, expected, explicit, round) => {
    expect(baselineRound(explicit, round)).toBe(expected);
  });
});

describe("standingsSeason", () => {
  const now = new Date(2026, 5, 1);
  it.each([
    [2023, 2025, 2023],
    [undefined, 2025, 2025],
    [undefined, undefined, 2026],
  ])("asked %s, session %s → %s", (explicit, session, expected) => {
    expect(standingsSeason(explicit, session, now)).toBe(expected);
  });
});

const DRIVER = {
  position: "1",
  points: "43",
  Driver: {
    driverId: "russell",
    permanentNumber: "63",
    code: "RUS",
    givenName: "George",
    familyName: "Russell",
  },
  Constructors: [{ constructorId: "mercedes", name: "Mercedes" }],
};
const CONSTRUCTOR = {
  position: "1",
  points: "80",
  Constructor: { constructorId: "mercedes", name: "Mercedes" },
};
const answer = (member: string, list: unknown[]) =>
  new Response(
    JSON.stringify({ MRData: { StandingsTable: { StandingsLists: [{ [member]: list }] } } }),
  );

/** A fetch whose answers the test releases one by one. */
function deferredFetch() {
  const pending = new Map<string, (r: Response) => void>();
  const fetch = vi.fn(
    (url: string, init?: RequestInit) =>
      new Promise<Response>((resolve, reject) => {
        pending.set(url, resolve);
        init?.signal?.addEventListener("abort", () =>
          reject(new DOMException("aborted", "AbortError")),
        );
      }),
  );
  vi.stubGlobal("fetch", fetch);
  const release = (fragment: string, response: Response) => {
    const url = [...pending.keys()].find((u) => u.includes(fragment));
    if (url === undefined) throw new Error(`no request for ${fragment}`);
    pending.get(url)?.(response);
  };
  return { fetch, release };
}

describe("requestStandings", () => {
  it("asks nothing before the first round and answers two empty lists", async () => {
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);
    const request = requestStandings(2025, null);
    expect(await request.drivers).toEqual([]);
    expect(await request.constructors).toEqual([]);
    expect(fetch).not.toHaveBeenCalled();
  });

  it("asks for both lists of the season and round at once, each settling on its own", async () => {
    const { fetch, release } = deferredFetch();
    const request = requestStandings(2025, 4);
    expect(fetch.mock.calls.map(([url]) => url)).toEqual([
      `${JOLPICA_BASE_URL}/2025/4/driverstandings.json?limit=30`,
      `${JOLPICA_BASE_URL}/2025/4/constructorstandings.json?limit=20`,
    ]);

    let constructorsSettled = false;
    void request.constructors.then(() => (constructorsSettled = true));
    release("driverstandings", answer("DriverStandings", [DRIVER]));
    expect((await request.drivers)?.map((d) => d.Driver.code)).toEqual(["RUS"]);
    expect(constructorsSettled).toBe(false);

    release("constructorstandings", answer("ConstructorStandings", [CONSTRUCTOR]));
    expect((await request.constructors)?.map((c) => c.Constructor.constructorId)).toEqual([
      "mercedes",
    ]);
  });

  it("asks for the latest standings without a round", () => {
    const { fetch } = deferredFetch();
    void requestStandings(2026, undefined);
    expect(fetch.mock.calls.map(([url]) => url)).toEqual([
      `${JOLPICA_BASE_URL}/2026/driverstandings.json?limit=30`,
      `${JOLPICA_BASE_URL}/2026/constructorstandings.json?limit=20`,
    ]);
  });

  it.each([
    ["an error status", () => new Response("", { status: 500 })],
    ["a body that is no standings answer", () => new Response('{"MRData":{}}')],
    ["a body that is no JSON", () => new Response("<html>")],
  ])("answers an empty list for %s", async (_name, response) => {
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.resolve(response())),
    );
    const request = requestStandings(2025, 3);
    expect(await request.drivers).toEqual([]);
    expect(await request.constructors).toEqual([]);
  });

  it("drops the answers of an aborted request, even those the cache could give", async () => {
    // A first request fills the cache for the same season and round.
    vi.stubGlobal(
      "fetch",
      vi.fn((url: string) =>
        Promise.resolve(
          url.includes("driverstandings")
            ? answer("DriverStandings", [DRIVER])
            : answer("ConstructorStandings", [CONSTRUCTOR]),
        ),
      ),
    );
    const first = requestStandings(2025, 5);
    expect(await first.drivers).toHaveLength(1);
    expect(await first.constructors).toHaveLength(1);

    // Older than an hour, so a new request goes to the network; the abort comes while
    // it is on its way, which the season client would answer with the stale copy.
    vi.spyOn(Date, "now").mockReturnValue(Date.now() + 2 * 3_600_000);
    const { release } = deferredFetch();
    const controller = new AbortController();
    const late = requestStandings(2025, 5, controller.signal);
    controller.abort();
    expect(await late.drivers).toBeUndefined();
    expect(await late.constructors).toBeUndefined();

    // An answer arriving after the abort is dropped as well.
    const other = new AbortController();
    const again = requestStandings(2025, 6, other.signal);
    release("2025/6/driverstandings", answer("DriverStandings", [DRIVER]));
    other.abort();
    expect(await again.drivers).toBeUndefined();
  });
});
