import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { json, stubMv, type MvRequest } from "../../test/fakeMv";
import {
  CREATE_PLAYER_MUTATION,
  DELETE_PLAYER_MUTATION,
  PLAYERS_QUERY,
  SET_ALWAYS_ON_TOP_MUTATION,
  SET_BOUNDS_MUTATION,
} from "../../lib/mv/operations";
import {
  createPlayer,
  deletePlayer,
  firstContentId,
  listPlayers,
  raisePlayer,
  setPlayerBounds,
  type Player,
} from "./players";

afterEach(() => {
  vi.useRealTimers();
});

const rect = { x: 1, y: 2, width: 300, height: 200 };

// A real MultiViewer answer to the full players query.
const PLAYERS_FIXTURE = resolve(import.meta.dirname, "../../../../shared/fixtures/mv/players.json");
const haveFixture = existsSync(PLAYERS_FIXTURE);
if (!haveFixture) console.warn(`players fixture test skipped: ${PLAYERS_FIXTURE} is absent`);

describe("operation texts", () => {
  it("are sent exactly, one line feed between lines, with the JSON header", async () => {
    const mv = stubMv(() => json({ data: {} }));
    await listPlayers();
    expect(mv.requests[0]).toMatchObject({ method: "POST", query: PLAYERS_QUERY });
    expect(mv.requests[0]?.headers.get("Content-Type")).toBe("application/json");
    expect(PLAYERS_QUERY.split("\n")).toEqual([
      "query Players {",
      "  players {",
      "    id",
      "    type",
      "    streamData { channelId contentId title }",
      "    driverData { driverNumber }",
      "    bounds { x y width height }",
      "  }",
      "}",
    ]);
    expect(CREATE_PLAYER_MUTATION.split("\n")).toEqual([
      "mutation CreatePlayer($input: PlayerCreateInput!) {",
      "  playerCreate(input: $input)",
      "}",
    ]);
    expect(DELETE_PLAYER_MUTATION.split("\n")).toEqual([
      "mutation DeletePlayer($id: ID!) {",
      "  playerDelete(id: $id)",
      "}",
    ]);
    expect(SET_BOUNDS_MUTATION.split("\n")).toEqual([
      "mutation SetBounds($id: ID!, $bounds: RectangleInput!) {",
      "  playerSetBounds(id: $id, bounds: $bounds) { x y width height }",
      "}",
    ]);
    expect(SET_ALWAYS_ON_TOP_MUTATION.split("\n")).toEqual([
      "mutation SetAlwaysOnTop($id: ID!, $alwaysOnTop: Boolean!) {",
      "  playerSetAlwaysOnTop(id: $id, alwaysOnTop: $alwaysOnTop)",
      "}",
    ]);
  });
});

describe("listPlayers", () => {
  it.skipIf(!haveFixture)("maps a real MultiViewer answer", async () => {
    stubMv(() => json(JSON.parse(readFileSync(PLAYERS_FIXTURE, "utf8"))));
    expect(await listPlayers()).toEqual([
      {
        id: "3",
        type: "ADDITIONAL",
        streamTitle: "INTERNATIONAL",
        driverNumber: null,
        contentId: "1000001067",
        bounds: { x: 60, y: 86, width: 720, height: 407 },
      },
      {
        id: "4",
        type: "OBC",
        streamTitle: "VET",
        driverNumber: 5,
        contentId: "1000001067",
        bounds: { x: 55, y: 529, width: 721, height: 407 },
      },
    ]);
  });

  it.each<[string, () => Response | Error]>([
    ["a transport failure", () => new Error("refused")],
    ["an HTTP error", () => json({ data: { players: [{ id: "1" }] } }, 502)],
    ["a body that is not JSON", () => new Response("<html>", { status: 200 })],
    ["no players member", () => json({ data: {} })],
  ])("gives an empty list on %s", async (_name, answer) => {
    stubMv(answer);
    expect(await listPlayers()).toEqual([]);
  });

  it("reads missing members as nothing and passes the signal on", async () => {
    const mv = stubMv(() =>
      json({ data: { players: [{ id: 7, streamData: null, bounds: { x: 1 } }, { type: "OBC" }] } }),
    );
    const controller = new AbortController();
    expect(await listPlayers(controller.signal)).toEqual([
      {
        id: "7",
        type: null,
        streamTitle: null,
        driverNumber: null,
        contentId: null,
        bounds: null,
      },
    ]);
    expect(mv.requests[0]?.signal).toBe(controller.signal);
  });
});

