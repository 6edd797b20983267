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
 * The round whose standings serve as the starting point; undefined asks for the
 * latest standings. A viewer behind live may be watching a round whose result the
 * latest standings already hold, so delayed mode starts from the round before.
 */
export function baselineRound(
  explicitRound: number | undefined,
  sessionRound: number | undefined,
  spoilerMode: SpoilerMode,
): number | undefined {
  if (explicitRound !== undefined) return explicitRound;
  if (spoilerMode === "delayed" && sessionRound !== undefined && sessionRound > 1) {
    return sessionRound - 1;
  }
  return undefined;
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
  round: number | undefined,
  signal?: AbortSignal,
): StandingsRequest {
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
