/** The race-control messages that shape a race, as the key-moments list shows them. */
import type { RaceControlCategory, RaceControlMessage } from "../../lib/mv/snapshot";
import { isRoutineFlag } from "../../lib/mv/raceControlCategory";
import { newestFirst, visibleAtLap } from "../widgets/race-control/raceControl";
import type { SpoilerMode } from "./spoilerStore";

// DRS windows and routine notes are too frequent to be moments.
export const KEY_MOMENT_CATEGORIES: ReadonlySet<RaceControlCategory> = new Set<RaceControlCategory>(
  ["flag", "safety_car", "incident", "penalty", "weather"],
);

/**
 * Key moments up to the viewer's lap (all of them in live mode), newest first. Blue
 * flags and one marshal sector's yellow or clear come dozens of times a race and
 * are left out.
 */
export function selectKeyMoments(
  messages: readonly RaceControlMessage[],
  mode: SpoilerMode,
  lap: number,
): RaceControlMessage[] {
  const key = messages.filter(
    (m) => KEY_MOMENT_CATEGORIES.has(m.category) && !isRoutineFlag(m.text),
  );
  return newestFirst(visibleAtLap(key, mode, lap));
}

export function eventCount(count: number): string {
  return `${count} ${count === 1 ? "event" : "events"}`;
}
