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

/**
 * The lap tag of a row: "L12"; for a message without a lap (practice and qualifying
 * send none) the time of day it was sent, as "14:05" in the viewer's clock, or "L?"
 * when even that is unknown. `timeZone` is for tests.
 */
export function lapTag(message: RaceControlMessage, timeZone?: string): string {
  if (message.lap !== undefined) return `L${message.lap}`;
  const at = Date.parse(message.utc);
  // The normaliser writes the epoch for a message that came without a time.
  if (!Number.isFinite(at) || at === 0) return "L?";
  return new Intl.DateTimeFormat("en-GB", {
    hour: "2-digit",
    minute: "2-digit",
    hour12: false,
    ...(timeZone !== undefined && { timeZone }),
  }).format(at);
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
 * Newest first: highest lap first and, within a lap (or in a session without laps),
 * the reverse of the feed's order, which is the order the messages were sent.
 */
export function newestFirst<T extends RaceControlMessage>(messages: readonly T[]): T[] {
  // Reversed first; the stable sort then keeps that order within each lap.
  return messages
    .slice()
    .reverse()
    .sort((a, b) => lapOf(b) - lapOf(a));
}

/** The feed's rows for the live state's messages. */
export function feedMessages(
  messages: readonly RaceControlMessage[],
  mode: SpoilerMode,
  lap: number,
): RaceControlMessage[] {
  return newestFirst(visibleAtLap(messages, mode, lap));
}
