import type { Session } from '../session.js';
import { SILVERSTONE } from './circuit.js';
import { SESSION_KINDS, sessionSpec, type SessionKind } from './meeting.js';
import { PRE_START_MS, simulateRace } from './race.js';
import { simulateTimedSession, TIMED_PRE_START_MS } from './timed.js';

export { SESSION_KINDS, type SessionKind };

/** Builds the synthetic session of the given kind; the same seed always gives the same session. */
export function buildSyntheticSession(kind: SessionKind, seed: number): Session {
  const isRace = kind === 'race' || kind === 'sprint';
  const spec = sessionSpec(kind, isRace ? PRE_START_MS : TIMED_PRE_START_MS);
  const session = isRace
    ? simulateRace(spec, SILVERSTONE, seed)
    : simulateTimedSession(spec, SILVERSTONE, seed);
  return { ...session, source: `synthetic:${kind} (seed ${seed})` };
}
