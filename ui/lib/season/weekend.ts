/** Which race weekend is on, and when its sessions start. */
import type { SessionType } from "../sessionType";
import type { SeasonRace, SessionRecord } from "./jolpica";

export interface ScheduledSession {
  kind: SessionType;
  label: string;
  start: Date;
}

const DAY_MS = 86_400_000;

/**
 * The start of a race or session record as a UTC point in time. The service's times
 * are UTC but not always marked so; a record without a time starts at midnight.
 */
export function eventStart(record: Pick<SessionRecord, "date" | "time"> | undefined): Date | null {
  if (record === undefined) return null;
  const time = record.time ?? "00:00:00Z";
  const ms = Date.parse(`${record.date}T${time.endsWith("Z") ? time : `${time}Z`}`);
  return Number.isFinite(ms) ? new Date(ms) : null;
}

/**
 * The first race in list order that started less than a day ago or is still to
 * come, so a weekend stays on the home page until a day after its race.
 */
export function activeWeekend(
  races: readonly SeasonRace[],
  now: Date | number = Date.now(),
): SeasonRace | null {
  const cutoff = (typeof now === "number" ? now : now.getTime()) - DAY_MS;
  for (const race of races) {
    const start = eventStart(race);
    if (start !== null && start.getTime() > cutoff) return race;
  }
  return null;
}

type SessionOf = (race: SeasonRace) => SessionRecord | undefined;

const SESSIONS: ReadonlyArray<[SessionOf, SessionType, string]> = [
  [(r) => r.FirstPractice, "practice_1", "FP1"],
  [(r) => r.SecondPractice, "practice_2", "FP2"],
  [(r) => r.ThirdPractice, "practice_3", "FP3"],
  [(r) => r.SprintQualifying, "sprint_qualifying", "Sprint Quali"],
  [(r) => r.Sprint, "sprint", "Sprint"],
  [(r) => r.Qualifying, "qualifying", "Quali"],
];

/** The weekend's sessions that the calendar lists, in start order. */
export function scheduledSessions(race: SeasonRace): ScheduledSession[] {
  const sessions: ScheduledSession[] = [];
  const add = (kind: SessionType, label: string, record: SessionRecord | undefined) => {
    const start = eventStart(record);
    if (start !== null) sessions.push({ kind, label, start });
  };
  for (const [pick, kind, label] of SESSIONS) add(kind, label, pick(race));
  add("race", "Race", race);
  // Sorting is stable: sessions listed at the same minute keep the order above.
  return sessions.sort((a, b) => a.start.getTime() - b.start.getTime());
}
