// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { liveDriver, liveState } from "../../test/liveState";
import { refuseWrites } from "../../test/refuseWrites";

// The store reads storage when its module loads, as a page load does.
async function freshStore() {
  vi.resetModules();
  return (await import("./lapHistoryStore")).useLapHistoryStore;
}

const lap = (done: number, position: number) =>
  liveState([liveDriver(44, position, { lapsCompleted: done })], {
    id: "9558",
    currentLap: done + 1,
  });

beforeEach(() => localStorage.clear());

describe("the page's lap history", () => {
  it("survives a reload of the page and goes on recording after it", async () => {
    let store = await freshStore();
    store.getState().record(lap(3, 2), 1);
    store.getState().record(lap(4, 1), 2);
    expect(localStorage.getItem("vantor:lap-history")).toContain('"9558"');

    store = await freshStore();
    const cars = () => store.getState().history.sessions[0]?.cars["44"]?.laps;
    expect(cars()?.[4]).toEqual([1, 0, "medium", 0]);
    // The first snapshot after the reload only tells where the car is now.
    store.getState().record(lap(5, 3), 3);
    expect(cars()).toHaveLength(5);
    store.getState().record(lap(6, 3), 4);
    expect(cars()?.[6]).toEqual([3, 0, "medium", 0]);
  });

  it("keeps recording in memory when storage refuses the write, and says so", async () => {
    const store = await freshStore();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    refuseWrites(["vantor:lap-history"]);
    store.getState().record(lap(3, 2), 1);
    store.getState().record(lap(4, 1), 2);
    expect(store.getState().history.sessions[0]?.cars["44"]?.laps[4]).toEqual([1, 0, "medium", 0]);
    expect(warn).toHaveBeenCalledWith("[storage] lapHistory: Could not save: storage is full");
  });
});
