/**
 * The race events worth a desktop notification, as pure steps over a small memory:
 * each step takes what the page remembered and the newest live state, and gives the
 * new memory and what to post. The memory follows the live state whether or not
 * notifications are on, so switching them on never releases a burst of old events,
 * and the first state a page sees never notifies about what is already on screen.
 */
import type { FlagState, LiveSession, LiveTimingState } from "../../../lib/mv/snapshot";
import { MISSING } from "../../../lib/mv/snapshot";

export const NOTIFICATION_TITLE = "Vantor";
export const FLAG_GROUP = "vantor-flag";
export const EVENT_GROUP = "vantor-event";

/** The body of a flag notification; a change back to green is not news. */
export const FLAG_NOTIFICATION_TEXT: Readonly<Record<FlagState, string | null>> = Object.freeze({
  green: null,
  yellow: "Yellow flag",
  red: "Red flag",
  safety_car: "Safety Car deployed",
  virtual_safety_car: "Virtual Safety Car",
  chequered: "Chequered flag",
});

export interface Notice {
  title: string;
  body: string;
  group: string;
}

// Memories belong to one session: when MultiViewer moves to another, the first state
// of the new one is treated like the first state the page saw.

export interface FlagMemory {
  sessionId: string | null;
  flag: FlagState | null;
}

export const EMPTY_FLAG_MEMORY: FlagMemory = Object.freeze({ sessionId: null, flag: null });

export function watchFlag(
  memory: FlagMemory,
  session: Pick<LiveSession, "id" | "flagState">,
  enabled: boolean,
): { memory: FlagMemory; body: string | null } {
  const previous = memory.sessionId === session.id ? memory.flag : null;
  const next: FlagMemory = { sessionId: session.id, flag: session.flagState };
  if (!enabled || previous === null || previous === session.flagState) {
    return { memory: next, body: null };
  }
  return { memory: next, body: FLAG_NOTIFICATION_TEXT[session.flagState] };
}

export interface BestLap {
  number: number;
  time: string;
  ms: number;
}

export interface EventMemory {
  sessionId: string | null;
  /** The last pit-stop count seen per car number. */
  pitStops: ReadonlyMap<number, number>;
  bestLap: BestLap | null;
  firstRun: boolean;
}

export const EMPTY_EVENT_MEMORY: EventMemory = Object.freeze({
  sessionId: null,
  pitStops: new Map<number, number>(),
  bestLap: null,
  firstRun: true,
});

/**
 * A lap time text ("1:31.204", "59.872", "1:02:03.4") in milliseconds, or null when
 * the text is not a time.
 */
export function lapTimeMs(text: string): number | null {
  const match = /^(?:(?:(\d+):)?(\d+):)?(\d+(?:\.\d+)?)$/.exec(text.trim());
  if (!match) return null;
  const [, h, m, s] = match;
  const hours = h === undefined ? 0 : Number(h);
  const minutes = m === undefined ? 0 : Number(m);
  const seconds = Number(s);
  // Below the leading unit, a part of 60 or more is not a clock reading.
  if (m !== undefined && seconds >= 60) return null;
  if (h !== undefined && minutes >= 60) return null;
  return Math.round(((hours * 60 + minutes) * 60 + seconds) * 1000);
}

function carLabel(state: LiveTimingState, number: number): string {
  const code = state.drivers[number]?.code;
  return code !== undefined && code !== "" ? code : `#${number}`;
}

/** The quickest best lap of the field; on equal times the car listed first keeps it. */
export function fieldBestLap(state: LiveTimingState): BestLap | null {
  let best: BestLap | null = null;
  for (const line of state.liveDrivers) {
    if (line.bestLap === "" || line.bestLap === MISSING) continue;
    const ms = lapTimeMs(line.bestLap);
    if (ms === null) continue;
    if (best === null || ms < best.ms) best = { number: line.number, time: line.bestLap, ms };
  }
  return best;
}

export function watchEvents(
  memory: EventMemory,
  state: LiveTimingState,
  favorites: readonly number[],
  enabled: boolean,
): { memory: EventMemory; notices: Notice[] } {
  const fresh = memory.sessionId !== state.session.id;
  const seen = fresh ? EMPTY_EVENT_MEMORY : memory;
  const speak = enabled && !seen.firstRun;
  const notices: Notice[] = [];
  const { currentLap } = state.session;

  const pitStops = new Map(seen.pitStops);
  for (const line of state.liveDrivers) {
    const before = seen.pitStops.get(line.number);
    if (
      speak &&
      favorites.includes(line.number) &&
      before !== undefined &&
      line.pitStops > before
    ) {
      const lap = currentLap > 0 ? ` (lap ${currentLap})` : "";
      notices.push({
        title: NOTIFICATION_TITLE,
        body: `${carLabel(state, line.number)} pitted${lap} — stop ${line.pitStops}`,
        group: EVENT_GROUP,
      });
    }
    pitStops.set(line.number, line.pitStops);
  }

  const best = fieldBestLap(state);
  if (speak && best !== null && (seen.bestLap === null || best.ms < seen.bestLap.ms)) {
    notices.push({
      title: NOTIFICATION_TITLE,
      body: `Fastest lap: ${carLabel(state, best.number)} — ${best.time}`,
      group: EVENT_GROUP,
    });
  }

  return {
    memory: {
      sessionId: state.session.id,
      pitStops,
      bestLap: best ?? seen.bestLap,
      firstRun: false,
    },
    notices,
  };
}
