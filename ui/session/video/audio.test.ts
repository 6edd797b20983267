import { describe, expect, it } from "vitest";
import { json, stubMv } from "../../test/fakeMv";
import { driverInfo } from "../../test/liveState";
import {
  AUDIO_PLAYERS_QUERY,
  SET_MUTED_MUTATION,
  SET_VOLUME_MUTATION,
  SYNC_MUTATION,
  SYNC_STATE_QUERY,
} from "../../lib/mv/operations";
import {
  fetchSyncState,
  listAudioPlayers,
  loudestAudible,
  muteAll,
  setAudioAnchor,
  streamLabel,
  syncPlayer,
  type AudioEntry,
} from "./audio";

describe("operation texts", () => {
  it("are MultiViewer's, line for line", () => {
    expect(SYNC_STATE_QUERY.split("\n")).toEqual([
      "query SyncState {",
      "  players { id state { paused muted volume interpolatedCurrentTime } }",
      "}",
    ]);
    expect(SYNC_MUTATION).toBe("mutation Sync($id: ID!) { playerSync(id: $id) }");
    expect(AUDIO_PLAYERS_QUERY.split("\n")).toEqual([
      "query AudioPlayers {",
      "  players {",
      "    id",
      "    streamData { title }",
      "    driverData { driverNumber }",
      "    state { muted volume }",
      "  }",
      "}",
    ]);
    expect(SET_MUTED_MUTATION.split("\n")).toEqual([
      "mutation SetMuted($id: ID!, $muted: Boolean!) {",
      "  playerSetMuted(id: $id, muted: $muted)",
      "}",
    ]);
    expect(SET_VOLUME_MUTATION.split("\n")).toEqual([
      "mutation SetVolume($id: ID!, $volume: Float!) {",
      "  playerSetVolume(id: $id, volume: $volume)",
      "}",
    ]);
  });
});

describe("fetchSyncState", () => {
  it("keeps players with a numeric position and reads a missing volume as 0", async () => {
    const controller = new AbortController();
    const mv = stubMv(() =>
      json({
        data: {
          players: [
            {
              id: "1",
              state: { paused: false, muted: false, volume: 80, interpolatedCurrentTime: 12.5 },
            },
            { id: "2", state: null },
            { id: "3", state: { paused: true, muted: true, interpolatedCurrentTime: null } },
            { id: "4", state: { paused: true, muted: true, interpolatedCurrentTime: 3 } },
          ],
        },
      }),
    );
    expect(await fetchSyncState(controller.signal)).toEqual([
      { id: "1", paused: false, muted: false, volume: 80, currentTime: 12.5 },
      { id: "4", paused: true, muted: true, volume: 0, currentTime: 3 },
    ]);
    expect(mv.requests[0]?.signal).toBe(controller.signal);
  });

  it("gives an empty list when MultiViewer fails", async () => {
    stubMv(() => json({}, 503));
    expect(await fetchSyncState()).toEqual([]);
  });
});

describe("syncPlayer", () => {
  it.each<[Response, boolean]>([
    [json({ data: { playerSync: true } }), true],
    // Success is the status and the absence of errors, whatever the answer says.
    [json({ data: { playerSync: false } }), true],
    [json({ data: null, errors: [{ message: "No player with id 3" }] }), false],
    [json({}, 500), false],
  ])("%#", async (answer, ok) => {
    const mv = stubMv(() => answer);
    expect(await syncPlayer("3")).toBe(ok);
    expect(mv.requests[0]?.variables).toEqual({ id: "3" });
  });
});

describe("listAudioPlayers", () => {
  it("names streams without a title by their id", async () => {
    stubMv(() =>
      json({
        data: {
          players: [
            {
              id: "1",
              streamData: { title: "INTERNATIONAL" },
              driverData: null,
              state: { muted: false, volume: 100 },
            },
            { id: "2", streamData: null, driverData: { driverNumber: 44 }, state: null },
          ],
        },
      }),
    );
    expect(await listAudioPlayers()).toEqual([
      { id: "1", title: "INTERNATIONAL", driverNumber: null, muted: false, volume: 100 },
      { id: "2", title: "#2", driverNumber: 44, muted: false, volume: 0 },
    ]);
  });
});

