/**
 * One "Snapshot" query to MultiViewer and the normalisation of its raw live-timing
 * topics into `LiveTimingState`, the only shape the widgets ever see.
 *
 * The topics are untyped JSON that mix numbers with numeric text and change shape
 * between seasons, so nothing here trusts them: every field has a fallback and a
 * malformed member never fails the snapshot. Every poll rebuilds the state from
 * scratch; history is the callers' business.
 *
 * Nor is the size of an answer trusted: a broken or hostile MultiViewer could list
 * ten thousand cars or megabytes of driver name, and every widget would then draw all
 * of it on every poll. The state keeps at most `SNAPSHOT_LIMITS` of each and says
 * what it left out.
 */
import { appendDiagnostic } from "../diagnostics";
import type { SessionType } from "../sessionType";
import { postGraphql, requestGraphql } from "./client";
import {
  SESSION_CLOCK_CURRENT_QUERY,
  SESSION_CLOCK_QUERY,
  SESSION_CURRENT_QUERY,
  SESSION_QUERY,
  SNAPSHOT_CURRENT_QUERY,
  SNAPSHOT_QUERY,
} from "./operations";
import { classifyRaceControl } from "./raceControlCategory";

export type FlagState =
  "green" | "yellow" | "red" | "safety_car" | "virtual_safety_car" | "chequered";

export type SessionStatus = "live" | "finished" | "inactive";

export interface SessionWeather {
  airTempC: number;
  trackTempC: number;
  /** 0 to 100. */
  humidity: number;
  /** The wind speed value as MultiViewer gives it. */
  windKph: number;
  condition: "dry" | "damp" | "wet";
}

export interface LiveSession {
  /** MultiViewer's session key, or "mv:" and the meeting key. */
  id: string;
  type: SessionType;
  raceName: string;
  circuitId: string;
  year?: number;
  /** 1 to 40. */
  round?: number;
  totalLaps?: number;
  currentLap: number;
  flagState: FlagState;
  status: SessionStatus;
  weather: SessionWeather;
  /** Which part of a knockout qualifying runs, when the timing says. */
  part?: SessionPart;
  /** The session clock, when it was asked for alongside the snapshot. */
  clock?: SessionClock;
}

export interface SessionPart {
  /** 1 for Q1 or SQ1, up to the number of parts. */
  number: number;
  /** Cars entitled to run in each part, first part first; empty when the feed says nothing. */
  entries: number[];
}

/**
 * The feed's extrapolated clock: the time left at one moment and whether it is
 * running down from there.
 */
export interface SessionClock {
  remainingMs: number;
  /** When `remainingMs` held, in ms since the epoch. */
  atMs: number;
  running: boolean;
}

export interface DriverInfo {
  number: number;
  code: string;
  fullName: string;
  team: string;
  /** "#" and the colour as MultiViewer sends it. */
  teamColor: string;
  countryCode: string;
  headshotUrl?: string;
}

export type TireCompound = "soft" | "medium" | "hard" | "inter" | "wet";

export type SectorStatus = "unset" | "pb" | "green" | "purple" | "yellow";

/** A mini-sector: "pit" when the car ran it in the pit lane. */
export type SegmentStatus = "unset" | "yellow" | "green" | "purple" | "pit";

export interface SectorTime {
  time?: string;
  status: SectorStatus;
  /** The mini-sectors of the lap in progress, where the feed has them. */
  segments?: SegmentStatus[];
}

export interface LiveDriver {
  number: number;
  /** 1 upward; 0 when MultiViewer gives none. */
  position: number;
  gapToLeader: string;
  intervalToAhead: string;
  lastLap: string;
  bestLap: string;
  sectors: [SectorTime, SectorTime, SectorTime];
  tire: { compound: TireCompound; age: number };
  pitStops: number;
  /**
   * The lap in this session on which the current tyres were fitted, from the laps
   * run on the earlier stints; absent while the car is on its first stint.
   */
  lastStopLap?: number;
  inPit: boolean;
  retired: boolean;
  /** Laps the car has completed, when the feed says. */
  lapsCompleted?: number;
  /** Where the car started the race, when the feed says. */
  gridPosition?: number;
  /**
   * Practice and qualifying: the gap of the car's best lap to the fastest (in
   * qualifying, of the current part), as the feed formats it.
   */
  gapToFastest?: string;
  /** Qualifying: the car is out of the session, cut after an earlier part. */
  knockedOut?: boolean;
}

export type RaceControlCategory =
  "flag" | "safety_car" | "drs" | "incident" | "penalty" | "weather" | "other";

export interface RaceControlMessage {
  utc: string;
  lap?: number;
  category: RaceControlCategory;
  text: string;
  translatedText?: string;
}

export interface CarTelemetry {
  rpm: number;
  speedKph: number;
  gear: number;
  throttlePct: number;
  brakePct: number;
  drs: boolean;
}

