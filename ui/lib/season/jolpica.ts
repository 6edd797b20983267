/**
 * Season calendar and championship standings from the public Jolpica service (the
 * Ergast-compatible API). Answers are kept in local storage for an hour so pages and
 * widgets can ask freely, and an older answer is better than none when the service
 * or the network is down. Nothing here throws: every failure answers null.
 */
import { z } from "zod";

export const JOLPICA_BASE_URL = "https://api.jolpi.ca/ergast/f1";
export const JOLPICA_CACHE_PREFIX = "vantor:cache:jolpica:";
export const DEFAULT_TTL_MS = 3_600_000;

// The service sends every number as text; the text is kept as sent.
const Count = z.string().regex(/^\d+$/);
const Points = z.string().regex(/^\d+(?:\.\d+)?$/);
const Day = z.string().regex(/^\d{4}-\d{2}-\d{2}$/);

const SessionRecordSchema = z.looseObject({ date: Day, time: z.string().optional() });

export const SeasonRaceSchema = z.looseObject({
  season: Count,
  round: Count,
  raceName: z.string(),
  date: Day,
  time: z.string().optional(),
  Circuit: z.looseObject({
    circuitName: z.string(),
    Location: z.looseObject({ locality: z.string(), country: z.string() }),
  }),
  FirstPractice: SessionRecordSchema.optional(),
  SecondPractice: SessionRecordSchema.optional(),
  ThirdPractice: SessionRecordSchema.optional(),
  SprintQualifying: SessionRecordSchema.optional(),
  Sprint: SessionRecordSchema.optional(),
  Qualifying: SessionRecordSchema.optional(),
});
export type SeasonRace = z.infer<typeof SeasonRaceSchema>;
export type SessionRecord = z.infer<typeof SessionRecordSchema>;

const ConstructorSchema = z.looseObject({ constructorId: z.string(), name: z.string() });

export const DriverStandingSchema = z.looseObject({
  // Absent for a driver the season's classification leaves out.
  position: Count.optional(),
  points: Points,
  Driver: z.looseObject({
    driverId: z.string(),
    // Drivers from before permanent numbers and codes have neither.
    permanentNumber: Count.optional(),
    code: z.string().optional(),
    givenName: z.string(),
    familyName: z.string(),
  }),
  // A driver who changed teams lists every team; the first is the one shown.
  Constructors: z.array(ConstructorSchema),
});
export type DriverStanding = z.infer<typeof DriverStandingSchema>;

export const ConstructorStandingSchema = z.looseObject({
  position: Count.optional(),
  points: Points,
  Constructor: ConstructorSchema,
});
export type ConstructorStanding = z.infer<typeof ConstructorStandingSchema>;

const RacesAnswer = z.object({
  MRData: z.object({ RaceTable: z.object({ Races: z.array(z.unknown()) }) }),
});
const StandingsAnswer = z.object({
  MRData: z.object({ StandingsTable: z.object({ StandingsLists: z.array(z.unknown()).min(1) }) }),
});

interface Source<T> {
  cacheKey: string;
  path: string;
  list: z.ZodType<T[]>;
  /** The list inside an answer, still unchecked; undefined when the answer has none. */
  extract(body: unknown): unknown;
}

function cacheEntrySchema<T>(list: z.ZodType<T[]>) {
  return z.object({ fetchedAt: z.number().finite(), data: list });
}

/** Cached data no older than `maxAgeMs`; null when there is none or it is unreadable. */
function readCache<T>(source: Source<T>, maxAgeMs: number): T[] | null {
  try {
    const text = localStorage.getItem(JOLPICA_CACHE_PREFIX + source.cacheKey);
    if (text === null || text === "") return null;
    const entry = cacheEntrySchema(source.list).safeParse(JSON.parse(text));
    if (!entry.success) return null;
    const age = Date.now() - entry.data.fetchedAt;
    // An entry stamped in the future (the clock was moved back) would otherwise
    // stay fresh until that moment comes round again.
    if (age < 0 || age > maxAgeMs) return null;
    return entry.data.data;
  } catch {
    return null;
  }
}

