/** Pieces both pit widgets draw the same way. */
import type { LiveDriver, TireCompound } from "../../../lib/mv/snapshot";

export type SpoilerMode = "live" | "delayed";

/**
 * A viewer behind live: delayed mode with the handed lap below the lap the timing
 * has reached. Anything about pit stops past the handed lap would be a spoiler.
 */
export function isBehind(spoilerMode: SpoilerMode, lap: number, currentLap: number): boolean {
  return spoilerMode === "delayed" && lap < currentLap;
}

export interface CompoundBadge {
  /** "?" when the tyre is not known at the viewer's lap. */
  letter: "S" | "M" | "H" | "I" | "W" | "?";
  color: string;
  /** The accessible label. */
  label: string;
}

export const COMPOUND_BADGES: Readonly<Record<TireCompound, CompoundBadge>> = {
  soft: { letter: "S", color: "#FF1801", label: "soft tire" },
  medium: { letter: "M", color: "#F2C94C", label: "medium tire" },
  hard: { letter: "H", color: "#F4F4F5", label: "hard tire" },
  inter: { letter: "I", color: "#43B02A", label: "inter tire" },
  wet: { letter: "W", color: "#0098D4", label: "wet tire" },
};

/** Cars in the pit lane are dimmed, retired cars more so. */
export type RowDim = "none" | "pit" | "retired";

export function rowDim(car: Pick<LiveDriver, "inPit" | "retired">): RowDim {
  if (car.retired) return "retired";
  return car.inPit ? "pit" : "none";
}

/** A race position as text; "—" when the car has none. */
export function positionText(position: number): string {
  return position >= 1 ? String(position) : "—";
}