export interface LiveTimingState {
  session: LiveSession;
  /** Keyed by car number. */
  drivers: Record<number, DriverInfo>;
  /** Sorted by position, cars without one last. */
  liveDrivers: LiveDriver[];
  /** In feed order. */
  raceControl: RaceControlMessage[];
  /** The latest sample per car, keyed by car number. */
  telemetry: Record<number, CarTelemetry>;
  /**
   * Each car's position at the end of every lap (index 0 the grid; null where the
   * feed has none), keyed by car number. Absent when the feed sends no lap series.
   */
  lapPositions?: Record<number, Array<number | null>>;
}

export interface LiveTimingClock {
  trackTime: number;
  systemTime: number;
  liveTimingStartTime: number;
  paused: boolean;
}

export interface SnapshotResult {
  state: LiveTimingState;
  clock: LiveTimingClock | null;
}

/** The text that stands for a missing value. */
export const MISSING = "—";

/** The most the normalised state keeps of anything a snapshot can make long. */
export const SNAPSHOT_LIMITS = {
  /** Per topic keyed by car: driver list, timing lines, stints, car data. */
  cars: 99,
  /** The newest messages are kept. */
  raceControlMessages: 1000,
  /** Characters of any one text. */
  textLength: 200,
} as const;

// What the normalisation in progress had to leave out, by kind. The normaliser runs
// synchronously, so one tally serves every call; each call starts it afresh.
let cuts = new Map<string, number>();

function countCut(what: string, n = 1): void {
  cuts.set(what, (cuts.get(what) ?? 0) + n);
}

/**
 * What the last `mapToLiveTimingState` left out to stay within `SNAPSHOT_LIMITS`, as
 * one line ("9901 drivers beyond 99, …"), or empty when it kept everything.
 */
export function lastSnapshotCuts(): string {
  return [...cuts].map(([what, n]) => `${n} ${what}`).join(", ");
}

// ---------------------------------------------------------------------------
// Value readers. MultiViewer topics mix numbers and numeric text freely.

type Rec = Record<string, unknown>;

function isRecord(x: unknown): x is Rec {
  return typeof x === "object" && x !== null && !Array.isArray(x);
}

function rec(x: unknown): Rec {
  return isRecord(x) ? x : {};
}

/** A string no longer than the text limit. */
function bounded(s: string): string {
  const max = SNAPSHOT_LIMITS.textLength;
  if (s.length <= max) return s;
  countCut(`texts longer than ${max} characters`);
  // Never end on half of a surrogate pair.
  const end = /[\uD800-\uDBFF]/.test(s.charAt(max - 1)) ? max - 1 : max;
  // A slice may keep the whole original string alive behind it; joining the pieces
  // makes a string of its own, so a huge answer is freed after the poll.
  return s.slice(0, end).split("").join("");
}

function text(x: unknown): string | undefined {
  if (typeof x === "string") return x === "" ? undefined : bounded(x);
  if (typeof x === "number" && Number.isFinite(x)) return String(x);
  return undefined;
}

