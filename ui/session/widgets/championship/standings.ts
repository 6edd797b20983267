/**
 * Which standings the projection starts from, and fetching them.
 */
import {
  fetchConstructorStandings,
  fetchDriverStandings,
  type ConstructorStanding,
  type DriverStanding,
} from "../../../lib/season";

export type SpoilerMode = "live" | "delayed";

/**
 * The round whose standings serve as the starting point: the round before this
 * session's, in live and delayed mode alike (the latest standings may already hold
 * this round's result, or belong to a later season's end when a replay is watched).
 * Null before the season's first round: nobody has points yet. Undefined, which asks
 * for the latest standings, only when the session's round is unknown.
 */
export function baselineRound(
  explicitRound: number | undefined,
  sessionRound: number | undefined,
): number | null | undefined {
  if (explicitRound !== undefined) return explicitRound;
  if (sessionRound === undefined) return undefined;
  return sessionRound > 1 ? sessionRound - 1 : null;
}

/** The season to fetch: the one asked for, else the live session's, else this year's. */
export function standingsSeason(
  explicitYear: number | undefined,
  sessionYear: number | undefined,
  now: Date = new Date(),
): number {
  return explicitYear ?? sessionYear ?? now.getFullYear();
}

/**
 * Both standings lists, requested at once. Each promise settles on its own, so a
 * widget can draw one list before the other arrives. A failed request gives an
 * empty list; once `signal` is aborted each gives undefined, which means "drop this
 * answer" (a newer request has taken its place). Never rejects.
 */
export interface StandingsRequest {
  drivers: Promise<DriverStanding[] | undefined>;
  constructors: Promise<ConstructorStanding[] | undefined>;
}

export function requestStandings(
  season: number,
  round: number | null | undefined,
  signal?: AbortSignal,
): StandingsRequest {
  // Before the first round there is nothing to fetch: the table starts empty.
  if (round === null) return { drivers: Promise.resolve([]), constructors: Promise.resolve([]) };
  const options = {
    ...(round !== undefined ? { round } : {}),
    ...(signal !== undefined ? { signal } : {}),
  };
  // The season client answers a cancelled request with its cached copy, so the
  // signal is checked again once the answer is in.
  const settle = async <T>(answer: Promise<T[] | null>): Promise<T[] | undefined> => {
    let list: T[] | null;
    try {
      list = await answer;
    } catch {
      list = null;
    }
    return signal?.aborted === true ? undefined : (list ?? []);
  };
  return {
    drivers: settle(fetchDriverStandings(season, options)),
    constructors: settle(fetchConstructorStandings(season, options)),
  };
}