const entry = (id: string, muted: boolean, volume: number, extra: Partial<AudioEntry> = {}) => ({
  id,
  title: id,
  driverNumber: null,
  muted,
  volume,
  ...extra,
});

describe("loudestAudible", () => {
  it.each<[string, AudioEntry[], string | null]>([
    ["nothing open", [], null],
    ["all muted", [entry("a", true, 100)], null],
    ["unmuted at volume 0", [entry("a", false, 0)], null],
    [
      "the loudest unmuted",
      [entry("a", false, 40), entry("b", true, 100), entry("c", false, 60)],
      "c",
    ],
    ["the first on a tie", [entry("a", false, 60), entry("b", false, 60)], "a"],
  ])("%s", (_name, entries, id) => {
    expect(loudestAudible(entries)?.id ?? null).toBe(id);
  });
});

describe("setAudioAnchor and muteAll", () => {
  function calls(
    requests: { query: string; variables?: Record<string, unknown>; signal: AbortSignal | null }[],
  ) {
    return requests
      .map((r) => [r.query === SET_MUTED_MUTATION ? "muted" : "volume", r.variables, r.signal])
      .sort((a, b) => JSON.stringify(a).localeCompare(JSON.stringify(b)));
  }

  it("unmutes the chosen one at full volume and mutes the rest, without a signal", async () => {
    const mv = stubMv(() => json({ data: { ok: true } }));
    expect(await setAudioAnchor("2", ["1", "2", "3"])).toBe(true);
    expect(calls(mv.requests)).toEqual(
      calls([
        { query: SET_MUTED_MUTATION, variables: { id: "1", muted: true }, signal: null },
        { query: SET_MUTED_MUTATION, variables: { id: "2", muted: false }, signal: null },
        { query: SET_VOLUME_MUTATION, variables: { id: "2", volume: 100 }, signal: null },
        { query: SET_MUTED_MUTATION, variables: { id: "3", muted: true }, signal: null },
      ]),
    );
  });

  it("touches only listed ids and reports one failure as false", async () => {
    const mv = stubMv((r) =>
      r.query === SET_VOLUME_MUTATION ? json({ data: null, errors: [{}] }) : json({ data: {} }),
    );
    expect(await setAudioAnchor("9", ["1"])).toBe(true);
    expect(mv.requests.map((r) => r.variables)).toEqual([{ id: "1", muted: true }]);
    expect(await setAudioAnchor("1", ["1"])).toBe(false);
  });

  it("mutes every listed id", async () => {
    let n = 0;
    const mv = stubMv(() => json({ data: {} }, n++ === 1 ? 500 : 200));
    expect(await muteAll(["1", "2"])).toBe(false);
    expect(await muteAll([])).toBe(true);
    expect(mv.requests.map((r) => r.variables)).toEqual([
      { id: "1", muted: true },
      { id: "2", muted: true },
    ]);
  });
});

describe("streamLabel", () => {
  const drivers = { 44: driverInfo(44, { code: "HAM" }) };
  it.each<[Partial<AudioEntry>, string]>([
    [{ driverNumber: 44, title: "HAM" }, "HAM #44"],
    [{ driverNumber: 16, title: "LEC" }, "#16"],
    [{ title: "INTERNATIONAL" }, "WORLD FEED"],
    [{ title: "international" }, "WORLD FEED"],
    [{ title: "World Feed HD" }, "WORLD FEED"],
    [{ title: "PIT LANE" }, "PIT LANE"],
    [{ title: "pitlane" }, "PIT LANE"],
    [{ title: "TRACKER" }, "DRIVER TRACKER"],
    [{ title: "DATA" }, "DATA CHANNEL"],
    // World before pit: a title naming both is the world feed.
    [{ title: "WORLD PIT" }, "WORLD FEED"],
    [{ title: "F1 Live" }, "F1 Live"],
  ])("%j", (fields, label) => {
    expect(streamLabel({ title: "", driverNumber: null, ...fields }, drivers)).toBe(label);
  });
});
