// @vitest-environment node
import { existsSync, readFileSync } from "node:fs";
import { resolve } from "node:path";
import { deflateRawSync } from "node:zlib";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, stubMv } from "../../test/fakeMv";
import {
  decodePositionTopic,
  fetchTrackPositions,
  mapPositionTopic,
  MAX_SAMPLES_PER_ANSWER,
} from "./position";
import { SNAPSHOT_QUERY, TRACK_POSITION_CURRENT_QUERY, TRACK_POSITION_QUERY } from "./operations";
import { resetSnapshotFieldName } from "./snapshot";

const T0 = "2024-05-19T14:31:01.4123339Z";
const T1 = "2024-05-19T14:31:01.7112885Z";

const topic = {
  Position: [
    {
      Timestamp: T1,
      Entries: {
        "1": { Status: "OnTrack", X: -1145, Y: -4818, Z: 1060 },
        "44": { Status: "OffTrack", X: "120", Y: "-30", Z: 0 },
      },
    },
    { Timestamp: T0, Entries: { "1": { Status: "OnTrack", X: -1100, Y: -4800, Z: 1060 } } },
  ],
};

const pack = (value: unknown) =>
  deflateRawSync(Buffer.from(JSON.stringify(value))).toString("base64");

describe("mapPositionTopic", () => {
  it("reads each sample's moment and every car's place, oldest first", () => {
    const samples = mapPositionTopic(topic)!;
    expect(samples.map((s) => s.at)).toEqual([Date.parse(T0), Date.parse(T1)]);
    expect(samples[1]!.cars.get(1)).toEqual({ x: -1145, y: -4818, onTrack: true });
    // Numeric text is read as a number; OffTrack is kept, marked.
    expect(samples[1]!.cars.get(44)).toEqual({ x: 120, y: -30, onTrack: false });
  });

  it.each([
    ["no topic", undefined, null],
    ["a topic of another shape", { Entries: [] }, null],
    ["an empty batch", { Position: [] }, []],
  ])("gives %s as %j", (_name, value, expected) => {
    expect(mapPositionTopic(value)).toEqual(expected);
  });

  it.each([
    ["a sample without a time", { Entries: { "1": { X: 1, Y: 2 } } }, 0],
    ["a sample with an unreadable time", { Timestamp: "soon", Entries: {} }, 0],
  ])("skips %s", (_name, sample, count) => {
    expect(mapPositionTopic({ Position: [sample] })).toHaveLength(count);
  });

  it("skips cars under keys that are no car number and cars without coordinates", () => {
    const [sample] = mapPositionTopic({
      Position: [
        {
          Timestamp: T0,
          Entries: {
            _kf: true,
            "0": { X: 1, Y: 1 },
            "16": { X: 1 },
            "4": { X: "", Y: 3 },
            "81": { X: 5, Y: 6 },
          },
        },
      ],
    })!;
    expect([...sample!.cars.keys()]).toEqual([81]);
    // A car without a status is taken as on track.
    expect(sample!.cars.get(81)!.onTrack).toBe(true);
  });

  it("keeps only the newest samples of an outsized batch", () => {
    const many = Array.from({ length: MAX_SAMPLES_PER_ANSWER + 10 }, (_, i) => ({
      Timestamp: new Date(Date.parse(T0) + i * 250).toISOString(),
      Entries: {},
    }));
    const samples = mapPositionTopic({ Position: many })!;
    expect(samples).toHaveLength(MAX_SAMPLES_PER_ANSWER);
    expect(samples[0]!.at).toBe(Date.parse(T0) + 10 * 250);
  });
});

describe("decodePositionTopic", () => {
  it("inflates the compressed form into the same samples", async () => {
    expect(await decodePositionTopic(pack(topic))).toEqual(mapPositionTopic(topic));
  });

  it.each([
    ["text that is no base64 of DEFLATE data", "bm90IGRlZmxhdGU="],
    ["compressed text that is not JSON", deflateRawSync(Buffer.from("{no")).toString("base64")],
  ])("gives nothing for %s", async (_name, text) => {
    expect(await decodePositionTopic(text)).toBeNull();
  });

  const capture = resolve(
    import.meta.dirname,
    "../../../../shared/fixtures/livetiming/2024-imola-race-state/subscribe_w_z.txt",
  );
  it.skipIf(!existsSync(capture))("reads the Imola capture's compressed Position", async () => {
    const state = JSON.parse(readFileSync(capture, "utf8").replace(/^\uFEFF/, "")) as Record<
      string,
      unknown
    >;
    const samples = (await decodePositionTopic(state["Position.z"]))!;
    expect(samples).toHaveLength(4);
    expect(samples.every((s) => s.cars.size === 20)).toBe(true);
    expect(samples[0]!.cars.get(1)).toEqual({ x: -1145, y: -4818, onTrack: true });
    // A quarter of a second later every car has moved on a little, none far.
    for (const [car, place] of samples[1]!.cars) {
      const before = samples[0]!.cars.get(car)!;
      expect(Math.hypot(place.x - before.x, place.y - before.y)).toBeLessThan(300);
    }
  });
});

describe("fetchTrackPositions", () => {
  beforeEach(() => resetSnapshotFieldName());
  afterEach(() => vi.unstubAllGlobals());

  it("asks only for Position, in its own operation, never in the snapshot", async () => {
    const mv = stubMv(() => json({ data: { liveTimingState: { Position: topic } } }));
    const outcome = await fetchTrackPositions();
    expect(mv.requests.map((r) => r.query)).toEqual([TRACK_POSITION_QUERY]);
    expect(outcome).toEqual({ kind: "ok", samples: mapPositionTopic(topic) });
    expect(SNAPSHOT_QUERY).not.toContain("Position");
  });

  it("reads a compressed topic as MultiViewer may hand it over", async () => {
    stubMv(() => json({ data: { liveTimingState: { Position: pack(topic) } } }));
    expect(await fetchTrackPositions()).toEqual({ kind: "ok", samples: mapPositionTopic(topic) });
  });

  it.each([
    ["no session", { data: { liveTimingState: null } }, "none"],
    ["no positions in the feed", { data: { liveTimingState: { Position: null } } }, "none"],
    ["an empty batch", { data: { liveTimingState: { Position: { Position: [] } } } }, "none"],
    ["a refused query", { errors: [{ message: "Cannot query field" }] }, "failed"],
  ])("answers %s as %s", async (_name, body, kind) => {
    stubMv(() => json(body, "errors" in body ? 400 : 200));
    expect((await fetchTrackPositions()).kind).toBe(kind);
  });

  it("fails quietly when nothing answers or the request is aborted", async () => {
    stubMv(() => new TypeError("fetch failed"));
    expect(await fetchTrackPositions()).toEqual({ kind: "failed" });
    stubMv(() => "hang");
    const controller = new AbortController();
    const pending = fetchTrackPositions(controller.signal);
    controller.abort();
    expect(await pending).toEqual({ kind: "failed" });
  });

  it("asks under the current field name once MultiViewer said it has only that", async () => {
    const mv = stubMv((r) =>
      r.query.includes("query Snapshot")
        ? json(
            { errors: [{ message: 'Cannot query field "liveTimingState" on type "Query".' }] },
            400,
          )
        : json({ data: { f1LiveTimingState: { Position: topic } } }),
    );
    const { fetchSnapshotOutcome } = await import("./snapshot");
    await fetchSnapshotOutcome();
    const outcome = await fetchTrackPositions();
    expect(mv.requests[mv.requests.length - 1]!.query).toBe(TRACK_POSITION_CURRENT_QUERY);
    expect(outcome.kind).toBe("ok");
  });
});
