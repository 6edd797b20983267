/** Which starter suits a session, and the words the home page uses for sessions and flags. */
import type { FlagState } from "../lib/mv/snapshot";
import type { SessionType } from "../lib/sessionType";

export interface RecommendedStarter {
  id: string;
  /** The name the now-playing card offers, which is not always the starter's own name. */
  name: string;
}

const DRIVER_FOCUS: RecommendedStarter = { id: "starter:driver-focus", name: "Driver Focus" };
const QUALI_MODE: RecommendedStarter = { id: "starter:quali-mode", name: "Quali Mode" };
const RACE_DAY: RecommendedStarter = { id: "starter:race-day", name: "Race Day" };

export const RECOMMENDED_STARTER: Readonly<Record<SessionType, RecommendedStarter>> = {
  practice_1: DRIVER_FOCUS,
  practice_2: DRIVER_FOCUS,
  practice_3: DRIVER_FOCUS,
  qualifying: QUALI_MODE,
  sprint_qualifying: QUALI_MODE,
  sprint: RACE_DAY,
  race: RACE_DAY,
};

export const SESSION_TYPE_NAME: Readonly<Record<SessionType, string>> = {
  practice_1: "Practice 1",
  practice_2: "Practice 2",
  practice_3: "Practice 3",
  qualifying: "Qualifying",
  sprint_qualifying: "Sprint Qualifying",
  sprint: "Sprint",
  race: "Race",
};

export type Tone = "green" | "amber" | "red" | "neutral";

export const FLAG_BADGE: Readonly<Record<FlagState, { text: string; tone: Tone }>> = {
  green: { text: "GRN", tone: "green" },
  yellow: { text: "YEL", tone: "amber" },
  red: { text: "RED", tone: "red" },
  safety_car: { text: "SC", tone: "amber" },
  virtual_safety_car: { text: "VSC", tone: "amber" },
  chequered: { text: "CHQ", tone: "neutral" },
};

// Links from the home page go where the session page itself would send them.
export { sessionHref } from "../session/useSessionTemplate";
