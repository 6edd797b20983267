// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HAVE_FIXTURES, fixturePath, fixtureSuiteName } from "../../test/liveTiming";
import {
  JOLPICA_BASE_URL,
  fetchConstructorStandings,
  fetchDriverStandings,
  fetchSeasonRaces,
} from "./jolpica";

const MINUTE = 60_000;
const T0 = Date.parse("2026-03-14T10:00:00Z");

const RACE = {
  season: "2026",
  round: "2",
  raceName: "Chinese Grand Prix",
  date: "2026-03-15",
  time: "07:00:00Z",
  Circuit: {
    circuitId: "shanghai",
    circuitName: "Shanghai International Circuit",
    Location: { lat: "31.3389", long: "121.22", locality: "Shanghai", country: "China" },
  },
  Qualifying: { date: "2026-03-14", time: "07:00:00Z" },
};
const DRIVER_STANDING = {
  position: "1",
  positionText: "1",
  points: "43",
  wins: "1",
  Driver: {
    driverId: "russell",
    permanentNumber: "63",
    code: "RUS",
    givenName: "George",
    familyName: "Russell",
  },
  Constructors: [{ constructorId: "mercedes", name: "Mercedes" }],
};
const CONSTRUCTOR_STANDING = {
  position: "1",
  points: "80.5",
  Constructor: { constructorId: "mercedes", name: "Mercedes", nationality: "German" },
};

const racesAnswer = (races: unknown[]) => ({
  MRData: { RaceTable: { season: "2026", Races: races } },
});
const driversAnswer = (list: unknown[]) => ({
  MRData: { StandingsTable: { StandingsLists: [{ season: "2026", DriverStandings: list }] } },
});
const constructorsAnswer = (list: unknown[]) => ({
  MRData: { StandingsTable: { StandingsLists: [{ ConstructorStandings: list }] } },
});

type Answer = () => Promise<Response>;
const ok =
  (body: unknown): Answer =>
  () =>
    Promise.resolve(Response.json(body));

/** A fetch double that answers each request with the next queued answer. */
function fakeFetch(...answers: Answer[]) {
  const queue = [...answers];
  const fn = vi.fn((_url: string, _init?: RequestInit) => {
    const next = queue.shift();
    return next ? next() : Promise.reject(new TypeError("Failed to fetch"));
  });
  vi.stubGlobal("fetch", fn);
  return fn;
}

function stored(cacheKey: string): unknown {
  const text = localStorage.getItem(`vantor:cache:jolpica:${cacheKey}`);
  return text === null ? null : JSON.parse(text);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(T0);
});
afterEach(() => {
  vi.useRealTimers();
});