describe("mutations", () => {
  it.each<[string, () => Promise<unknown>, Response, unknown, unknown]>([
    [
      "createPlayer",
      () => createPlayer({ contentId: "9", bounds: rect, driverNumber: 44 }),
      json({ data: { playerCreate: "12" } }),
      "12",
      { input: { contentId: "9", bounds: rect, driverNumber: 44 } },
    ],
    [
      "deletePlayer",
      () => deletePlayer("4"),
      json({ data: { playerDelete: true } }),
      true,
      { id: "4" },
    ],
    [
      "setPlayerBounds",
      () => setPlayerBounds("4", rect),
      json({ data: { playerSetBounds: rect } }),
      true,
      { id: "4", bounds: rect },
    ],
  ])("%s sends its variables and reads the answer", async (_n, call, answer, result, vars) => {
    const mv = stubMv(() => answer);
    expect(await call()).toEqual(result);
    expect(mv.requests[0]?.variables).toEqual(vars);
  });

  it.each<[string, () => Promise<unknown>, Response | Error, unknown]>([
    [
      "create, errors",
      () => createPlayer({ contentId: "9", bounds: rect }),
      json({ data: null, errors: [{}] }),
      null,
    ],
    ["create, HTTP 500", () => createPlayer({ contentId: "9", bounds: rect }), json({}, 500), null],
    [
      "delete answering false",
      () => deletePlayer("4"),
      json({ data: { playerDelete: false } }),
      false,
    ],
    [
      "delete answering text",
      () => deletePlayer("4"),
      json({ data: { playerDelete: "true" } }),
      false,
    ],
    [
      "bounds with errors beside data",
      () => setPlayerBounds("4", rect),
      json({ data: { playerSetBounds: rect }, errors: [{}] }),
      false,
    ],
    ["bounds, network down", () => setPlayerBounds("4", rect), new Error("down"), false],
  ])("%s gives the failure value", async (_n, call, answer, result) => {
    stubMv(() => answer);
    expect(await call()).toEqual(result);
  });

  it("gives the failure value when the caller aborts", async () => {
    stubMv(() => "hang");
    const controller = new AbortController();
    const pending = createPlayer({ contentId: "9", bounds: rect }, controller.signal);
    controller.abort();
    expect(await pending).toBeNull();
  });
});

describe("raisePlayer", () => {
  function onTopCalls(requests: MvRequest[]) {
    return requests.map((r) => r.variables?.alwaysOnTop);
  }

  it("puts the window on top, waits 60 ms and lets it go again", async () => {
    vi.useFakeTimers();
    const mv = stubMv(() => json({ data: { playerSetAlwaysOnTop: true } }));
    const raised = raisePlayer("5");
    await vi.advanceTimersByTimeAsync(59);
    expect(onTopCalls(mv.requests)).toEqual([true]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await raised).toBe(true);
    expect(onTopCalls(mv.requests)).toEqual([true, false]);
  });

  it.each([
    ["the first call fails: no second call", [500, 200], false, [true]],
    ["the second call fails", [200, 500], false, [true, false]],
  ])("%s", async (_name, statuses, result, calls) => {
    let n = 0;
    const mv = stubMv(() => json({ data: { playerSetAlwaysOnTop: true } }, statuses[n++]));
    expect(await raisePlayer("5")).toBe(result);
    expect(onTopCalls(mv.requests)).toEqual(calls);
  });
});

describe("firstContentId", () => {
  const p = (id: string, contentId: string | null): Player => ({
    id,
    type: null,
    streamTitle: null,
    driverNumber: null,
    contentId,
    bounds: null,
  });
  it.each<[Player[], string | null]>([
    [[], null],
    [[p("1", null), p("2", "c2"), p("3", "c3")], "c2"],
    [[p("1", null)], null],
  ])("%#", (players, expected) => {
    expect(firstContentId(players)).toBe(expected);
  });
});