// Plain decimal notation only: hexadecimal, binary and "Infinity" are no numbers here.
const DECIMAL = /^[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?$/;

function parseDecimal(s: string): number | undefined {
  if (!DECIMAL.test(s)) return undefined;
  const n = Number(s);
  return Number.isFinite(n) ? n : undefined;
}

function num(x: unknown): number | undefined {
  let n: number | undefined;
  if (typeof x === "number") n = Number.isFinite(x) ? x : undefined;
  else if (typeof x === "string") {
    const trimmed = x.trim();
    // The feeds send "" for a value that is not there yet, which reads as 0.
    n = trimmed === "" ? 0 : parseDecimal(trimmed);
  }
  // -0 would not survive a trip through JSON; the state is plain data.
  return n === 0 ? 0 : n;
}

function flag(x: unknown): boolean | undefined {
  if (typeof x === "boolean") return x;
  if (typeof x === "string") return x === "true" || x === "1";
  if (typeof x === "number") return x !== 0;
  return undefined;
}

function valueText(x: unknown): string | undefined {
  if (typeof x === "string") return x === "" ? undefined : bounded(x);
  if (isRecord(x)) return text(x.Value);
  return undefined;
}

/** A whole number of at least 0, or absent: counts, laps and positions. */
function count(x: unknown): number | undefined {
  const n = num(x);
  return n !== undefined && Number.isInteger(n) && n >= 0 ? n : undefined;
}

function nonNegative(n: number | undefined): number | undefined {
  return n !== undefined && n >= 0 ? n : undefined;
}

/** Nearest integer, halves rounded up. */
function round(n: number): number {
  return Math.round(n) + 0; // + 0 turns -0 into 0
}

function clamp(n: number, lo: number, hi: number): number {
  return Math.min(hi, Math.max(lo, n));
}

/**
 * A member key that names a car: a whole number written plainly. Signs, fractions,
 * spaces and leading zeros are refused so that no two keys can name the same car.
 */
function carNumber(key: string): number | undefined {
  return /^(?:0|[1-9]\d{0,5})$/.test(key) ? Number(key) : undefined;
}

/**
 * Members of a record whose keys are car numbers and whose values are records, at
 * most `SNAPSHOT_LIMITS.cars` of them (the lowest numbers; the rest are counted as
 * `what` left out).
 */
function carEntries(x: unknown, what: string): Array<[number, Rec]> {
  const out: Array<[number, Rec]> = [];
  let over = 0;
  const members = rec(x);
  // for…in rather than Object.entries: no array of every member for a huge record.
  for (const key in members) {
    const value = members[key];
    const n = carNumber(key);
    if (n === undefined || !isRecord(value)) continue;
    if (out.length < SNAPSHOT_LIMITS.cars) out.push([n, value]);
    else over++;
  }
  if (over > 0) countCut(`${what} beyond ${SNAPSHOT_LIMITS.cars}`, over);
  return out;
}

// ---------------------------------------------------------------------------
// Topics.

function mapDrivers(driverList: unknown): Record<number, DriverInfo> {
  const drivers: Record<number, DriverInfo> = {};
  for (const [number, d] of carEntries(driverList, "drivers")) {
    const key = String(number);
    const colour = text(d.TeamColour) ?? "888888";
    const info: DriverInfo = {
      number,
      code: text(d.Tla) ?? key,
      fullName: text(d.FullName) ?? text(d.BroadcastName) ?? `#${key}`,
      team: text(d.TeamName) ?? MISSING,
      teamColor: colour.startsWith("#") ? colour : `#${colour}`,
      countryCode: text(d.CountryCode) ?? "",
    };
    const headshotUrl = text(d.HeadshotUrl);
    if (headshotUrl !== undefined) info.headshotUrl = headshotUrl;
    drivers[number] = info;
  }
  return drivers;
}

// First match wins, so the longer sprint phrases come before plain "sprint" and
// "qualifying".
const SESSION_TYPE_RULES: ReadonlyArray<[RegExp, SessionType]> = [
  [/practice 1/, "practice_1"],
  [/practice 2/, "practice_2"],
  [/practice 3/, "practice_3"],
  [/sprint qualifying|sprint shootout/, "sprint_qualifying"],
  [/sprint/, "sprint"],
  [/qualifying/, "qualifying"],
];

function sessionType(info: Rec): SessionType {
  // The feeds put the broad kind in `Type` ("Race" for a sprint, "Qualifying" for a
  // sprint qualifying) and the distinguishing words in `Name` ("Sprint", "Sprint
  // Qualifying", "Practice 2"), so only the two together tell every session apart.
  const word = [text(info.Name), text(info.Type)].filter((w) => w !== undefined).join(" ");
  const lower = (word === "" ? "Race" : word).toLowerCase();
  for (const [pattern, type] of SESSION_TYPE_RULES) if (pattern.test(lower)) return type;
  return "race";
}

function flagState(trackStatus: unknown): FlagState {
  switch (text(rec(trackStatus).Status)) {
    case "2":
      return "yellow";
    case "4":
      return "safety_car";
    case "5":
      return "red";
    case "6":
    case "7":
      return "virtual_safety_car";
    default:
      return "green";
  }
}

function sessionStatus(status: unknown): SessionStatus {
  const word = (text(rec(status).Status) ?? "").toLowerCase();
  // Every recorded session goes Finished → Finalised → Ends; a finalised session is
  // over as much as the other two.
  if (["finished", "finalised", "finalized", "aborted", "ends"].includes(word)) return "finished";
  if (word === "started" || word === "running" || word.startsWith("inactive (running)")) {
    return "live";
  }
  return "inactive";
}

function yearOf(info: Rec, meeting: Rec): number | undefined {
  for (const candidate of [num(meeting.Year), num(info.Year)]) {
    if (candidate !== undefined && Number.isInteger(candidate)) return candidate;
  }
  const start = text(info.StartDate) ?? text(meeting.StartDate);
  if (start === undefined) return undefined;
  const year = num(start.slice(0, 4));
  return year !== undefined && Number.isInteger(year) && year >= 1950 && year <= 2100
    ? year
    : undefined;
}

function roundOf(meeting: Rec): number | undefined {
  const n = num(meeting.Number);
  if (n === undefined) return undefined;
  const round = Math.trunc(n);
  return round >= 1 && round <= 40 ? round : undefined;
}

function lapsFromSeries(lapSeries: unknown): number {
  let longest = 0;
  for (const series of Object.values(rec(lapSeries))) {
    const positions = rec(series).LapPosition;
    if (Array.isArray(positions)) longest = Math.max(longest, positions.length);
  }
  return longest;
}

function mapWeather(weatherData: unknown): SessionWeather {
  const w = rec(weatherData);
  const humidity = num(w.Humidity);
  return {
    airTempC: num(w.AirTemp) ?? 20,
    trackTempC: num(w.TrackTemp) ?? 25,
    humidity: humidity !== undefined && humidity >= 0 && humidity <= 100 ? humidity : 50,
    windKph: num(w.WindSpeed) ?? 0,
    condition: (num(w.Rainfall) ?? 0) > 0 ? "wet" : "dry",
  };
}

function mapSession(topics: Rec): LiveSession {
  const info = rec(topics.SessionInfo);
  const meeting = rec(info.Meeting);
  const circuit = meeting.Circuit;
  const lapCount = rec(topics.LapCount);

  const session: LiveSession = {
    id: text(info.Key) ?? `mv:${text(meeting.Key) ?? "unknown"}`,
    type: sessionType(info),
    raceName: text(meeting.Name) ?? text(info.Name) ?? "Session",
    circuitId:
      (isRecord(circuit) ? text(circuit.ShortName) : undefined) ??
      text(meeting.Location) ??
      "unknown",
    currentLap: nonNegative(num(lapCount.CurrentLap)) ?? lapsFromSeries(topics.LapSeries),
    flagState: flagState(topics.TrackStatus),
    status: sessionStatus(topics.SessionStatus),
    weather: mapWeather(topics.WeatherData),
  };
  const year = yearOf(info, meeting);
  if (year !== undefined) session.year = year;
  const round = roundOf(meeting);
  if (round !== undefined) session.round = round;
  const totalLaps = num(lapCount.TotalLaps);
  if (totalLaps !== undefined) session.totalLaps = totalLaps;
  return session;
}

interface StintInfo {
  compound: TireCompound;
  age: number;
  pitStops: number;
  lastStopLap?: number;
}

/** A starting place: a whole number from 1. */
function place(x: unknown): number | undefined {
  const n = count(x);
  return n !== undefined && n >= 1 ? n : undefined;
}

// No race runs this long; a longer series is malformed and would only cost memory.
const MAX_SERIES_LAPS = 200;

function mapLapPositions(lapSeries: unknown): Record<number, Array<number | null>> | undefined {
  const out: Record<number, Array<number | null>> = {};
  let any = false;
  for (const [number, series] of carEntries(lapSeries, "lap series")) {
    // Patched series arrive as records keyed by lap. Laps past any race distance are
    // not even looked at: a malformed series may be huge.
    const raw = series.LapPosition;
    const positions: Array<number | null> = [];
    const put = (lap: number, p: unknown) => {
      const position = place(p);
      if (position === undefined) return;
      while (positions.length < lap) positions.push(null);
      positions[lap] = position;
    };
    if (Array.isArray(raw)) {
      for (let lap = 0; lap < Math.min(raw.length, MAX_SERIES_LAPS + 1); lap++) put(lap, raw[lap]);
    } else {
      const laps = rec(raw);
      for (const key in laps) {
        const lap = carNumber(key);
        if (lap !== undefined && lap <= MAX_SERIES_LAPS) put(lap, laps[key]);
      }
    }
    if (positions.length === 0) continue;
    out[number] = positions;
    any = true;
  }
  return any ? out : undefined;
}

// Seasons before 2019 named six or seven slicks; each maps to the nearest of today's
// five compounds (the softer ones to soft, superhard to hard).
const COMPOUNDS: Readonly<Record<string, TireCompound>> = {
  HYPERSOFT: "soft",
  ULTRASOFT: "soft",
  SUPERSOFT: "soft",
  SOFT: "soft",
  MEDIUM: "medium",
  HARD: "hard",
  SUPERHARD: "hard",
  INTERMEDIATE: "inter",
  WET: "wet",
};

/**
 * Laps run in this session before the last stint: each earlier stint counts its
 * tyres' laps minus the laps they had when fitted. Unknown when any of them lacks
 * its lap count.
 */
function lapsBeforeLastStint(stints: readonly unknown[]): number | undefined {
  let laps = 0;
  for (const stint of stints.slice(0, -1)) {
    if (!isRecord(stint)) return undefined;
    const total = count(stint.TotalLaps);
    if (total === undefined) return undefined;
    laps += Math.max(0, total - (count(stint.StartLaps) ?? 0));
  }
  return laps;
}

/** The last stint of every car, and where each car started the race. */
function mapStints(timingAppData: unknown): {
  stints: Map<number, StintInfo>;
  grid: Map<number, number>;
} {
  const stints = new Map<number, StintInfo>();
  const grid = new Map<number, number>();
  for (const [number, line] of carEntries(rec(timingAppData).Lines, "stint lines")) {
    const gridPosition = place(line.GridPos);
    if (gridPosition !== undefined) grid.set(number, gridPosition);
    const list = line.Stints;
    if (!Array.isArray(list) || list.length === 0) continue;
    const last: unknown = list[list.length - 1];
    if (!isRecord(last)) continue;
    const info: StintInfo = {
      compound: COMPOUNDS[(text(last.Compound) ?? "").toUpperCase()] ?? "medium",
      age: count(last.TotalLaps) ?? 0,
      pitStops: list.length - 1,
    };
    const before = list.length > 1 ? lapsBeforeLastStint(list) : undefined;
    if (before !== undefined) info.lastStopLap = before;
    stints.set(number, info);
  }
  return { stints, grid };
}

function sectorStatus(x: unknown): SectorStatus {
  switch (num(x)) {
    case 1:
      return "green";
    case 2:
      return "purple";
    case 64:
      return "yellow";
    default:
      return "unset";
  }
}

function sector(x: unknown): SectorTime {
  if (!isRecord(x)) return { status: "unset" };
  let status = sectorStatus(x.Status);
  // Real feeds leave a sector's own status at 0 and mark a record with the two
  // fastest flags instead; without them no sector of a real session gets a colour.
  if (status === "unset") {
    if (flag(x.OverallFastest) === true) status = "purple";
    else if (flag(x.PersonalFastest) === true) status = "green";
  }
  const out: SectorTime = { status };
  const time = text(x.Value);
  if (time !== undefined) out.time = time;
  const segments = mapSegments(x.Segments);
  if (segments !== undefined) out.segments = segments;
  return out;
}

// No circuit has more than a dozen mini-sectors in a sector; more is malformed.
const MAX_SEGMENTS = 16;

/** Bit flags of a mini-sector: 2048 timed, +1 personal best, +3 overall best; 2064 pit lane. */
function segmentStatus(x: unknown): SegmentStatus {
  const n = num(rec(x).Status);
  if (n === undefined || n === 0) return "unset";
  if (n === 2064) return "pit";
  if (n === 2051) return "purple";
  if (n === 2049) return "green";
  // 2048 and the rare variants beside it are timed, but no best.
  return (n & 2048) !== 0 ? "yellow" : "unset";
}

function mapSegments(x: unknown): SegmentStatus[] | undefined {
  // Patches turn the array into a record keyed by index.
  const list: unknown[] = Array.isArray(x)
    ? x
    : isRecord(x)
      ? Object.keys(x)
          .filter((k) => carNumber(k) !== undefined)
          .sort((a, b) => Number(a) - Number(b))
          .map((k) => x[k])
      : [];
  if (list.length === 0) return undefined;
  return list.slice(0, MAX_SEGMENTS).map(segmentStatus);
}

function mapSectors(x: unknown): [SectorTime, SectorTime, SectorTime] {
  const list: unknown[] = Array.isArray(x) ? x : [];
  return [sector(list[0]), sector(list[1]), sector(list[2])];
}

/** An element of a list the feed sends as an array, or as a record keyed by index once patched. */
function nth(x: unknown, index: number): unknown {
  if (Array.isArray(x)) return x[index];
  return rec(x)[String(index)];
}

/** The car's gap to the fastest: of the current part in qualifying, else of the session. */
function gapToFastest(line: Rec, part: number | undefined): string | undefined {
  if (part === undefined) return valueText(line.TimeDiffToFastest);
  return text(rec(nth(line.Stats, part - 1)).TimeDiffToFastest);
}

function mapPart(timingData: unknown): SessionPart | undefined {
  const t = rec(timingData);
  const number = count(t.SessionPart);
  if (number === undefined || number < 1 || number > 9) return undefined;
  const entries: number[] = [];
  for (let i = 0; i < 9; i++) {
    const n = count(nth(t.NoEntries, i));
    if (n === undefined) break;
    entries.push(n);
  }
  return { number, entries };
}

function mapLiveDrivers(
  timingData: unknown,
  { stints, grid }: ReturnType<typeof mapStints>,
  stoppedIsOut: boolean,
  part: number | undefined,
): LiveDriver[] {
  const lines = carEntries(rec(timingData).Lines, "timing lines").map(
    ([number, line]): LiveDriver => {
      const stint = stints.get(number);
      const position = count(line.Position);
      const driver: LiveDriver = {
        number,
        position: position !== undefined && position >= 1 ? position : 0,
        gapToLeader: text(line.GapToLeader) ?? MISSING,
        intervalToAhead: valueText(line.IntervalToPositionAhead) ?? MISSING,
        lastLap: valueText(line.LastLapTime) ?? MISSING,
        bestLap: valueText(line.BestLapTime) ?? MISSING,
        sectors: mapSectors(line.Sectors),
        tire: stint ? { compound: stint.compound, age: stint.age } : { compound: "medium", age: 0 },
        pitStops: count(line.NumberOfPitStops) ?? stint?.pitStops ?? 0,
        inPit: flag(line.InPit) ?? false,
        // Feeds often leave `Retired` unset: a car out of the race is only `Stopped`,
        // and a car that stopped on track stays stopped for the rest of it. Outside
        // races cars also stop after the flag, parked with nothing wrong.
        retired: (flag(line.Retired) ?? false) || (stoppedIsOut && (flag(line.Stopped) ?? false)),
      };
      const lapsCompleted = count(line.NumberOfLaps);
      if (lapsCompleted !== undefined) driver.lapsCompleted = lapsCompleted;
      const gridPosition = grid.get(number);
      if (gridPosition !== undefined) driver.gridPosition = gridPosition;
      if (stint?.lastStopLap !== undefined) driver.lastStopLap = stint.lastStopLap;
      const toFastest = gapToFastest(line, part);
      if (toFastest !== undefined) driver.gapToFastest = toFastest;
      if (flag(line.KnockedOut) === true) driver.knockedOut = true;
      return driver;
    },
  );
  // Array sort is stable, so lines with equal positions keep their feed order.
  const key = (d: LiveDriver) => (d.position === 0 ? 999 : d.position);
  return lines.sort((a, b) => key(a) - key(b));
}

const EPOCH_UTC = new Date(0).toISOString();

/** A race-control entry that makes a message: a record with a non-empty text. */
function isMessage(m: unknown): boolean {
  if (!isRecord(m)) return false;
  const message = m.Message;
  return (typeof message === "string" && message !== "") || Number.isFinite(message);
}

function mapRaceControl(raceControlMessages: unknown): RaceControlMessage[] {
  const raw = rec(raceControlMessages).Messages;
  // Patches turn the message array into a record keyed by index; object key order
  // already puts integer keys first, ascending.
  const list: unknown[] = Array.isArray(raw) ? raw : Object.values(rec(raw));
  const out: RaceControlMessage[] = [];
  // Only the newest are kept; reading from the end stops once there are enough.
  const max = SNAPSHOT_LIMITS.raceControlMessages;
  let first = list.length;
  for (let kept = 0; first > 0 && kept < max;) {
    first--;
    if (isMessage(list[first])) kept++;
  }
  const older = list.slice(0, first).filter(isMessage).length;
  if (older > 0) countCut(`race-control messages beyond ${max}`, older);
  for (const m of list.slice(first)) {
    if (!isRecord(m)) continue;
    const message = text(m.Message) ?? "";
    if (message === "") continue;
    const entry: RaceControlMessage = {
      utc: text(m.Utc) ?? EPOCH_UTC,
      category: classifyRaceControl(text(m.Category), text(m.Flag), message),
      text: message,
    };
    const lap = num(m.Lap);
    if (lap !== undefined) entry.lap = lap;
    out.push(entry);
  }
  return out;
}

function mapTelemetry(carData: unknown): Record<number, CarTelemetry> {
  const telemetry: Record<number, CarTelemetry> = {};
  const entries = rec(carData).Entries;
  if (!Array.isArray(entries) || entries.length === 0) return telemetry;
  const latest: unknown = entries[entries.length - 1];
  if (!isRecord(latest)) return telemetry;
  for (const [number, car] of carEntries(latest.Cars, "cars with car data")) {
    const channels = rec(car.Channels);
    const channel = (n: number) => num(channels[String(n)]) ?? 0;
    telemetry[number] = {
      rpm: Math.max(0, round(channel(0))),
      speedKph: Math.max(0, round(channel(2))),
      gear: clamp(round(channel(3)), 0, 8),
      throttlePct: clamp(round(channel(4)), 0, 100),
      brakePct: clamp(round(channel(5)), 0, 100),
      drs: channel(45) > 7,
    };
  }
  return telemetry;
}

/**
 * The eleven topics of a snapshot as one normalised state, or null when there is
 * nothing to show: no drivers and no lap total.
 */
export function mapToLiveTimingState(topics: unknown): LiveTimingState | null {
  cuts = new Map();
  const t = rec(topics);
  const drivers = mapDrivers(t.DriverList);
  const session = mapSession(t);
  if (Object.keys(drivers).length === 0 && session.totalLaps === undefined) return null;
  const part = mapPart(t.TimingData);
  if (part !== undefined) session.part = part;
  // Each part of a knockout qualifying ends "Finished", but the session goes on: only
  // the last part's flag finishes it. Read as over, the break after Q1 would turn the
  // page to replay watching just when the drop zone matters most.
  if (session.status === "finished" && part !== undefined && part.number < part.entries.length) {
    const word = (text(rec(t.SessionStatus).Status) ?? "").toLowerCase();
    if (word === "finished") session.status = "live";
  }
  const clock = mapSessionClock(t.ExtrapolatedClock);
  if (clock !== undefined) session.clock = clock;
  const state: LiveTimingState = {
    session,
    drivers,
    liveDrivers: mapLiveDrivers(
      t.TimingData,
      mapStints(t.TimingAppData),
      session.type === "race" || session.type === "sprint",
      part?.number,
    ),
    raceControl: mapRaceControl(t.RaceControlMessages),
    telemetry: mapTelemetry(t.CarData),
  };
  const lapPositions = mapLapPositions(t.LapSeries);
  if (lapPositions !== undefined) state.lapPositions = lapPositions;
  return state;
}

/** "01:02:03" or "17:59" as milliseconds. */
function parseRemaining(x: unknown): number | undefined {
  const m = /^\s*(?:(\d+):)?(\d{1,2}):(\d{2})(?:\.\d+)?\s*$/.exec(typeof x === "string" ? x : "");
  if (m === null) return undefined;
  return ((Number(m[1] ?? 0) * 60 + Number(m[2])) * 60 + Number(m[3])) * 1000;
}

/**
 * The extrapolated clock: the time left at its `Utc` moment, running down from there
 * while `Extrapolating` holds. Absent unless both the time left and the moment read.
 */
export function mapSessionClock(value: unknown): SessionClock | undefined {
  const c = rec(value);
  const remainingMs = parseRemaining(c.Remaining);
  const utc = typeof c.Utc === "string" ? Date.parse(c.Utc) : NaN;
  if (remainingMs === undefined || !Number.isFinite(utc)) return undefined;
  return { remainingMs, atMs: utc, running: flag(c.Extrapolating) ?? false };
}

function clockNumber(x: unknown): number | undefined {
  if (typeof x === "number") return Number.isFinite(x) ? x : undefined;
  // GraphQL servers send big integers as text.
  if (typeof x === "string") return parseDecimal(x.trim());
  return undefined;
}

/** The live-timing clock, or null when any of its three times is missing. */
export function mapClock(value: unknown): LiveTimingClock | null {
  if (value === undefined || value === null) return null;
  const c = rec(value);
  const trackTime = clockNumber(c.trackTime);
  const systemTime = clockNumber(c.systemTime);
  const liveTimingStartTime = clockNumber(c.liveTimingStartTime);
  if (trackTime === undefined || systemTime === undefined || liveTimingStartTime === undefined) {
    return null;
  }
  return { trackTime, systemTime, liveTimingStartTime, paused: Boolean(c.paused) };
}

// ---------------------------------------------------------------------------
// The request.

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

// Newer MultiViewer releases drop the older field name. Once MultiViewer says so,
// the page asks with the current name until it is reloaded.
let useCurrentName = false;

/** True when MultiViewer refused the query because `liveTimingState` does not exist. */
function refusesOlderName(body: unknown): boolean {
  const errors = rec(body).errors;
  return (
    Array.isArray(errors) &&
    errors.some((e) => /Cannot query field "liveTimingState"/.test(String(rec(e).message)))
  );
}

/**
 * What one snapshot request came to. MultiViewer answering without a session is not
 * the same as MultiViewer not answering, and the header must be able to say which.
 */
export type SnapshotOutcome =
  | { kind: "ok"; result: SnapshotResult }
  /** MultiViewer answered: it has no session loaded. */
  | { kind: "no-session" }
  /** Something answered, but not with a snapshot this program can read. */
  | { kind: "unreadable" }
  /** Nothing answered. */
  | { kind: "unreachable" }
  /** The caller cancelled the request. */
  | { kind: "aborted" };

/**
 * How much of the state to ask for: everything, or only what tells the session (its
 * state then has the session and the drivers, and no timing, race control or
 * telemetry).
 */
export type SnapshotScope = "full" | "session";

const QUERIES: Record<SnapshotScope, { older: string; current: string }> = {
  full: { older: SNAPSHOT_QUERY, current: SNAPSHOT_CURRENT_QUERY },
  session: { older: SESSION_QUERY, current: SESSION_CURRENT_QUERY },
};

/**
 * Fetches and normalises one snapshot. Never throws: every failure is an outcome,
 * with the reason on the console and in the diagnostics ring. A cancelled request is
 * silent, however the transport reports the cancellation.
 */
export async function fetchSnapshotOutcome(
  signal?: AbortSignal,
  scope: SnapshotScope = "full",
): Promise<SnapshotOutcome> {
  const aborted = () => signal?.aborted === true;
  const current = useCurrentName;

  let response: Response;
  try {
    const query = QUERIES[scope];
    response = await requestGraphql(current ? query.current : query.older, { signal });
  } catch (error) {
    return fetchFailed(error, aborted(), "unreachable");
  }

  // The status comes first: an error page from a proxy is not JSON, and "non-OK 502"
  // says more than the parser's complaint about it. A 400 is read on, since that is
  // how MultiViewer refuses a field it does not have.
  const refused = !response.ok && !(response.status === 400 && !current);
  if (refused) return nonOk(response, aborted());

  let body: unknown;
  try {
    body = await response.json();
  } catch (error) {
    return response.ok ? fetchFailed(error, aborted(), "unreadable") : nonOk(response, aborted());
  }

  if (!current && refusesOlderName(body) && !isRecord(rec(body).data) && !aborted()) {
    useCurrentName = true;
    console.info("[mv] MultiViewer has no liveTimingState; asking for f1LiveTimingState");
    return fetchSnapshotOutcome(signal, scope);
  }
  if (!response.ok) return nonOk(response, aborted());

  const data = rec(rec(body).data);
  const field = current ? "f1LiveTimingState" : "liveTimingState";
  const topics = data[field];
  if (!isRecord(topics)) {
    if (aborted()) return { kind: "aborted" };
    console.warn(
      "[mv] snapshot response has no liveTimingState (no session loaded?)",
      rec(body).errors,
    );
    appendDiagnostic("mv-fetch", "snapshot returned no liveTimingState (no session loaded?)");
    // A GraphQL answer whose live-timing state is null is MultiViewer without a
    // session; anything else is an answer that cannot be read.
    const graphQlAnswer = isRecord(rec(body).data) && field in data;
    return graphQlAnswer && topics === null ? { kind: "no-session" } : { kind: "unreadable" };
  }

  const state = mapToLiveTimingState(topics);
  reportCuts(lastSnapshotCuts());
  if (state === null) {
    console.warn("[mv] mapToLiveTimingState returned null — drivers and totalLaps both empty");
    return { kind: "no-session" };
  }
  return { kind: "ok", result: { state, clock: mapClock(data.f1LiveTimingClock) } };
}

// The same cut on every poll is told once, not every three seconds.
let lastReportedCuts = "";

function reportCuts(line: string): void {
  if (line !== "" && line !== lastReportedCuts) {
    console.warn(`[mv] snapshot cut to its limits: ${line}`);
    appendDiagnostic("mv-fetch", `snapshot cut to its limits: ${line}`);
  }
  lastReportedCuts = line;
}

/** True once MultiViewer said it only knows the current field name of the live-timing state. */
export function usesCurrentFieldName(): boolean {
  return useCurrentName;
}

/** Forgets which field name MultiViewer takes, as a reload does (for tests). */
export function resetSnapshotFieldName(): void {
  useCurrentName = false;
}

/** Sessions run against a clock rather than over a number of laps. */
export function isTimedSession(type: SessionType): boolean {
  return type !== "race" && type !== "sprint";
}

/**
 * The session clock, asked for on its own: a MultiViewer without it, or one that
 * fails to answer, leaves the session without a clock and nothing else changes.
 */
export async function fetchSessionClock(signal?: AbortSignal): Promise<SessionClock | undefined> {
  const current = useCurrentName;
  const answer = await postGraphql(
    current ? SESSION_CLOCK_CURRENT_QUERY : SESSION_CLOCK_QUERY,
    undefined,
    signal,
  );
  const topics = rec(answer.data?.[current ? "f1LiveTimingState" : "liveTimingState"]);
  return mapSessionClock(topics.ExtrapolatedClock);
}

/**
 * One snapshot with, in practice and qualifying, the session clock beside it: what the
 * session page polls.
 */
export async function fetchLiveOutcome(signal?: AbortSignal): Promise<SnapshotOutcome> {
  const outcome = await fetchSnapshotOutcome(signal);
  if (outcome.kind !== "ok" || !isTimedSession(outcome.result.state.session.type)) return outcome;
  const clock = await fetchSessionClock(signal);
  if (clock !== undefined) outcome.result.state.session.clock = clock;
  return outcome;
}

/** One snapshot, or null on any failure (see `fetchSnapshotOutcome` for which). */
export async function fetchSnapshot(
  signal?: AbortSignal,
  scope: SnapshotScope = "full",
): Promise<SnapshotResult | null> {
  const outcome = await fetchSnapshotOutcome(signal, scope);
  return outcome.kind === "ok" ? outcome.result : null;
}

/** An HTTP error status: MultiViewer (or something in its place) answered, unusably. */
/** A proxy between the page and MultiViewer answers these when MultiViewer does not. */
const GATEWAY_FAILURES = new Set([502, 503, 504]);

function nonOk(response: Response, aborted: boolean): SnapshotOutcome {
  if (aborted) return { kind: "aborted" };
  const detail = `non-OK ${response.status} ${response.statusText}`;
  console.warn("[mv] snapshot fetch", detail);
  appendDiagnostic("mv-fetch", `snapshot ${detail}`);
  return { kind: GATEWAY_FAILURES.has(response.status) ? "unreachable" : "unreadable" };
}

function fetchFailed(
  error: unknown,
  aborted: boolean,
  kind: "unreachable" | "unreadable",
): SnapshotOutcome {
  if (aborted) return { kind: "aborted" };
  console.warn("[mv] snapshot fetch failed", error);
  appendDiagnostic("mv-fetch", `snapshot fetch failed: ${errorMessage(error)}`);
  return { kind };
}