describe("requests and cache keys", () => {
  it.each([
    [
      "calendar",
      () => fetchSeasonRaces(2026),
      "/2026.json?limit=30",
      "season:2026",
      racesAnswer([RACE]),
    ],
    [
      "latest driver standings",
      () => fetchDriverStandings(2026),
      "/2026/driverstandings.json?limit=30",
      "standings:2026",
      driversAnswer([DRIVER_STANDING]),
    ],
    [
      "driver standings after round 5",
      () => fetchDriverStandings(2026, { round: 5 }),
      "/2026/5/driverstandings.json?limit=30",
      "standings:2026:5",
      driversAnswer([DRIVER_STANDING]),
    ],
    [
      "latest constructor standings",
      () => fetchConstructorStandings(2026),
      "/2026/constructorstandings.json?limit=20",
      "constructors:2026",
      constructorsAnswer([CONSTRUCTOR_STANDING]),
    ],
    [
      "constructor standings after round 5",
      () => fetchConstructorStandings(2026, { round: 5 }),
      "/2026/5/constructorstandings.json?limit=20",
      "constructors:2026:5",
      constructorsAnswer([CONSTRUCTOR_STANDING]),
    ],
  ])("%s", async (_name, call, path, cacheKey, answer) => {
    const fetchMock = fakeFetch(ok(answer));
    const list = await call();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(fetchMock.mock.calls[0]?.[0]).toBe(`https://api.jolpi.ca/ergast/f1${path}`);
    expect(list).toHaveLength(1);
    expect(stored(cacheKey)).toEqual({ fetchedAt: T0, data: list });
  });

  it("passes every member of the answer through", async () => {
    fakeFetch(ok(racesAnswer([RACE])));
    expect(await fetchSeasonRaces(2026)).toEqual([RACE]);
  });

  it("keeps both teams of a driver who changed teams, in the service's order", async () => {
    const twoTeams = {
      ...DRIVER_STANDING,
      Constructors: [
        { constructorId: "alphatauri", name: "AlphaTauri" },
        { constructorId: "red_bull", name: "Red Bull" },
      ],
    };
    fakeFetch(ok(driversAnswer([twoTeams])));
    const [entry] = (await fetchDriverStandings(2026)) ?? [];
    expect(entry?.Constructors.map((c) => c.constructorId)).toEqual(["alphatauri", "red_bull"]);
  });

  it.each([
    ["a standing without position", { ...DRIVER_STANDING, position: undefined }, 1],
    [
      "a driver without number and code",
      {
        ...DRIVER_STANDING,
        Driver: { driverId: "fangio", givenName: "Juan", familyName: "Fangio" },
      },
      1,
    ],
    ["a standing without constructors", { ...DRIVER_STANDING, Constructors: undefined }, null],
    ["points as a number", { ...DRIVER_STANDING, points: 43 }, null],
  ])("accepts or refuses %s", async (_name, entry, expectedLength) => {
    fakeFetch(ok(driversAnswer([entry])));
    const list = await fetchDriverStandings(2026);
    expect(list === null ? null : list.length).toBe(expectedLength);
  });

  it("hands the caller's signal to fetch", async () => {
    const fetchMock = fakeFetch(ok(racesAnswer([])));
    const controller = new AbortController();
    await fetchSeasonRaces(2026, undefined, controller.signal);
    expect(fetchMock.mock.calls[0]?.[1]?.signal).toBe(controller.signal);
    await fetchDriverStandings(2025, { signal: controller.signal });
    expect(fetchMock.mock.calls[1]?.[1]?.signal).toBe(controller.signal);
  });

  it("keeps round-specific and latest standings apart", async () => {
    const after5 = { ...DRIVER_STANDING, points: "100" };
    const fetchMock = fakeFetch(ok(driversAnswer([after5])), ok(driversAnswer([DRIVER_STANDING])));
    expect((await fetchDriverStandings(2026, { round: 5 }))?.[0]?.points).toBe("100");
    expect((await fetchDriverStandings(2026))?.[0]?.points).toBe("43");
    expect((await fetchDriverStandings(2026, { round: 5 }))?.[0]?.points).toBe("100");
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});

describe("one-hour cache", () => {
  it("sends one request for two calls within the hour", async () => {
    const fetchMock = fakeFetch(ok(racesAnswer([RACE])));
    const first = await fetchSeasonRaces(2026);
    vi.setSystemTime(T0 + 59 * MINUTE);
    expect(await fetchSeasonRaces(2026)).toEqual(first);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("counts an empty list in the cache as a hit", async () => {
    const fetchMock = fakeFetch(ok(racesAnswer([])));
    expect(await fetchSeasonRaces(2026)).toEqual([]);
    expect(await fetchSeasonRaces(2026)).toEqual([]);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it("refetches a 61-minute-old entry and stores the new answer", async () => {
    const later = { ...RACE, raceName: "Chinese Grand Prix (moved)" };
    const fetchMock = fakeFetch(ok(racesAnswer([RACE])), ok(racesAnswer([later])));
    await fetchSeasonRaces(2026);
    vi.setSystemTime(T0 + 61 * MINUTE);
    expect((await fetchSeasonRaces(2026))?.[0]?.raceName).toBe("Chinese Grand Prix (moved)");
    expect(fetchMock).toHaveBeenCalledTimes(2);
    expect(stored("season:2026")).toMatchObject({ fetchedAt: T0 + 61 * MINUTE });
  });

  it("honours the caller's maximum age", async () => {
    const fetchMock = fakeFetch(ok(racesAnswer([RACE])), ok(racesAnswer([RACE])));
    await fetchSeasonRaces(2026);
    vi.setSystemTime(T0 + 2 * MINUTE);
    await fetchSeasonRaces(2026, MINUTE);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });

  it("does not trust an entry stamped in the future", async () => {
    localStorage.setItem(
      "vantor:cache:jolpica:season:2026",
      JSON.stringify({ fetchedAt: T0 + 365 * 24 * 60 * MINUTE, data: [RACE] }),
    );
    const fetchMock = fakeFetch(ok(racesAnswer([])));
    expect(await fetchSeasonRaces(2026)).toEqual([]);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["text that is no JSON", "{not json"],
    ["an empty text", ""],
    ["an entry without fetchedAt", JSON.stringify({ data: [RACE] })],
    ["data of the wrong shape", JSON.stringify({ fetchedAt: T0, data: [{ raceName: 3 }] })],
  ])("treats %s as no entry", async (_name, text) => {
    localStorage.setItem("vantor:cache:jolpica:season:2026", text);
    const fetchMock = fakeFetch(ok(racesAnswer([RACE])));
    expect(await fetchSeasonRaces(2026)).toEqual([RACE]);
    expect(fetchMock).toHaveBeenCalledTimes(1);
  });
});

describe("failures", () => {
  const failures: Array<[string, Answer]> = [
    ["a network error", () => Promise.reject(new TypeError("Failed to fetch"))],
    ["an abort", () => Promise.reject(new DOMException("aborted", "AbortError"))],
    ["status 500", () => Promise.resolve(Response.json(racesAnswer([RACE]), { status: 500 }))],
    ["status 429", () => Promise.resolve(new Response("slow down", { status: 429 }))],
    ["a body that is not JSON", () => Promise.resolve(new Response("<html>", { status: 200 }))],
    ["an answer without the table", ok({ MRData: {} })],
    ["an answer whose race lacks its date", ok(racesAnswer([{ ...RACE, date: undefined }]))],
    ["an answer with numbers as numbers", ok(racesAnswer([{ ...RACE, round: 2 }]))],
  ];

  it.each(failures)("falls back to the 61-minute-old list after %s", async (_name, failure) => {
    const fetchMock = fakeFetch(ok(racesAnswer([RACE])), failure);
    const first = await fetchSeasonRaces(2026);
    vi.setSystemTime(T0 + 61 * MINUTE);
    expect(await fetchSeasonRaces(2026)).toEqual(first);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    // The stale entry is neither replaced nor removed.
    expect(stored("season:2026")).toMatchObject({ fetchedAt: T0 });
  });

  it.each(failures)("answers null after %s with nothing cached", async (_name, failure) => {
    fakeFetch(failure);
    expect(await fetchSeasonRaces(2026)).toBeNull();
  });

  it("answers null from every operation with no cache and no network", async () => {
    fakeFetch();
    expect(await fetchSeasonRaces(2026)).toBeNull();
    expect(await fetchDriverStandings(2026)).toBeNull();
    expect(await fetchDriverStandings(2026, { round: 3 })).toBeNull();
    expect(await fetchConstructorStandings(2026)).toBeNull();
    expect(await fetchConstructorStandings(2026, { round: 3 })).toBeNull();
  });

  it("answers null for standings when the season has no standings list yet", async () => {
    fakeFetch(ok({ MRData: { StandingsTable: { season: "2026", StandingsLists: [] } } }));
    expect(await fetchDriverStandings(2026)).toBeNull();
  });

  it("goes to the network each time when storage cannot be used", async () => {
    const refuse = () => {
      throw new DOMException("storage is not available", "SecurityError");
    };
    vi.stubGlobal("localStorage", { getItem: refuse, setItem: refuse, clear: () => {} });
    const fetchMock = fakeFetch(ok(racesAnswer([RACE])), ok(racesAnswer([RACE])));
    expect(await fetchSeasonRaces(2026)).toEqual([RACE]);
    expect(await fetchSeasonRaces(2026)).toEqual([RACE]);
    expect(fetchMock).toHaveBeenCalledTimes(2);
    // Nothing could be kept, so an outage leaves nothing to fall back on.
    expect(await fetchSeasonRaces(2026)).toBeNull();
  });
});

describe.skipIf(!HAVE_FIXTURES)(fixtureSuiteName("real Jolpica answers"), () => {
  const answer = (...parts: string[]) =>
    JSON.parse(readFileSync(fixturePath("ergast", ...parts), "utf8")) as unknown;

  it.each([
    [2023, "races/2023.json", 22, "Bahrain Grand Prix", "Abu Dhabi Grand Prix"],
    [2024, "schedules/2024.json", 24, "Bahrain Grand Prix", "Abu Dhabi Grand Prix"],
  ])("reads the %i calendar", async (year, file, count, first, last) => {
    const fetchMock = fakeFetch(ok(answer(file)));
    const races = await fetchSeasonRaces(year);
    expect(fetchMock.mock.calls[0]?.[0]).toBe(`${JOLPICA_BASE_URL}/${year}.json?limit=30`);
    expect(races).toHaveLength(count);
    expect(races?.[0]?.raceName).toBe(first);
    expect(races?.at(-1)?.raceName).toBe(last);
    expect(races?.map((r) => Number(r.round))).toEqual(
      Array.from({ length: count }, (_, i) => i + 1),
    );
  });

  it.each([
    [undefined, "driverstandings/2023@driverstandings.json", 22, "575"],
    [4, "driverstandings/2023@4@driverStandings.json", 20, "93"],
    [5, "driverstandings/2023@5@driverstandings.json", 20, "119"],
    [22, "driverstandings/2023@22@driverstandings.json", 22, "575"],
  ])("reads the 2023 driver standings after round %s", async (round, file, count, leaderPoints) => {
    fakeFetch(ok(answer(file)));
    const list = await fetchDriverStandings(2023, round === undefined ? {} : { round });
    expect(list).toHaveLength(count);
    expect(list?.[0]).toMatchObject({
      position: "1",
      points: leaderPoints,
      Driver: { driverId: "max_verstappen", code: "VER", permanentNumber: "33" },
      Constructors: [{ constructorId: "red_bull", name: "Red Bull" }],
    });
  });

  it.each([
    [undefined, "constructorstandings/2023@constructorstandings.json", "860"],
    [13, "constructorstandings/2023@13@constructorstandings.json", "540"],
    [22, "constructorstandings/2023@22@constructorstandings.json", "860"],
  ])("reads the 2023 constructor standings after round %s", async (round, file, points) => {
    fakeFetch(ok(answer(file)));
    const list = await fetchConstructorStandings(2023, round === undefined ? {} : { round });
    expect(list).toHaveLength(10);
    expect(list?.[0]).toMatchObject({
      position: "1",
      points,
      Constructor: { constructorId: "red_bull" },
    });
  });
});
