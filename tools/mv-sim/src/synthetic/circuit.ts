import type { Json } from '../merge.js';
import { sectorTime } from './format.js';
/** The circuit the synthetic sessions run on, and what a car's sensors read around it. */

export interface Circuit {
  meetingName: string;
  officialName: string;
  location: string;
  countryCode: string;
  countryName: string;
  shortName: string;
  gmtOffset: string;
  lengthM: number;
  /** Clean race lap for the quickest car on medium tyres and low fuel, seconds. */
  raceLap: number;
  /** Qualifying lap for the quickest car, seconds. */
  qualifyingLap: number;
  /** Share of the lap taken by each sector. */
  sectorShares: readonly [number, number, number];
  /** Timing segments (mini-sectors) per sector. */
  segments: readonly [number, number, number];
  /** Lap fractions where DRS may be opened. */
  drsZones: readonly (readonly [number, number])[];
  /** Lap fraction of the pit entry and exit lines. */
  pitEntry: number;
  pitExit: number;
  /** Corners as (lap fraction, minimum speed km/h). */
  corners: readonly (readonly [number, number])[];
  topSpeed: number;
  /** Speed trap readings typical of the circuit (I1, I2, FL, ST). */
  traps: { I1: number; I2: number; FL: number; ST: number };
}

export const SILVERSTONE: Circuit = {
  meetingName: 'British Grand Prix',
  officialName: 'FORMULA 1 QATAR AIRWAYS BRITISH GRAND PRIX 2026',
  location: 'Silverstone',
  countryCode: 'GBR',
  countryName: 'United Kingdom',
  shortName: 'Silverstone',
  gmtOffset: '01:00:00',
  lengthM: 5891,
  raceLap: 90.2,
  qualifyingLap: 85.9,
  sectorShares: [0.318, 0.392, 0.29],
  segments: [8, 9, 7],
  drsZones: [
    [0.0, 0.06],
    [0.24, 0.33],
  ],
  pitEntry: 0.962,
  pitExit: 0.045,
  corners: [
    [0.055, 255],
    [0.085, 265],
    [0.135, 115],
    [0.165, 78],
    [0.205, 150],
    [0.345, 120],
    [0.395, 96],
    [0.46, 235],
    [0.585, 285],
    [0.635, 215],
    [0.665, 175],
    [0.7, 230],
    [0.815, 190],
    [0.875, 102],
    [0.905, 140],
  ],
  topSpeed: 318,
  traps: { I1: 287, I2: 300, FL: 276, ST: 314 },
};

const PROFILE_POINTS = 2000;

export interface Profile {
  speed: Float64Array;
  /** Negative while braking, positive while accelerating, km/h per point. */
  slope: Float64Array;
}

/**
 * Speed around the lap: flat out between corners, limited by how hard a car
 * accelerates out of each corner and brakes into the next.
 */
export function speedProfile(circuit: Circuit): Profile {
  const speed = new Float64Array(PROFILE_POINTS).fill(circuit.topSpeed);
  for (const [fraction, minimum] of circuit.corners) {
    const index = Math.round(fraction * PROFILE_POINTS) % PROFILE_POINTS;
    speed[index] = Math.min(speed[index]!, minimum);
  }
  const step = circuit.lengthM / PROFILE_POINTS;
  const accel = (v: number): number => 2 + 11 * Math.max(0, 1 - v / 340);
  const brake = 38;
  // Two laps of each pass so that the start/finish wrap is smooth.
  for (let lap = 0; lap < 2; lap++) {
    for (let i = 1; i <= PROFILE_POINTS; i++) {
      const prev = speed[(i - 1) % PROFILE_POINTS]! / 3.6;
      const limit = Math.sqrt(prev * prev + 2 * accel(prev * 3.6) * step) * 3.6;
      const here = i % PROFILE_POINTS;
      speed[here] = Math.min(speed[here]!, limit);
    }
    for (let i = PROFILE_POINTS - 1; i >= -1; i--) {
      const next = speed[(i + 1 + PROFILE_POINTS) % PROFILE_POINTS]! / 3.6;
      const limit = Math.sqrt(next * next + 2 * brake * step) * 3.6;
      const here = (i + PROFILE_POINTS) % PROFILE_POINTS;
      speed[here] = Math.min(speed[here]!, limit);
    }
  }
  const slope = new Float64Array(PROFILE_POINTS);
  for (let i = 0; i < PROFILE_POINTS; i++) {
    slope[i] = speed[(i + 1) % PROFILE_POINTS]! - speed[i]!;
  }
  return { speed, slope };
}

/** Deterministic noise in [-1, 1] from a few integers, for sensor jitter. */
export function jitter(a: number, b: number, c = 0): number {
  let h = Math.imul(a ^ 0x27d4eb2d, 0x165667b1) ^ Math.imul(b + 0x9e3779b9, 0x85ebca6b);
  h = Math.imul(h ^ (h >>> 15), 0xc2b2ae35) ^ Math.imul(c, 0x27d4eb2d);
  h ^= h >>> 13;
  return ((h >>> 0) / 4294967295) * 2 - 1;
}

