import { describe, expect, it } from "vitest";
import type { LiveTimingState } from "../../../lib/mv/snapshot";
import { liveState } from "../../../test/liveState";
import { createSessionHistory } from "./sessionHistory";

/** A history that lists the laps folded into it, to show what was folded and when. */
const laps = () =>
  createSessionHistory<readonly number[]>([], (h, s) => [...h, s.session.currentLap], 2);

const at = (id: string, currentLap: number): LiveTimingState => liveState([], { id, currentLap });

describe("createSessionHistory", () => {
  it("folds each state once, however many views fold it", () => {
    const store = laps();
    const lap3 = at("race", 3);
    store.fold(at("race", 2));
    store.fold(lap3);
    expect(store.fold(lap3)).toEqual([2, 3]);
    // A view created later (a slot edit) finds the laps already seen.
    expect(store.get("race")).toEqual([2, 3]);
  });

  it("keeps each session apart and forgets the least recent beyond its bound", () => {
    const store = laps();
    store.fold(at("race", 5));
    store.fold(at("quali", 1));
    store.fold(at("race", 6));
    store.fold(at("sprint", 9));
    expect(store.get("race")).toEqual([5, 6]);
    expect(store.get("sprint")).toEqual([9]);
    // The oldest touched session gave way to the third.
    expect(store.get("quali")).toEqual([]);
  });

  it("starts empty after clear", () => {
    const store = laps();
    store.fold(at("race", 5));
    store.clear();
    expect(store.get("race")).toEqual([]);
  });
});
