/**
 * What the timing widgets share: lap-time text, the spoiler masks, the favourites-first
 * chart selection, team colours and the tire badge. No React here.
 */
import type { DriverInfo, LiveDriver, LiveSession, TireCompound } from "../../../lib/mv/snapshot";
import { MISSING } from "../../../lib/mv/snapshot";
import type { SpoilerMode } from "../../spoiler/spoilerStore";

export { MISSING };

/** Masks shown instead of values the viewer has not reached yet. */
export const GAP_MASK = "▒▒▒.▒▒▒";
export const LAP_TIME_MASK = "—:——.———";
export const VALUE_MASK = MISSING;

export const FALLBACK_TEAM_COLOR = "#888";

/** No car: the default for a set of car numbers. */
export const NO_CARS: ReadonlySet<number> = new Set();

/** How many cars the gap chart and the pace heatmap follow. */
export const CHART_CARS = 6;

const LAP_TIME = /^(\d+):([0-5]\d)\.(\d{3})$/;

/**
 * A lap time in milliseconds, from the feed's only lap-time form "m:ss.mmm". Anything
 * else ("—", a bare "92.456", "1:2.345") is no time: a half-parsed value would sort a
 * car into the wrong place.
 */
export function parseLapTime(text: string): number | undefined {
  const match = LAP_TIME.exec(text.trim());
  if (match === null) return undefined;
  const [, minutes, seconds, millis] = match as unknown as [string, string, string, string];
  return Number(minutes) * 60_000 + Number(seconds) * 1000 + Number(millis);
}

/** "m:ss.mmm": 65123 ms is "1:05.123". */
export function formatLapTime(ms: number): string {
  const whole = Math.max(0, Math.round(ms));
  const minutes = Math.floor(whole / 60_000);
  const seconds = ((whole - minutes * 60_000) / 1000).toFixed(3).padStart(6, "0");
  return `${minutes}:${seconds}`;
}

/**
 * Values are hidden while the viewer watches in delayed mode behind the lap the
 * timing has reached. Rows stay, in the live order.
 */
export function isRedacted(
  session: Pick<LiveSession, "currentLap">,
  currentLap: number,
  spoilerMode: SpoilerMode,
): boolean {
  return spoilerMode === "delayed" && currentLap < session.currentLap;
}

/**
 * The last lap a history chart may show, or nothing when every recorded lap may be
 * shown. A viewer at lap 0 has seen no lap at all, not every lap.
 */
export function chartLapLimit(currentLap: number, spoilerMode: SpoilerMode): number | undefined {
  return spoilerMode === "delayed" ? currentLap : undefined;
}

/** Sort key for running order: a car the feed gives no position comes first. */
export function positionKey(d: Pick<LiveDriver, "position">): number {
  return d.position;
}

/** `liveDrivers` by ascending position (position 0 first); equal positions keep feed order. */
export function byPosition<T extends Pick<LiveDriver, "position">>(lines: readonly T[]): T[] {
  return lines.slice().sort((a, b) => positionKey(a) - positionKey(b));
}

/**
 * The cars a chart follows: the first six favourites in their stored order, then the
 * rest of the field in running order until there are six.
 */
export function favoritesFirst(
  favorites: readonly number[],
  liveDrivers: readonly Pick<LiveDriver, "number" | "position">[],
): number[] {
  const chosen: number[] = [];
  for (const n of favorites) {
    if (chosen.length === CHART_CARS) return chosen;
    if (!chosen.includes(n)) chosen.push(n);
  }
  for (const d of byPosition(liveDrivers)) {
    if (chosen.length === CHART_CARS) break;
    if (!chosen.includes(d.number)) chosen.push(d.number);
  }
  return chosen;
}

export function teamColor(driver: Pick<DriverInfo, "teamColor"> | undefined): string {
  const colour = driver?.teamColor ?? "";
  return /^#[0-9a-f]{3,8}$/i.test(colour) ? colour : FALLBACK_TEAM_COLOR;
}

/** A car's code, or "#" and its number when the driver list does not know it. */
export function carCode(drivers: Readonly<Record<number, DriverInfo>>, n: number): string {
  return drivers[n]?.code ?? `#${n}`;
}

/** The place number a row starts with; a car without a position shows the missing mark. */
export function positionText(position: number): string {
  return position >= 1 ? String(position) : MISSING;
}

/** How a row is faded: cars in the pit lane a little, retired cars more. */
export type RowState = "running" | "pit" | "retired";

export function rowState(d: Pick<LiveDriver, "inPit" | "retired">): RowState {
  if (d.retired) return "retired";
  return d.inPit ? "pit" : "running";
}

export interface TireBadgeLook {
  letter: string;
  color: string;
  /** Light compounds carry a dark letter to stay legible. */
  darkLetter: boolean;
}

export const TIRE_BADGES: Readonly<Record<TireCompound, TireBadgeLook>> = Object.freeze({
  soft: { letter: "S", color: "#FF1801", darkLetter: false },
  medium: { letter: "M", color: "#F2C94C", darkLetter: true },
  hard: { letter: "H", color: "#F4F4F5", darkLetter: true },
  inter: { letter: "I", color: "#43B02A", darkLetter: false },
  wet: { letter: "W", color: "#0098D4", darkLetter: false },
});

/** The badge's accessible label: "soft tire". */
export function tireLabel(compound: TireCompound): string {
  return `${compound} tire`;
}
