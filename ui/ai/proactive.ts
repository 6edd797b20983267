/**
 * What is worth an unprompted word from VantorChat: each live state is compared with
 * what was remembered from the previous one, and every notable change becomes a
 * candidate event with the prompt that asks for one sentence about it. Pure: the
 * engine in the chat panel decides which event, if any, is posted.
 */
import type { LiveTimingState, RaceControlCategory, TireCompound } from "../lib/mv/snapshot";
import type { SessionType } from "../lib/sessionType";
import type { Settings } from "../lib/stores";
import { carCode } from "./sessionContext";

export type ProactiveEventType =
  | "raceControl"
  | "championship"
  | "pitStop"
  | "fastestLap"
  | "tireLife"
  | "leadChange"
  | "weatherShift";

export interface ProactiveEvent {
  type: ProactiveEventType;
  /** Shown on the posted insight. */
  label: string;
  /** The user message sent to the model. */
  prompt: string;
}

export interface ProactiveState {
  initialized: boolean;
  seenRaceControlKeys: ReadonlySet<string>;
  lastChampionshipLeader: string | null;
  lastChampionshipTop5: readonly string[];
  lastPitCounts: ReadonlyMap<number, number>;
  lastFastestLapHolder: number | null;
  lastWeatherCondition: string | null;
  reportedTireCrossings: ReadonlySet<string>;
  lastLeader: number | null;
}

export function freshProactiveState(): ProactiveState {
  return {
    initialized: false,
    seenRaceControlKeys: new Set(),
    lastChampionshipLeader: null,
    lastChampionshipTop5: [],
    lastPitCounts: new Map(),
    lastFastestLapHolder: null,
    lastWeatherCondition: null,
    reportedTireCrossings: new Set(),
    lastLeader: null,
  };
}

/** The projection as far as the engine reads it. */
export interface ProactiveProjection {
  isProjecting: boolean;
  drivers: ReadonlyArray<{ driverId: string; code: string }>;
}

export const PROACTIVE_SESSION_TYPES: ReadonlySet<SessionType> = new Set([
  "race",
  "sprint",
  "sprint_qualifying",
]);

/** Tyre ages (laps) around which each compound usually falls off, ascending. */
export const TIRE_CLIFF_LAPS: Readonly<Record<TireCompound, readonly number[]>> = {
  soft: [20, 28],
  medium: [35, 45],
  hard: [50, 60],
  inter: [],
  wet: [],
};

const RACE_CONTROL_WORTH: ReadonlySet<RaceControlCategory> = new Set([
  "flag",
  "safety_car",
  "incident",
  "penalty",
  "drs",
]);

/** A message's identity: the feed resends messages, sometimes with tails edited. */
export function raceControlKey(message: { utc: string; text: string }): string {
  return `${message.utc}|${message.text.slice(0, 80)}`;
}

/** Which detectors may post, from the seven switches of the settings. */
export function enabledProactiveTypes(settings: Settings): ReadonlySet<ProactiveEventType> {
  const switches: ReadonlyArray<[ProactiveEventType, boolean]> = [
    ["raceControl", settings.aiProactiveTypeRaceControl],
    ["championship", settings.aiProactiveTypeChampionship],
    ["pitStop", settings.aiProactiveTypePitStop],
    ["fastestLap", settings.aiProactiveTypeFastestLap],
    ["weatherShift", settings.aiProactiveTypeWeather],
    ["tireLife", settings.aiProactiveTypeTireLife],
    ["leadChange", settings.aiProactiveTypeLeadChange],
  ];
  return new Set(switches.filter(([, on]) => on).map(([type]) => type));
}

/** "1:23.456" or "59.123" in seconds; null for anything else ("", "—", "-"). */
export function parseLapTime(text: string): number | null {
  const match = /^(?:(\d+):)?(\d{1,2})\.(\d{3})$/.exec(text.trim());
  if (!match) return null;
  const seconds = Number(match[2]);
  if (seconds > 59) return null;
  return Number(match[1] ?? 0) * 60 + seconds + Number(match[3]) / 1000;
}

interface Run {
  live: LiveTimingState;
  armed: (type: ProactiveEventType) => boolean;
  racing: boolean;
  events: ProactiveEvent[];
}

