import { renderHook } from "@testing-library/react";
import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { syntheticRace } from "../../test/raceFixture";
import { shareUnchanged, useShared } from "./shareUnchanged";

describe("shareUnchanged", () => {
  it("gives back the previous value whole when nothing changed", () => {
    const previous = syntheticRace({ lap: 24 });
    expect(shareUnchanged(previous, syntheticRace({ lap: 24 }))).toBe(previous);
  });

  it("keeps each unchanged car and topic and renews only what moved", () => {
    const previous = syntheticRace({ lap: 24 });
    const next = syntheticRace({ lap: 24 });
    next.liveDrivers[3] = { ...next.liveDrivers[3]!, gapToLeader: "+9.999" };
    next.session.weather.airTempC += 1;

    const shared = shareUnchanged(previous, next);

    expect(shared).toStrictEqual(next);
    expect(shared).not.toBe(previous);
    expect(shared.liveDrivers).not.toBe(previous.liveDrivers);
    expect(shared.liveDrivers[3]).not.toBe(previous.liveDrivers[3]);
    // The changed car's untouched members are the previous ones too.
    expect(shared.liveDrivers[3]!.sectors).toBe(previous.liveDrivers[3]!.sectors);
    shared.liveDrivers.forEach((driver, i) => {
      if (i !== 3) expect(driver).toBe(previous.liveDrivers[i]);
    });
    expect(shared.drivers).toBe(previous.drivers);
    expect(shared.telemetry).toBe(previous.telemetry);
    expect(shared.session).not.toBe(previous.session);
    expect(shared.session.weather).not.toBe(previous.session.weather);
  });

  it.each<[string, unknown, unknown]>([
    ["a member added", { a: 1 }, { a: 1, b: 2 }],
    ["a member removed", { a: 1, b: 2 }, { a: 1 }],
    ["a member missing against one set to undefined", { a: 1 }, { a: 1, b: undefined }],
    ["undefined against a missing member", { a: 1, b: undefined }, { a: 1 }],
    ["an array grown", [1, 2], [1, 2, 3]],
    ["an array shortened", [1, 2, 3], [1, 2]],
    ["an array against a record with the same members", [1, 2], { 0: 1, 1: 2 }],
    ["0 against -0", { a: 0 }, { a: -0 }],
    ["a number against its text", { a: 1 }, { a: "1" }],
    ["null against a record", { a: null }, { a: {} }],
    ["a date, never looked into", new Date(0), new Date(0)],
  ])("tells a change apart: %s", (_what, previous, next) => {
    const shared = shareUnchanged(previous, next);
    expect(shared).not.toBe(previous);
    expect(shared).toStrictEqual(next);
  });

  it("counts NaN equal to NaN", () => {
    const previous = { a: [NaN] };
    expect(shareUnchanged(previous, { a: [NaN] })).toBe(previous);
  });

  it("never changes either value", () => {
    const previous = { cars: [{ n: 1 }, { n: 2 }], other: { x: 1 } };
    const next = { cars: [{ n: 1 }, { n: 3 }], other: { x: 1 } };
    const before = [structuredClone(previous), structuredClone(next)];
    shareUnchanged(previous, next);
    expect([previous, next]).toStrictEqual(before);
  });

  // Any two JSON values: the result reads exactly as the next one, and every part of
  // it equal to the previous value's part at the same place is that part itself.
  it("equals the next value, sharing every equal part", () => {
    const json = fc.jsonValue({ maxDepth: 4 });
    const samePlace = (a: unknown, b: unknown, shared: unknown) => {
      if (JSON.stringify(a) === JSON.stringify(b) && typeof a === "object" && a !== null) {
        expect(shared).toBe(a);
      }
      if (typeof a !== "object" || a === null || typeof b !== "object" || b === null) return;
      if (Array.isArray(a) !== Array.isArray(b)) return;
      for (const key of Object.keys(b)) {
        if (Object.hasOwn(a, key)) {
          const at = (x: unknown) => (x as Record<string, unknown>)[key];
          samePlace(at(a), at(b), at(shared));
        }
      }
    };
    fc.assert(
      fc.property(json, json, (a, b) => {
        const shared = shareUnchanged(a, b);
        expect(shared).toStrictEqual(b);
        samePlace(a, b, shared);
        expect(shareUnchanged(a, structuredClone(a))).toBe(a);
      }),
    );
  });
});

describe("useShared", () => {
  it("keeps a rebuilt value's identity until its content changes", () => {
    const hook = renderHook(({ n }) => useShared({ rows: [{ n: 1 }, { n }] }), {
      initialProps: { n: 2 },
    });
    const first = hook.result.current;
    hook.rerender({ n: 2 });
    expect(hook.result.current).toBe(first);
    hook.rerender({ n: 5 });
    expect(hook.result.current).toStrictEqual({ rows: [{ n: 1 }, { n: 5 }] });
    expect(hook.result.current.rows[0]).toBe(first.rows[0]);
    hook.rerender({ n: 5 });
    expect(hook.result.current.rows[1]).toStrictEqual({ n: 5 });
    const second = hook.result.current;
    hook.rerender({ n: 5 });
    expect(hook.result.current).toBe(second);
  });
});
