/**
 * How long a stint on each compound lasts, per circuit: the observed table first, a
 * hand-set table for circuits whose races are too often broken up by safety cars,
 * and a global range per compound when neither knows the circuit.
 */
import type { TireCompound } from "../../../lib/mv/snapshot";
import { normaliseCircuit } from "./circuits";

export type SlickCompound = "soft" | "medium" | "hard";

/** Stint lengths in laps. */
export interface StintStats {
  /** 20th percentile. */
  min: number;
  /** 80th percentile. */
  max: number;
  median: number;
  /** Stints behind the numbers; 0 for hand-set ones. */
  samples: number;
}

export interface StintTableEntry {
  circuit: string;
  compounds: Partial<Record<SlickCompound, StintStats>>;
}

export interface StintTable {
  meta: {
    generatedAt: string;
    seasons: readonly number[];
    minSamples: number;
    sourceCount: number;
    notes: string;
  };
  tracks: Readonly<Record<string, StintTableEntry>>;
}

const s = (min: number, max: number, median: number, samples: number): StintStats => ({
  min,
  max,
  median,
  samples,
});

/** Observed stint lengths. Generated from race data; edit by regenerating, not by hand. */
export const STINT_TABLE: StintTable = {
  meta: {
    generatedAt: "2026-05-26T14:28:06.536Z",
    seasons: [2025, 2026],
    minSamples: 5,
    sourceCount: 34,
    notes:
      "Stint lengths in laps. min and max are the 20th and 80th percentiles, median the " +
      "50th, of slick stints that ended with a pit stop in dry races of the seasons " +
      "listed. Stints that overlap a safety car or virtual safety car for 3 laps or more " +
      "are dropped, and a circuit and compound needs at least minSamples stints to be " +
      "listed. To regenerate: collect each race's stints (compound, first and last lap, " +
      "whether a pit stop ended it) with its safety-car periods and rainfall, apply the " +
      "filters above, recompute the percentiles and replace this table.",
  },
  tracks: {
    Shanghai: {
      circuit: "Shanghai",
      compounds: { medium: s(10, 15, 11, 28), hard: s(15, 25, 24, 9) },
    },
    Suzuka: { circuit: "Suzuka", compounds: { medium: s(19, 23, 22, 36), hard: s(19, 31, 26, 6) } },
    Sakhir: {
      circuit: "Sakhir",
      compounds: { soft: s(8, 14, 11, 16), medium: s(15, 20, 18, 20), hard: s(16, 18, 18, 5) },
    },
    Imola: { circuit: "Imola", compounds: { medium: s(10, 28, 12, 15), hard: s(18, 29, 20, 12) } },
    "Monte Carlo": {
      circuit: "Monte Carlo",
      compounds: { medium: s(6, 15, 12, 7), hard: s(28, 38, 32, 6) },
    },
    Catalunya: {
      circuit: "Catalunya",
      compounds: { soft: s(9, 20, 15, 34), medium: s(21, 28, 26, 20) },
    },
    Montreal: {
      circuit: "Montreal",
      compounds: { soft: s(14, 30, 19, 13), medium: s(12, 18, 14, 34), hard: s(25, 51, 29, 27) },
    },
    Spielberg: {
      circuit: "Spielberg",
      compounds: { medium: s(26, 30, 28, 6), hard: s(24, 30, 27, 9) },
    },
    Hungaroring: {
      circuit: "Hungaroring",
      compounds: { medium: s(18, 36, 24, 17), hard: s(23, 34, 29, 8) },
    },
    Zandvoort: {
      circuit: "Zandvoort",
      compounds: { soft: s(16, 20, 19, 5), medium: s(22, 23, 23, 13) },
    },
    Monza: { circuit: "Monza", compounds: { medium: s(20, 38, 30, 13), hard: s(39, 49, 49, 5) } },
    Singapore: {
      circuit: "Singapore",
      compounds: { soft: s(14, 27, 20, 6), medium: s(24, 35, 25, 14) },
    },
    "Mexico City": {
      circuit: "Mexico City",
      compounds: { soft: s(21, 28, 24, 13), medium: s(23, 36, 25, 12) },
    },
    Interlagos: {
      circuit: "Interlagos",
      compounds: { soft: s(7, 14, 7, 12), medium: s(7, 24, 13, 24) },
    },
    Lusail: { circuit: "Lusail", compounds: { medium: s(7, 17, 7, 20) } },
    "Yas Marina Circuit": {
      circuit: "Yas Marina Circuit",
      compounds: { medium: s(14, 19, 16, 13), hard: s(24, 35, 27, 11) },
    },
    Melbourne: { circuit: "Melbourne", compounds: { soft: s(4, 10, 8, 5) } },
  },
};

const c = (min: number, max: number, median: number): StintStats => s(min, max, median, 0);

/** Hand-set ranges, keyed by circuit key. The observed table wins where it has data. */
export const CURATED_STINTS: Readonly<Record<string, Record<SlickCompound, StintStats>>> = {
  jeddah: { soft: c(14, 18, 16), medium: c(22, 28, 25), hard: c(30, 40, 35) },
  miami: { soft: c(12, 18, 15), medium: c(18, 26, 22), hard: c(28, 38, 32) },
  baku: { soft: c(12, 18, 15), medium: c(22, 32, 27), hard: c(30, 42, 36) },
  austin: { soft: c(10, 15, 13), medium: c(18, 25, 22), hard: c(25, 35, 30) },
  lasvegas: { soft: c(14, 22, 18), medium: c(22, 32, 27), hard: c(30, 40, 35) },
};

/** Any circuit, by compound; the only ranges for intermediates and wets. */
export const GLOBAL_STINTS: Readonly<Record<TireCompound, { min: number; max: number }>> = {
  soft: { min: 12, max: 20 },
  medium: { min: 18, max: 30 },
  hard: { min: 28, max: 42 },
  inter: { min: 8, max: 18 },
  wet: { min: 5, max: 15 },
};

// The observed table is keyed by display names; look-ups go by circuit key, so the
// keys are folded (and aliased) once, here.
const TRACKS_BY_KEY: ReadonlyMap<string, StintTableEntry> = new Map(
  Object.entries(STINT_TABLE.tracks).flatMap(([name, entry]): Array<[string, StintTableEntry]> => {
    const key = normaliseCircuit(name);
    return key === undefined ? [] : [[key, entry]];
  }),
);

export type StintSource = "track-tuned" | "curated";

export interface StintLookup {
  stats: StintStats;
  source: StintSource;
}

function isSlick(compound: string): compound is SlickCompound {
  return compound === "soft" || compound === "medium" || compound === "hard";
}

/**
 * The stint lengths known for a compound at a circuit, or undefined: for
 * intermediates and wets, and for circuits or compounds neither table has.
 */
export function lookupStintStats(
  circuitId: string | null | undefined,
  compound: TireCompound,
): StintLookup | undefined {
  if (!isSlick(compound)) return undefined;
  const key = normaliseCircuit(circuitId);
  if (key === undefined) return undefined;
  const tuned = TRACKS_BY_KEY.get(key)?.compounds[compound];
  if (tuned !== undefined) return { stats: tuned, source: "track-tuned" };
  const curated = Object.hasOwn(CURATED_STINTS, key) ? CURATED_STINTS[key]?.[compound] : undefined;
  if (curated !== undefined) return { stats: curated, source: "curated" };
  return undefined;
}
