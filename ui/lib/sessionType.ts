/** The kinds of F1 session, as live timing names them and templates are tagged with. */
import { z } from "zod";

export const SESSION_TYPES = [
  "practice_1",
  "practice_2",
  "practice_3",
  "qualifying",
  "sprint_qualifying",
  "sprint",
  "race",
] as const;
export const SessionTypeSchema = z.enum(SESSION_TYPES);
export type SessionType = z.infer<typeof SessionTypeSchema>;
