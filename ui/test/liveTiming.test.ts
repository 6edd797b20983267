import { deflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import { applyPatch, inflateTopic } from "./liveTiming";

// The recordings checks are only as good as this merge, so its rules get their own cases.
describe("live-timing patch merge (test helper)", () => {
  it("deep-merges records and replaces scalars and whole arrays", () => {
    const base = { Lines: { "1": { Position: "2", Gap: "+1.0" } }, List: [1, 2] };
    const patched = applyPatch(base, {
      Lines: { "1": { Position: "1" }, "4": { Position: "2" } },
      List: [9],
    });
    expect(patched).toEqual({
      Lines: { "1": { Position: "1", Gap: "+1.0" }, "4": { Position: "2" } },
      List: [9],
    });
    expect(base.Lines["1"].Position).toBe("2");
  });

  it("patches arrays by index and appends past the end", () => {
    const base = { Messages: [{ Message: "A" }], Sectors: [{ Value: "" }, { Value: "" }] };
    expect(
      applyPatch(base, {
        Messages: { "1": { Message: "B" } },
        Sectors: { "1": { Value: "30.1" } },
      }),
    ).toEqual({
      Messages: [{ Message: "A" }, { Message: "B" }],
      Sectors: [{ Value: "" }, { Value: "30.1" }],
    });
  });

  it("removes members named by _deleted and drops _kf", () => {
    const base = { BestLapTime: { Value: "1:20.0", Lap: 12 } };
    expect(applyPatch(base, { _kf: true, BestLapTime: { Value: "", _deleted: ["Lap"] } })).toEqual({
      BestLapTime: { Value: "" },
    });
  });

  it("inflates raw DEFLATE topics", () => {
    const packed = deflateRawSync(Buffer.from('{"Entries":[]}')).toString("base64");
    expect(inflateTopic(packed)).toEqual({ Entries: [] });
  });
});
