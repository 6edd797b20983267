/**
 * The category of one race-control message. The feed's own `Category` is reliable
 * only for flags, the safety car and DRS: stopped cars, investigations and penalties
 * arrive as "Other" or "CarEvent", so for those the message text decides.
 */
import type { RaceControlCategory } from "./snapshot";

const FEED_CATEGORIES: Readonly<Record<string, RaceControlCategory>> = {
  flag: "flag",
  safetycar: "safety_car",
  drs: "drs",
  incident: "incident",
  penalty: "penalty",
  weather: "weather",
};

// Checked in order: a message about an infringement ("SAFETY CAR PROCEDURE
// INFRINGEMENT", "5 SECOND TIME PENALTY … VSC INFRINGEMENT") is about the
// infringement, not about the safety car, so penalties and incidents come first.
const TEXT_RULES: ReadonlyArray<readonly [RegExp, RaceControlCategory]> = [
  [/\bPENALTY\b|\bDISQUALIFIED\b|\bREPRIMAND\b/, "penalty"],
  [/\bINCIDENT\b|\bINVESTIGAT|\bNO FURTHER ACTION\b|\bSTOPPED\b|\bCOLLISION\b/, "incident"],
  [/\bRED FLAG\b|\b(?:SESSION|RACE|SPRINT|QUALIFYING) (?:IS )?SUSPENDED\b/, "flag"],
  [/\bSAFETY CAR\b|\bVSC\b/, "safety_car"],
  [/^(?:DRS|OVERTAKE) (?:ENABLED|DISABLED)\b/, "drs"],
  [/\bRISK OF RAIN\b|\bWET TRACK\b|\bCLIMATIC CONDITIONS\b|\bRAIN\b/, "weather"],
];

// The feed's deleted-lap notices name a time and a turn but are routine.
const TRACK_LIMITS = /\bDELETED\b.*\bTRACK LIMITS\b/;
const NO_PENALTY = /\bNO (?:TIME |GRID )?PENALTY\b/;

/** The category the message text shows, or nothing when the text names none. */
export function categoryFromText(message: string): RaceControlCategory | undefined {
  const upper = message.toUpperCase();
  if (TRACK_LIMITS.test(upper)) return undefined;
  // "NO PENALTY" closes an investigation; it is about the incident.
  if (NO_PENALTY.test(upper)) return "incident";
  for (const [pattern, category] of TEXT_RULES) if (pattern.test(upper)) return category;
  return undefined;
}

/**
 * A message's category: the feed's word when it is one of the six that mean
 * something, else what the text says, else "flag" for a message that carries a
 * flag other than CLEAR, else "other".
 */
export function classifyRaceControl(
  feedCategory: string | undefined,
  flag: string | undefined,
  message: string,
): RaceControlCategory {
  const known = FEED_CATEGORIES[(feedCategory ?? "").toLowerCase()];
  if (known !== undefined) return known;
  const fromText = categoryFromText(message);
  if (fromText !== undefined) return fromText;
  return flag !== undefined && flag !== "CLEAR" ? "flag" : "other";
}

/**
 * Flag messages that are too routine to be key moments: blue flags and a yellow or
 * clear for a single marshal sector. A whole-track clear ("TRACK CLEAR") still is one.
 */
export function isRoutineFlag(message: string): boolean {
  const upper = message.toUpperCase().trim();
  return (
    /\bBLUE FLAG\b/.test(upper) ||
    /^(?:DOUBLE )?YELLOW IN TRACK SECTOR \d+$/.test(upper) ||
    /^CLEAR IN TRACK SECTOR \d+$/.test(upper)
  );
}