function writeCache<T>(source: Source<T>, data: T[]): void {
  try {
    const entry = { fetchedAt: Date.now(), data };
    localStorage.setItem(JOLPICA_CACHE_PREFIX + source.cacheKey, JSON.stringify(entry));
  } catch {
    // Storage that cannot be written only means the next call asks the network again.
  }
}

async function request<T>(source: Source<T>, signal?: AbortSignal): Promise<T[] | null> {
  try {
    // The public service is called with the page's own fetch, not the host's.
    const response = await fetch(JOLPICA_BASE_URL + source.path, signal ? { signal } : {});
    if (!response.ok) return null;
    const body: unknown = await response.json();
    const list = source.list.safeParse(source.extract(body));
    return list.success ? list.data : null;
  } catch {
    return null;
  }
}

async function fetchWithCache<T>(
  source: Source<T>,
  ttlMs: number,
  signal?: AbortSignal,
): Promise<T[] | null> {
  const fresh = readCache(source, ttlMs);
  if (fresh !== null) return fresh;
  const answer = await request(source, signal);
  if (answer !== null) {
    writeCache(source, answer);
    return answer;
  }
  return readCache(source, Infinity);
}

function racesSource(year: number): Source<SeasonRace> {
  return {
    cacheKey: `season:${year}`,
    path: `/${year}.json?limit=30`,
    list: z.array(SeasonRaceSchema),
    extract: (body) => {
      const answer = RacesAnswer.safeParse(body);
      return answer.success ? answer.data.MRData.RaceTable.Races : undefined;
    },
  };
}

function standingsList(body: unknown, member: string): unknown {
  const answer = StandingsAnswer.safeParse(body);
  if (!answer.success) return undefined;
  const first = answer.data.MRData.StandingsTable.StandingsLists[0];
  return typeof first === "object" && first !== null && !Array.isArray(first)
    ? (first as Record<string, unknown>)[member]
    : undefined;
}

export interface StandingsOptions {
  /** Standings after this round; the latest standings when absent. */
  round?: number;
  ttlMs?: number;
  signal?: AbortSignal;
}

/** The season's calendar, or null when neither the service nor the cache has it. */
export function fetchSeasonRaces(
  year: number,
  ttlMs: number = DEFAULT_TTL_MS,
  signal?: AbortSignal,
): Promise<SeasonRace[] | null> {
  return fetchWithCache(racesSource(year), ttlMs, signal);
}

export function fetchDriverStandings(
  year: number,
  { round, ttlMs = DEFAULT_TTL_MS, signal }: StandingsOptions = {},
): Promise<DriverStanding[] | null> {
  const source: Source<DriverStanding> = {
    cacheKey: round === undefined ? `standings:${year}` : `standings:${year}:${round}`,
    path:
      round === undefined
        ? `/${year}/driverstandings.json?limit=30`
        : `/${year}/${round}/driverstandings.json?limit=30`,
    list: z.array(DriverStandingSchema),
    extract: (body) => standingsList(body, "DriverStandings"),
  };
  return fetchWithCache(source, ttlMs, signal);
}

export function fetchConstructorStandings(
  year: number,
  { round, ttlMs = DEFAULT_TTL_MS, signal }: StandingsOptions = {},
): Promise<ConstructorStanding[] | null> {
  const source: Source<ConstructorStanding> = {
    cacheKey: round === undefined ? `constructors:${year}` : `constructors:${year}:${round}`,
    path:
      round === undefined
        ? `/${year}/constructorstandings.json?limit=20`
        : `/${year}/${round}/constructorstandings.json?limit=20`,
    list: z.array(ConstructorStandingSchema),
    extract: (body) => standingsList(body, "ConstructorStandings"),
  };
  return fetchWithCache(source, ttlMs, signal);
}