export interface Channels {
  rpm: number;
  speed: number;
  gear: number;
  throttle: number;
  brake: number;
  drs: number;
}

const GEAR_TOPS = [0, 95, 128, 160, 194, 228, 262, 292, 999];

/** What the car's sensors read at a point of the lap at a share of full pace. */
export function channelsAt(
  profile: Profile,
  fraction: number,
  pace: number,
  drsOpen: boolean,
  noiseA: number,
  noiseB: number,
): Channels {
  const index = Math.floor((((fraction % 1) + 1) % 1) * PROFILE_POINTS) % PROFILE_POINTS;
  const base = profile.speed[index]!;
  const slope = profile.slope[index]!;
  const speed = Math.max(0, Math.round(base * Math.min(1.02, pace) + jitter(noiseA, noiseB) * 2));
  let gear = 1;
  while (gear < 8 && speed > GEAR_TOPS[gear]!) gear++;
  const low = GEAR_TOPS[gear - 1]!;
  const high = Math.min(GEAR_TOPS[gear]!, 340);
  const inBand = Math.min(1, Math.max(0, (speed - low) / Math.max(1, high - low)));
  const rpm = Math.round(9800 + 2000 * inBand + jitter(noiseB, noiseA, 7) * 120);
  const braking = slope < -0.35 && pace > 0.8;
  const throttle = braking ? 0 : slope > 0.05 || base > 280 ? 100 : Math.round(35 + 50 * inBand);
  return {
    rpm,
    speed,
    gear,
    throttle,
    brake: braking ? 100 : 0,
    drs: drsOpen ? 12 : 0,
  };
}

/** A timing line before the car has set any time: every sector, segment and speed trap blank. */
export function blankTimingLine(circuit: Circuit): Record<string, Json> {
  const emptyTiming = { Value: '', Status: 0, OverallFastest: false, PersonalFastest: false };
  return {
    Retired: false,
    PitOut: false,
    Stopped: false,
    Status: 0,
    NumberOfLaps: 0,
    NumberOfPitStops: 0,
    Sectors: circuit.segments.map((count) => ({
      Stopped: false,
      ...emptyTiming,
      Segments: Array.from({ length: count }, () => ({ Status: 0 })),
    })),
    Speeds: { I1: emptyTiming, I2: emptyTiming, FL: emptyTiming, ST: emptyTiming },
    BestLapTime: { Value: '' },
    LastLapTime: emptyTiming,
  };
}

/**
 * Closes a sector in a timing-line patch: its time, coloured against the car's and
 * the session's best (both updated when beaten), and, when the first sector of a
 * lap closes, the other two cleared. Only a lap that `counts` can set a best.
 */
export function closeSector(
  sectors: Record<string, Json>,
  sector: number,
  time: number,
  carBests: number[],
  sessionBests: number[],
  counts: boolean,
): void {
  const personal = counts && time < carBests[sector]!;
  const overall = counts && time < sessionBests[sector]!;
  if (personal) carBests[sector] = time;
  if (overall) sessionBests[sector] = time;
  Object.assign(sectors[String(sector)] as Record<string, Json>, {
    Value: sectorTime(time),
    Status: overall ? 2 : personal ? 1 : 64,
    OverallFastest: overall,
    PersonalFastest: personal,
  });
  if (sector === 0) {
    sectors['1'] = { Value: '' };
    sectors['2'] = { Value: '' };
  }
}

/** Segment ends as lap fractions, and which segment closes each sector. */
export interface LapLayout {
  segEnds: number[];
  sectorOfSegment: number[];
  lastOfSector: Set<number>;
  perLap: number;
}

export function lapLayout(circuit: Circuit): LapLayout {
  const segEnds: number[] = [];
  const sectorOfSegment: number[] = [];
  const lastOfSector = new Set<number>();
  let share = 0;
  circuit.segments.forEach((count, sector) => {
    const sectorShare = circuit.sectorShares[sector]!;
    for (let k = 0; k < count; k++) {
      segEnds.push(share + ((k + 1) / count) * sectorShare);
      sectorOfSegment.push(sector);
    }
    share += sectorShare;
    lastOfSector.add(segEnds.length - 1);
  });
  segEnds[segEnds.length - 1] = 1;
  return { segEnds, sectorOfSegment, lastOfSector, perLap: segEnds.length };
}

/** Index of segment `j` (counted over the lap) within its own sector. */
export function segmentInSector(circuit: Circuit, layout: LapLayout, j: number): number {
  let k = j;
  for (let s = 0; s < layout.sectorOfSegment[j]!; s++) k -= circuit.segments[s]!;
  return k;
}
