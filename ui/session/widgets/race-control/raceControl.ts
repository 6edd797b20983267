/** Race-control messages as the feed and the key-moment list show them; no React here. */
import type { RaceControlCategory, RaceControlMessage } from "../../../lib/mv/snapshot";
import type { SpoilerMode } from "../../spoiler/spoilerStore";

export const RC_CATEGORY_BADGE: Readonly<Record<RaceControlCategory, string>> = Object.freeze({
  flag: "FLG",
  safety_car: "SC",
  drs: "DRS",
  incident: "INC",
  penalty: "PEN",
  weather: "WX",
  other: "•",
});

/** What a badge's colour means: warning is amber, accent red, muted and dim are greys. */
export type BadgeTone = "warning" | "accent" | "muted" | "dim";

export const RC_BADGE_TONE: Readonly<Record<RaceControlCategory, BadgeTone>> = Object.freeze({
  flag: "warning",
  safety_car: "warning",
  drs: "muted",
  incident: "accent",
  penalty: "accent",
  weather: "muted",
  other: "dim",
});

/** The category as words: "safety_car" reads "safety car". */
export function categoryName(category: RaceControlCategory): string {
  return category.replace("_", " ");
}

/** The lap tag of a row: "L12", or "L?" for a message without a lap. */
export function lapTag(message: RaceControlMessage): string {
  return message.lap === undefined ? "L?" : `L${message.lap}`;
}

/** A message without a lap sorts and filters as lap 0, so it is never held back. */
function lapOf(message: RaceControlMessage): number {
  return message.lap ?? 0;
}

/**
 * The messages a viewer may see: in delayed mode nothing after the given lap, in live
 * mode everything.
 */
export function visibleAtLap<T extends RaceControlMessage>(
  messages: readonly T[],
  mode: SpoilerMode,
  lap: number,
): T[] {
  return mode === "delayed" ? messages.filter((m) => lapOf(m) <= lap) : messages.slice();
}

/**
 * Highest lap first. The sort is stable, so within one lap the feed's order (oldest
 * first) is kept.
 */
export function orderByLapDesc<T extends RaceControlMessage>(messages: readonly T[]): T[] {
  return messages.slice().sort((a, b) => lapOf(b) - lapOf(a));
}

/** The feed's rows for the live state's messages. */
export function feedMessages(
  messages: readonly RaceControlMessage[],
  mode: SpoilerMode,
  lap: number,
): RaceControlMessage[] {
  return orderByLapDesc(visibleAtLap(messages, mode, lap));
}
