import { describe, expect, it } from "vitest";
import type { TireCompound } from "../../../lib/mv/snapshot";
import { normaliseCircuit } from "./circuits";
import { CURATED_STINTS, STINT_TABLE, lookupStintStats } from "./stintStats";

describe("lookupStintStats", () => {
  it.each<
    [
      string | undefined,
      TireCompound,
      [number, number, number, number] | undefined,
      string | undefined,
    ]
  >([
    ["Monza", "hard", [39, 49, 49, 5], "track-tuned"],
    ["Monza", "medium", [20, 38, 30, 13], "track-tuned"],
    ["Zandvoort", "medium", [22, 23, 23, 13], "track-tuned"],
    ["Monte Carlo", "hard", [28, 38, 32, 6], "track-tuned"],
    ["Monaco", "hard", [28, 38, 32, 6], "track-tuned"],
    ["Yas Marina Circuit", "hard", [24, 35, 27, 11], "track-tuned"],
    ["Abu Dhabi", "medium", [14, 19, 16, 13], "track-tuned"],
    ["São Paulo", "soft", [7, 14, 7, 12], "track-tuned"],
    ["Mexico City", "soft", [21, 28, 24, 13], "track-tuned"],
    ["Autódromo Hermanos Rodríguez", "medium", [23, 36, 25, 12], "track-tuned"],
    ["Circuit Gilles Villeneuve", "hard", [25, 51, 29, 27], "track-tuned"],
    ["Melbourne", "soft", [4, 10, 8, 5], "track-tuned"],
    ["Jeddah", "soft", [14, 18, 16, 0], "curated"],
    ["Saudi Arabian", "hard", [30, 40, 35, 0], "curated"],
    ["Miami", "medium", [18, 26, 22, 0], "curated"],
    ["Baku", "hard", [30, 42, 36, 0], "curated"],
    ["Austin", "soft", [10, 15, 13, 0], "curated"],
    ["Las Vegas", "medium", [22, 32, 27, 0], "curated"],
    // A compound the circuit's row lacks, and no curated entry: nothing.
    ["Monza", "soft", undefined, undefined],
    ["Melbourne", "hard", undefined, undefined],
    ["Silverstone", "medium", undefined, undefined],
    ["unknown", "medium", undefined, undefined],
    ["", "medium", undefined, undefined],
    [undefined, "medium", undefined, undefined],
    // Intermediates and wets are never looked up.
    ["Monza", "inter", undefined, undefined],
    ["Jeddah", "wet", undefined, undefined],
  ])("%j %s", (circuit, compound, stats, source) => {
    const found = lookupStintStats(circuit, compound);
    if (stats === undefined) {
      expect(found).toBeUndefined();
      return;
    }
    const [min, max, median, samples] = stats;
    expect(found).toEqual({ stats: { min, max, median, samples }, source });
  });
});

describe("the stint tables", () => {
  const tracks = Object.entries(STINT_TABLE.tracks);

  it("holds the seventeen observed circuits, each under its own name and its own key", () => {
    expect(tracks).toHaveLength(17);
    const keys = tracks.map(([name, entry]) => {
      expect(entry.circuit).toBe(name);
      return normaliseCircuit(name);
    });
    expect(new Set(keys).size).toBe(17);
  });

  it("has every observed range ordered, with enough stints behind it", () => {
    for (const [, entry] of tracks) {
      for (const stats of Object.values(entry.compounds)) {
        expect(stats.min).toBeLessThanOrEqual(stats.median);
        expect(stats.median).toBeLessThanOrEqual(stats.max);
        expect(stats.samples).toBeGreaterThanOrEqual(STINT_TABLE.meta.minSamples);
      }
    }
  });

  it("has every hand-set range ordered and counted as no samples", () => {
    expect(Object.keys(CURATED_STINTS)).toEqual(["jeddah", "miami", "baku", "austin", "lasvegas"]);
    for (const compounds of Object.values(CURATED_STINTS)) {
      for (const stats of Object.values(compounds)) {
        expect(stats.min).toBeLessThanOrEqual(stats.median);
        expect(stats.median).toBeLessThanOrEqual(stats.max);
        expect(stats.samples).toBe(0);
      }
    }
  });
});
