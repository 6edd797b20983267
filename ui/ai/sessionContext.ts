/**
 * The text snapshot of the session that travels with every VantorChat request. It is
 * rebuilt from the current state each time and bounded by its limits. A viewer behind
 * live must never be told what they have not watched yet, so when they are behind the
 * snapshot hides positions and telemetry and cuts race control and radio at their lap.
 */
import type { LiveTimingState } from "../lib/mv/snapshot";
import type { SessionType } from "../lib/sessionType";

export type SpoilerMode = "live" | "delayed";

/**
 * A radio transcript as the radio store keeps it (oldest first in its list); the
 * context reads when it was captured, what was said and whose car it came from.
 */
export interface RadioTranscript {
  capturedStartedAtMs: number;
  capturedEndedAtMs?: number;
  text: string;
  confidence?: number;
  /** The car the transcript was attributed to, when any. */
  driverNumber?: number | null;
}

/** Assumed lap time when mapping laps of delay onto captured radio. */
const MS_PER_LAP_OF_LAG = 90_000;

const SESSION_LABELS: Readonly<Record<SessionType, string>> = {
  practice_1: "FP1",
  practice_2: "FP2",
  practice_3: "FP3",
  qualifying: "Qualifying",
  sprint_qualifying: "Sprint Qualifying",
  sprint: "Sprint",
  race: "Race",
};

const FLAG_WORDS: Readonly<Record<string, string>> = {
  green: "GREEN",
  yellow: "YELLOW",
  red: "RED",
  safety_car: "SAFETY CAR",
  virtual_safety_car: "VIRTUAL SAFETY CAR",
  chequered: "CHEQUERED",
};

/** A car's code, or "#" and its number when the roster does not know it. */
export function carCode(state: LiveTimingState, number: number): string {
  const code = state.drivers[number]?.code;
  return code ? code : `#${number}`;
}

/** True when the viewer watches behind the session's current lap. */
export function isBehind(
  state: LiveTimingState,
  spoilerMode: SpoilerMode,
  viewerLap: number | null | undefined,
): viewerLap is number {
  return spoilerMode === "delayed" && viewerLap != null && viewerLap < state.session.currentLap;
}

const two = (n: number) => String(n).padStart(2, "0");

function positionLines(state: LiveTimingState, driverLimit: number): string[] {
  return state.liveDrivers.slice(0, driverLimit).map((car) => {
    const team = state.drivers[car.number]?.team ?? "";
    const mark = car.retired ? " RET" : car.inPit ? " PIT" : "";
    const gap = car.position === 1 ? car.gapToLeader : car.intervalToAhead;
    const tire = `${car.tire.compound.charAt(0).toUpperCase()}${car.tire.age}L`;
    return (
      `  P${String(car.position).padStart(2, " ")} ${carCode(state, car.number)} ${team}${mark}` +
      ` — gap ${gap}, tire ${tire}, stops ${car.pitStops}, last ${car.lastLap}`
    );
  });
}

function raceControlLines(
  state: LiveTimingState,
  behindLap: number | null,
  limit: number,
): string[] {
  const seen =
    behindLap === null
      ? state.raceControl
      : state.raceControl.filter((m) => (m.lap ?? 0) <= behindLap);
  const recent = limit > 0 ? seen.slice(-limit) : [];
  if (recent.length === 0) return ["Recent race control: (none)"];
  return [
    `Recent race control (last ${recent.length}):`,
    ...recent.map(
      (m) => `  · [${m.lap === undefined ? "—" : `L${m.lap}`}] [${m.category}] ${m.text}`,
    ),
  ];
}

function radioLines(
  state: LiveTimingState,
  behindLap: number | null,
  transcripts: readonly RadioTranscript[],
  now: number,
): string[] {
  if (transcripts.length === 0) return [];
  const cutoff =
    behindLap === null
      ? Infinity
      : now - (state.session.currentLap - behindLap) * MS_PER_LAP_OF_LAG;
  const heard = transcripts.filter((t) => t.capturedStartedAtMs <= cutoff);
  if (heard.length === 0) return [];
  return [
    "",
    `Recent radio (last ${heard.length}):`,
    ...heard.map((t) => {
      const at = new Date(t.capturedStartedAtMs);
      const speaker = t.driverNumber != null ? carCode(state, t.driverNumber) : "audio";
      return `  · [${two(at.getHours())}:${two(at.getMinutes())}] ${speaker}: "${t.text}"`;
    }),
  ];
}

function telemetryLines(state: LiveTimingState): string[] {
  const leaders = state.liveDrivers
    .filter((car) => state.telemetry[car.number] !== undefined)
    .slice(0, 3);
  if (leaders.length === 0) return [];
  return [
    "",
    "Telemetry (leaders):",
    ...leaders.map((car) => {
      const t = state.telemetry[car.number]!;
      return (
        `  ${carCode(state, car.number)}: ${t.speedKph} kph, gear ${t.gear}, ` +
        `throttle ${Math.round(t.throttlePct)}%, brake ${Math.round(t.brakePct)}%, ` +
        (t.drs ? "OVERTAKE on" : "no OT")
      );
    }),
  ];
}

/**
 * The session context text. `radioTranscripts` are the newest transcripts the
 * caller chose to send, oldest first; `now` places the radio cut for a viewer behind.
 */
export function buildSessionContext(
  state: LiveTimingState,
  spoilerMode: SpoilerMode,
  viewerLap: number | null | undefined,
  raceControlLimit = 5,
  driverLimit = 12,
  radioTranscripts: readonly RadioTranscript[] = [],
  now: number = Date.now(),
): string {
  const { session } = state;
  const behind = isBehind(state, spoilerMode, viewerLap);
  const behindLap = behind ? viewerLap : null;
  const { weather } = session;
  const lines = [`Session: ${session.raceName} — ${SESSION_LABELS[session.type] ?? session.type}`];
  if (behind) {
    lines.push(
      `Viewer playback lap: ${viewerLap} / ${session.totalLaps ? session.totalLaps : "?"} (delayed mode)`,
      `Snapshot lap: REDACTED — viewer is behind. Do not reference any event past lap ${viewerLap}.`,
    );
  } else {
    lines.push(`Lap: ${session.currentLap}${session.totalLaps ? ` / ${session.totalLaps}` : ""}`);
  }
  lines.push(
    `Flag: ${FLAG_WORDS[session.flagState] ?? session.flagState} · Status: ${session.status}`,
    `Weather: ${weather.condition}, air ${weather.airTempC}°C, track ${weather.trackTempC}°C, wind ${weather.windKph} kph`,
    "",
  );
  if (behind) {
    lines.push(
      "Positions (REDACTED in delayed mode):",
      "  (positions hidden — viewer has not caught up to this lap)",
    );
  } else {
    lines.push("Positions:", ...positionLines(state, driverLimit));
  }
  lines.push(
    "",
    ...raceControlLines(state, behindLap, raceControlLimit),
    ...radioLines(state, behindLap, radioTranscripts, now),
    ...(behind ? [] : telemetryLines(state)),
  );
  return lines.join("\n");
}