function detectRaceControl(run: Run, seen: Set<string>): void {
  for (const message of run.live.raceControl) {
    const key = raceControlKey(message);
    if (seen.has(key)) continue;
    seen.add(key);
    if (run.armed("raceControl") && RACE_CONTROL_WORTH.has(message.category)) {
      run.events.push({
        type: "raceControl",
        label: "Race control",
        prompt:
          "Translate this race-control message into ONE plain-English sentence for a casual viewer (do not add commentary): " +
          `"${message.text.replaceAll('"', "'")}"`,
      });
    }
  }
}

function detectChampionship(
  run: Run,
  projection: ProactiveProjection | null,
  prev: ProactiveState,
  next: ProactiveState,
): void {
  if (projection === null || !projection.isProjecting || projection.drivers.length < 2) return;
  const rows = projection.drivers;
  const codeOf = (id: string) => {
    const row = rows.find((r) => r.driverId === id);
    return row === undefined ? undefined : row.code || id;
  };
  const top5 = rows.slice(0, 5).map((r) => r.driverId);
  const leader = top5[0]!;
  const oldLeader = prev.lastChampionshipLeader;
  if (run.armed("championship") && run.racing) {
    if (oldLeader !== null && oldLeader !== leader) {
      const oldCode = codeOf(oldLeader);
      if (oldCode !== undefined) {
        run.events.push({
          type: "championship",
          label: "Championship swing",
          prompt:
            `If the race ended right now ${codeOf(leader)} would overtake ${oldCode} for the lead of the drivers' championship. ` +
            "In ONE short sentence, summarize what's happening in this race that's causing the swing. Use plain English, race-engineer tone.",
        });
      }
    } else if (prev.lastChampionshipTop5.length === 5) {
      const index = prev.lastChampionshipTop5.findIndex((id, i) => top5[i] !== id);
      const passed = index >= 0 ? prev.lastChampionshipTop5[index] : undefined;
      const passer = index >= 0 ? top5[index] : undefined;
      const passedCode = passed === undefined ? undefined : codeOf(passed);
      if (passer !== undefined && passedCode !== undefined) {
        run.events.push({
          type: "championship",
          label: "Championship swing",
          prompt:
            `In the projected drivers' championship, ${codeOf(passer)} would now sit ahead of ${passedCode} if this race ended right now. ` +
            "ONE short sentence: what swung it? Race-engineer tone, plain English.",
        });
      }
    }
  }
  next.lastChampionshipLeader = leader;
  next.lastChampionshipTop5 = top5;
}

function detectPitStops(run: Run, prev: ProactiveState, counts: Map<number, number>): void {
  const { live } = run;
  for (const car of live.liveDrivers) {
    const before = prev.lastPitCounts.get(car.number) ?? 0;
    counts.set(car.number, car.pitStops);
    if (run.armed("pitStop") && run.racing && car.pitStops > before) {
      const team = live.drivers[car.number]?.team;
      run.events.push({
        type: "pitStop",
        label: "Pit stop",
        prompt:
          `${carCode(live, car.number)}${team ? ` (${team})` : ""} just pitted on lap ${live.session.currentLap} ` +
          `from P${car.position}, tire age ${car.tire.age}L on ${car.tire.compound}. ` +
          "In ONE short sentence, what's the strategic story — undercut, overcut, reactive, free? Race-engineer tone.",
      });
    }
  }
}

function detectFastestLap(run: Run, prev: ProactiveState, next: ProactiveState): void {
  const { live } = run;
  let holder: { number: number; time: number; text: string } | null = null;
  for (const car of live.liveDrivers) {
    const time = parseLapTime(car.bestLap);
    if (time !== null && (holder === null || time < holder.time)) {
      holder = { number: car.number, time, text: car.bestLap };
    }
  }
  if (holder === null) return;
  const before = prev.lastFastestLapHolder;
  if (run.armed("fastestLap") && run.racing && before !== null && before !== holder.number) {
    run.events.push({
      type: "fastestLap",
      label: "Fastest lap",
      prompt:
        `${carCode(live, holder.number)} just took the race fastest lap (${holder.text || "—"}) from ${carCode(live, before)}. ` +
        "In ONE short sentence, why does that matter right now? Race-engineer tone, plain English.",
    });
  }
  next.lastFastestLapHolder = holder.number;
}

