/**
 * Histories the charts build from successive snapshots, kept for the whole page and
 * per session: a chart re-created by a slot edit or a template switch finds the laps
 * already seen instead of starting empty. No React here.
 */
import type { LiveTimingState } from "../../../lib/mv/snapshot";

/** Sessions remembered at once; the oldest is forgotten when another one starts. */
export const MAX_SESSIONS = 3;

export interface SessionHistory<H> {
  /**
   * The session's history once `state` is folded in. Folding the same state object
   * again changes nothing, so every chart and the page may all call it for each state.
   */
  fold(state: LiveTimingState): H;
  /** The history kept for a session, or the empty one. */
  get(sessionId: string): H;
  /** Forgets everything (a new page load does the same). */
  clear(): void;
}

export function createSessionHistory<H>(
  empty: H,
  record: (history: H, state: LiveTimingState) => H,
  maxSessions = MAX_SESSIONS,
): SessionHistory<H> {
  // Insertion order is recency order: a session is moved to the end when it is folded.
  const sessions = new Map<string, { seen: LiveTimingState; history: H }>();
  return {
    fold(state) {
      const id = state.session.id;
      const kept = sessions.get(id);
      if (kept !== undefined && kept.seen === state) return kept.history;
      const history = record(kept?.history ?? empty, state);
      sessions.delete(id);
      sessions.set(id, { seen: state, history });
      while (sessions.size > maxSessions) {
        const oldest = sessions.keys().next().value;
        if (oldest === undefined) break;
        sessions.delete(oldest);
      }
      return history;
    },
    get(sessionId) {
      return sessions.get(sessionId)?.history ?? empty;
    },
    clear() {
      sessions.clear();
    },
  };
}