function detectTireLife(run: Run, reported: Set<string>): void {
  if (!run.armed("tireLife") || !run.racing) return;
  const { live } = run;
  const { currentLap, totalLaps } = live.session;
  for (const car of live.liveDrivers) {
    if (car.retired || car.inPit) continue;
    const { compound, age } = car.tire;
    for (const threshold of TIRE_CLIFF_LAPS[compound] ?? []) {
      if (threshold > age) continue;
      const key = `${car.number}:${car.pitStops}:${compound}:${threshold}`;
      if (reported.has(key)) continue;
      reported.add(key);
      run.events.push({
        type: "tireLife",
        label: "Tire life",
        prompt:
          `${carCode(live, car.number)} is on lap ${age} of ${compound} tires ` +
          `(P${car.position}, lap ${currentLap}/${totalLaps ? totalLaps : "?"}). ` +
          `The cliff usually starts around lap ${threshold} for that compound. ` +
          "In ONE short sentence, what does this mean for their next stint? Race-engineer tone, plain English, label any prediction as opinion.",
      });
      break;
    }
  }
}

function detectLeadChange(run: Run, prev: ProactiveState, next: ProactiveState): void {
  const { live } = run;
  // A position of 0 means MultiViewer gave none; such a car leads nothing.
  const leader = live.liveDrivers
    .filter((car) => !car.retired && car.position >= 1)
    .reduce<(typeof live.liveDrivers)[number] | null>(
      (best, car) => (best === null || car.position < best.position ? car : best),
      null,
    );
  if (leader === null) return;
  const before = prev.lastLeader;
  if (run.armed("leadChange") && run.racing && before !== null && before !== leader.number) {
    run.events.push({
      type: "leadChange",
      label: "Lead change",
      prompt:
        `${carCode(live, leader.number)} just took the race lead from ${carCode(live, before)} on lap ${live.session.currentLap}. ` +
        "In ONE short sentence, what's the strategic story — was this an on-track pass, a pit-cycle leader, or a strategy divergence? Race-engineer tone, plain English.",
    });
  }
  next.lastLeader = leader.number;
}

function detectWeather(run: Run, prev: ProactiveState, next: ProactiveState): void {
  const { weather } = run.live.session;
  const before = prev.lastWeatherCondition;
  if (run.armed("weatherShift") && before !== null && before !== weather.condition) {
    run.events.push({
      type: "weatherShift",
      label: "Weather shift",
      prompt:
        `Track conditions just shifted from ${before} to ${weather.condition} ` +
        `(air ${weather.airTempC}°C, track ${weather.trackTempC}°C, wind ${weather.windKph} kph). ` +
        "In ONE short sentence, what should the viewer watch for next? Race-engineer tone.",
    });
  }
  next.lastWeatherCondition = weather.condition;
}

/**
 * The events this live state brings against the remembered one, in detector order,
 * and the memory for the next run. The first run of a session only records.
 */
export function detectProactiveEvents(
  prev: ProactiveState,
  live: LiveTimingState,
  projection: ProactiveProjection | null,
  enabled: ReadonlySet<ProactiveEventType>,
): { events: ProactiveEvent[]; next: ProactiveState } {
  const { session } = live;
  const run: Run = {
    live,
    armed: (type) => prev.initialized && enabled.has(type),
    racing:
      PROACTIVE_SESSION_TYPES.has(session.type) &&
      session.currentLap >= 1 &&
      session.flagState !== "red",
    events: [],
  };
  const seen = new Set(prev.seenRaceControlKeys);
  const counts = new Map(prev.lastPitCounts);
  const reported = new Set(prev.reportedTireCrossings);
  const next: ProactiveState = {
    ...prev,
    initialized: true,
    seenRaceControlKeys: seen,
    lastPitCounts: counts,
    reportedTireCrossings: reported,
  };
  detectRaceControl(run, seen);
  detectChampionship(run, projection, prev, next);
  detectPitStops(run, prev, counts);
  detectFastestLap(run, prev, next);
  detectTireLife(run, reported);
  detectLeadChange(run, prev, next);
  detectWeather(run, prev, next);
  return { events: run.events, next };
}

const PRIORITY: readonly ProactiveEventType[] = [
  "leadChange",
  "championship",
  "weatherShift",
  "tireLife",
  "fastestLap",
  "pitStop",
  "raceControl",
];

/** The one event of a run worth posting; the rest are dropped. */
export function pickProactiveEvent(events: readonly ProactiveEvent[]): ProactiveEvent | undefined {
  for (const type of PRIORITY) {
    const event = events.find((e) => e.type === type);
    if (event !== undefined) return event;
  }
  return undefined;
}

export const PROACTIVE_SYSTEM_PROMPT =
  "You are VantorChat, Vantor's race engineer, posting a proactive auto-insight (not answering a user). Reply with EXACTLY ONE short sentence — plain English, race-engineer tone, no filler, no greeting, no sign-off. Stay on the topic of the prompt.";
