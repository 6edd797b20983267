import type { Json } from '../merge.js';
import { Rng } from '../rng.js';
import type { Session } from '../session.js';
import {
  blankTimingLine,
  channelsAt,
  closeSector,
  jitter,
  speedProfile,
  type Circuit,
} from './circuit.js';
import { carDataTopic, FeedWriter, localClock } from './feed.js';
import { gap, lapsBehind, lapTime, reading } from './format.js';
import { DRIVERS, driverList, type Driver } from './grid.js';
import { sessionInfo, type SessionSpec } from './meeting.js';

/** Simulation step, seconds of race time. */
const DT = 0.2;
/** Time on the grid before the lights go out. */
export const PRE_START_MS = 90_000;

type Compound = 'SOFT' | 'MEDIUM' | 'HARD';

const TYRES: Record<Compound, { offset: number; wear: number; life: number }> = {
  SOFT: { offset: -0.55, wear: 0.085, life: 17 },
  MEDIUM: { offset: 0, wear: 0.052, life: 27 },
  HARD: { offset: 0.38, wear: 0.034, life: 40 },
};

interface Stop {
  lap: number;
  compound: Compound;
}

interface PitVisit {
  phase: 'in' | 'box' | 'out';
  /** Race distance of the box, where the car stands while its tyres are changed. */
  box: number;
  /** Race distance of the pit exit line. */
  exit: number;
  boxUntil: number;
  serving: boolean;
}

interface Car {
  /** Index in the simulation's car list (also the car data log's row). */
  idx: number;
  driver: Driver;
  key: string;
  grid: number;
  /** Race distance in laps from the start line. */
  dist: number;
  /** Timing points crossed so far. */
  crossed: number;
  lastCross: number;
  sectorStart: number;
  lapStart: number;
  lapsDone: number;
  lapNoise: number;
  compound: Compound;
  stintLaps: number;
  stint: number;
  pitsDone: number;
  stops: Stop[];
  pit: PitVisit | null;
  pitOut: boolean;
  retired: boolean;
  finished: boolean;
  permit: { target: Car; until: number } | null;
  best: number;
  bestSectors: number[];
  bestSegments: number[];
  lastInterval: number | null;
  crossTimes: Float64Array;
  penaltyToServe: boolean;
  blueAt: number;
  /** Extra time lost on the current lap (a mistake, a trip across the grass). */
  lapLoss: number;
  /** Free lap time of the current lap, recomputed at each line crossing. */
  lapTime: number;
}

type Track = 'green' | 'sc' | 'sc-in' | 'vsc' | 'vsc-ending';

interface Plan {
  drsLap: number;
  yellowLap: number;
  rain: { from: number; to: number } | null;
  safetyCarLap: number | null;
  vscLap: number;
}

function plan(spec: SessionSpec): Plan {
  const laps = spec.laps ?? 52;
  const race = spec.kind === 'race';
  return {
    drsLap: 3,
    yellowLap: Math.max(4, Math.round(laps * (race ? 0.3 : 0.25))),
    rain: race ? { from: laps * 0.4, to: laps * 0.4 + 3.5 } : null,
    // A first-laps incident, as so often: the field then spreads out again
    // until the slowest cars are lapped near the end.
    safetyCarLap: race ? Math.max(4, Math.round(laps * 0.12)) : null,
    vscLap: Math.round(laps * (race ? 0.66 : 0.55)),
  };
}

function strategy(
  rng: Rng,
  grid: number,
  laps: number,
  kind: string,
): { start: Compound; used: boolean; stops: Stop[] } {
  if (kind !== 'race') {
    return { start: rng.chance(0.8) ? 'MEDIUM' : 'SOFT', used: grid <= 10, stops: [] };
  }
  const start: Compound =
    grid <= 10
      ? rng.chance(0.75)
        ? 'MEDIUM'
        : 'SOFT'
      : rng.pick(['HARD', 'MEDIUM', 'MEDIUM', 'SOFT'] as const);
  const twoStop = start === 'SOFT' ? rng.chance(0.6) : rng.chance(0.15);
  const at = (share: number): number =>
    Math.max(5, Math.min(laps - 4, Math.round(laps * share + rng.normal(0, 2))));
  const stops: Stop[] = twoStop
    ? [
        { lap: at(0.3), compound: 'HARD' },
        { lap: at(0.66), compound: 'MEDIUM' },
      ]
    : [
        {
          lap: at(start === 'SOFT' ? 0.34 : start === 'MEDIUM' ? 0.48 : 0.6),
          compound: start === 'HARD' ? 'MEDIUM' : 'HARD',
        },
      ];
  if (stops.length === 2 && stops[1]!.lap - stops[0]!.lap < 8) stops[1]!.lap = stops[0]!.lap + 8;
  return { start, used: grid <= 10, stops };
}

/**
 * A race or sprint: every car driven step by step around the lap, held up
 * by the car ahead until it finds a way past, with pit stops, a safety car,
 * a virtual safety car after a retirement, a yellow flag and a rain shower.
 * The timing feed is written as the cars cross the timing loops, which is
 * how the real feed learns of them too.
 */
export function simulateRace(spec: SessionSpec, circuit: Circuit, seed: number): Session {
  const rng = new Rng(seed);
  const laps = spec.laps ?? 52;
  const events = plan(spec);
  const epochMs = spec.recordingStartUtc;
  const feed = new FeedWriter(epochMs);
  const at = (raceSeconds: number): number => PRE_START_MS + raceSeconds * 1000;

  // Segment ends as lap fractions, and which segment closes each sector.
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
  const perLap = segEnds.length;
  const pointDist = (p: number): number => Math.floor(p / perLap) + segEnds[p % perLap]!;
  const segmentInSector = (j: number): number => {
    let k = j;
    for (let s = 0; s < sectorOfSegment[j]!; s++) k -= circuit.segments[s]!;
    return k;
  };

  // Starting grid: quicker cars mostly ahead, with qualifying's usual shuffle.
  const carRng = rng.fork(1);
  const gridOrder = [...DRIVERS]
    .map((d) => ({ d, q: d.team.deficit + d.skill + carRng.normal(0, 0.22) }))
    .sort((a, b) => a.q - b.q)
    .map(({ d }) => d);
  const totalPoints = (laps + 2) * perLap;
  const cars: Car[] = gridOrder.map((driver, index) => {
    const plan = strategy(carRng, index + 1, laps, spec.kind);
    return {
      idx: index,
      driver,
      key: String(driver.number),
      grid: index + 1,
      dist: -0.0015 - index * 0.0014,
      crossed: 0,
      lastCross: 0,
      sectorStart: 0,
      lapStart: 0,
      lapsDone: 0,
      lapNoise: 0,
      compound: plan.start,
      stintLaps: plan.used ? 3 : 0,
      stint: 0,
      pitsDone: 0,
      stops: plan.stops,
      pit: null,
      pitOut: false,
      retired: false,
      finished: false,
      permit: null,
      best: Infinity,
      bestSectors: [Infinity, Infinity, Infinity],
      bestSegments: new Array<number>(perLap).fill(Infinity),
      lastInterval: null,
      crossTimes: new Float64Array(totalPoints).fill(NaN),
      penaltyToServe: false,
      blueAt: -Infinity,
      lapLoss: 0,
      lapTime: circuit.raceLap,
    };
  });
  const carPace = new Map(cars.map((car) => [car, carRng.normal(0, 0.05)]));

  // --- The state before the start --------------------------------------
  feed.push(0, 'SessionInfo', sessionInfo(spec, circuit) as Json);
  feed.push(0, 'DriverList', driverList(gridOrder) as Json);
  feed.sessionStatus(0, 'Inactive');
  feed.trackStatus(0, '1');
  feed.push(0, 'LapCount', { CurrentLap: 1, TotalLaps: laps });
  const timingLines: Record<string, Json> = {};
  const appLines: Record<string, Json> = {};
  const seriesLines: Record<string, Json> = {};
  for (const car of cars) {
    timingLines[car.key] = {
      GapToLeader: '',
      IntervalToPositionAhead: { Value: '', Catching: false },
      Line: car.grid,
      Position: String(car.grid),
      ShowPosition: true,
      RacingNumber: car.key,
      ...blankTimingLine(circuit),
      InPit: false,
    };
    appLines[car.key] = {
      RacingNumber: car.key,
      Line: car.grid,
      GridPos: String(car.grid),
      Stints: [
        {
          LapFlags: 0,
          Compound: car.compound,
          New: car.stintLaps > 0 ? 'false' : 'true',
          TyresNotChanged: '0',
          TotalLaps: car.stintLaps,
          StartLaps: car.stintLaps,
        },
      ],
    };
    seriesLines[car.key] = { RacingNumber: car.key, LapPosition: [String(car.grid)] };
  }
  feed.push(500, 'TimingData', { Lines: timingLines, Withheld: false });
  feed.push(500, 'TimingAppData', { Lines: appLines });
  feed.push(500, 'LapSeries', seriesLines);
  feed.control(1000, 1, {
    Category: 'Flag',
    Flag: 'GREEN',
    Scope: 'Track',
    Message: 'GREEN LIGHT - PIT EXIT OPEN',
  });
  if (events.rain) {
    feed.control(15_000, 1, { Category: 'Other', Message: 'RISK OF RAIN FOR F1 RACE IS 40%' });
  }
  feed.control(60_000, 1, { Category: 'Other', Message: 'PIT EXIT CLOSED' });
  feed.control(62_000, 1, { Category: 'Drs', Status: 'DISABLED', Message: 'DRS DISABLED' });

  feed.sessionStatus(PRE_START_MS, 'Started');

  // --- Race state --------------------------------------------------------
  const order: Car[] = [...cars];
  const firstCross = new Float64Array(totalPoints).fill(NaN);
  const overallSegments = new Array<number>(perLap).fill(Infinity);
  const overallSectors = [Infinity, Infinity, Infinity];
  let overallBest = Infinity;
  let fastestHolder: Car | null = null;
  let currentLap = 1;
  let track: Track = 'green';
  let drsEnabled = false;
  let drsPendingLap: number | null = events.drsLap;
  let rainIntensity = 0;
  let leaderFinishedAt: number | null = null;
  let scInLap: number | null = null;
  let vscEndAt: number | null = null;
  let vscClearAt: number | null = null;
  let yellowClearAt: number | null = null;
  let yellowSector = 0;
  let vscCar: Car | null = null;
  let incident: { offender: Car; victim: Car; lap: number } | null = null;
  let penaltyStep = 0;
  let yellowDone = false;
  let scDone = events.safetyCarLap === null;
  let vscDone = false;
  let retireAt: number | null = null;

  // Read through a function: the track state also changes inside the lap callbacks.
  const underSafetyCar = (): boolean => track === 'sc' || track === 'sc-in';
  const positionOf = (car: Car): number => order.indexOf(car) + 1;
  const control = (t: number, message: Record<string, Json>): void =>
    feed.control(at(t), currentLap, message);
  const carName = (car: Car): string => `CAR ${car.key} (${car.driver.tla})`;
  const pairName = (a: Car, b: Car): string =>
    `CARS ${a.key} (${a.driver.tla}) AND ${b.key} (${b.driver.tla})`;

  const freeLapTime = (car: Car): number => {
    const tyre = TYRES[car.compound];
    const age = car.stintLaps;
    const cliff = Math.max(0, age - tyre.life * (laps < 30 ? 2 : 1)) * 0.22;
    return (
      circuit.raceLap +
      car.driver.team.deficit +
      car.driver.skill +
      (carPace.get(car) ?? 0) +
      0.033 * Math.max(0, laps - car.lapsDone) * (spec.kind === 'race' ? 1 : 0.35) +
      tyre.offset +
      tyre.wear * age +
      cliff +
      car.lapNoise +
      (car.lapsDone === 0 ? 2.2 : 0)
    );
  };

  const emitPositions = (t: number, moved: Car[]): void => {
    if (moved.length === 0) return;
    const timing: Record<number, Json> = {};
    const app: Record<number, Json> = {};
    for (const car of moved) {
      const position = positionOf(car);
      timing[car.driver.number] = { Position: String(position), Line: position };
      app[car.driver.number] = { Line: position };
    }
    feed.line(at(t), 'TimingData', timing);
    feed.line(at(t), 'TimingAppData', app);
  };

  /** Moves a car up the order past every car that has crossed fewer loops. */
  const reorder = (car: Car, t: number): void => {
    let index = order.indexOf(car);
    const from = index;
    while (index > 0) {
      const ahead = order[index - 1]!;
      if (ahead.retired || ahead.crossed < car.crossed) {
        order[index] = ahead;
        order[index - 1] = car;
        index--;
      } else break;
    }
    if (index !== from) emitPositions(t, order.slice(index, from + 1));
  };

  const retire = (car: Car, t: number): void => {
    car.retired = true;
    const from = order.indexOf(car);
    order.splice(from, 1);
    order.push(car);
    feed.line(at(t), 'TimingData', { [car.driver.number]: { Retired: true, Stopped: true } });
    emitPositions(t, order.slice(from));
  };

  const segmentStatus = (car: Car, j: number, time: number): number => {
    if (car.pit || car.pitOut) return 2064;
    let status = 2048;
    if (time < car.bestSegments[j]!) {
      car.bestSegments[j] = time;
      status = 2049;
    }
    if (time < overallSegments[j]!) {
      overallSegments[j] = time;
      status = 2051;
    }
    return status;
  };

  const trapSpeed = (car: Car, trap: 'I1' | 'I2' | 'FL' | 'ST', pace: number): string =>
    String(
      Math.round(
        circuit.traps[trap] * Math.min(1.01, pace) -
          car.driver.team.deficit * 2 +
          jitter(car.driver.number, car.crossed) * 3,
      ),
    );

  const cross = (car: Car, t: number): void => {
    const p = car.crossed;
    car.crossTimes[p] = t;
    car.crossed = p + 1;
    const first = Number.isNaN(firstCross[p]!);
    if (first) firstCross[p] = t;
    reorder(car, t);
    const j = p % perLap;
    const sector = sectorOfSegment[j]!;
    const position = positionOf(car);
    const lapIndex = Math.floor(p / perLap);
    const segTime = t - car.lastCross;
    car.lastCross = t;
    const line: Record<string, Json> = {};
    const leader = order[0]!;
    if (position === 1) {
      const lapText = `LAP ${Math.min(laps, lapIndex + 1 + (j === perLap - 1 ? 1 : 0))}`;
      line.GapToLeader = lapText;
      line.IntervalToPositionAhead = { Value: lapText };
      car.lastInterval = null;
    } else {
      const down = Math.floor((leader.crossed - car.crossed) / perLap);
      line.GapToLeader = down >= 1 ? lapsBehind(down) : gap(t - firstCross[p]!);
      const ahead = order[position - 2]!;
      const aheadDown = Math.floor((ahead.crossed - car.crossed) / perLap);
      const interval = t - ahead.crossTimes[p]!;
      const value = aheadDown >= 1 ? lapsBehind(aheadDown) : gap(interval);
      const catching = car.lastInterval !== null && interval < car.lastInterval - 0.02;
      line.IntervalToPositionAhead = { Value: value, Catching: catching };
      car.lastInterval = interval;
    }
    const sectors: Record<string, Json> = {};
    const inSector = segmentInSector(j);
    sectors[String(sector)] = {
      Segments: { [String(inSector)]: { Status: segmentStatus(car, j, segTime) } },
    };
    const pace = circuit.raceLap / Math.max(1, car.lapTime);
    if (j === 1) line.Speeds = { ST: { Value: trapSpeed(car, 'ST', pace) } };
    if (lastOfSector.has(j)) {
      const time = t - car.sectorStart;
      car.sectorStart = t;
      closeSector(sectors, sector, time, car.bestSectors, overallSectors, !car.pit);
      const trap = (['I1', 'I2', 'FL'] as const)[sector]!;
      line.Speeds = {
        ...(line.Speeds as Record<string, Json> | undefined),
        [trap]: { Value: trapSpeed(car, trap, pace) },
      };
    }
    line.Sectors = sectors;
    if (car.pitOut && !car.pit) {
      car.pitOut = false;
      line.PitOut = false;
    }
    const lines: Record<number, Json> = { [car.driver.number]: line };
    if (j === perLap - 1) completeLap(car, t, line, lines);
    feed.line(at(t), 'TimingData', lines);
  };

  const completeLap = (
    car: Car,
    t: number,
    line: Record<string, Json>,
    lines: Record<number, Json>,
  ): void => {
    const time = t - car.lapStart;
    car.lapStart = t;
    car.lapsDone += 1;
    car.stintLaps += 1;
    const personal = time < car.best;
    const overall = time < overallBest;
    line.NumberOfLaps = car.lapsDone;
    line.LastLapTime = {
      Value: lapTime(time),
      Status: 0,
      OverallFastest: overall,
      PersonalFastest: personal,
    };
    if (personal) {
      car.best = time;
      line.BestLapTime = { Value: lapTime(time), Lap: car.lapsDone };
    }
    if (overall) {
      overallBest = time;
      if (fastestHolder && fastestHolder !== car) {
        lines[fastestHolder.driver.number] = { LastLapTime: { OverallFastest: false } };
      }
      fastestHolder = car;
    }
    feed.line(at(t), 'TimingAppData', {
      [car.driver.number]: { Stints: { [String(car.stint)]: { TotalLaps: car.stintLaps } } },
    });
    feed.push(at(t), 'LapSeries', {
      [car.key]: { LapPosition: { [String(car.lapsDone)]: String(positionOf(car)) } },
    });
    const leaderLap = car.lapsDone + 1;
    if (leaderLap > currentLap && leaderLap <= laps) {
      currentLap = leaderLap;
      feed.push(at(t), 'LapCount', { CurrentLap: currentLap });
      onNewLap(t);
    }
    if (leaderFinishedAt !== null || car.lapsDone >= laps) {
      if (leaderFinishedAt === null) {
        leaderFinishedAt = t;
        control(t, {
          Category: 'Flag',
          Flag: 'CHEQUERED',
          Scope: 'Track',
          Message: 'CHEQUERED FLAG',
        });
        feed.sessionStatus(at(t), 'Finished');
      }
      car.finished = true;
      return;
    }
    car.lapNoise = carRng.normal(0, 0.16) + (carRng.chance(0.015) ? carRng.range(0.6, 2.2) : 0);
    car.lapTime = freeLapTime(car);
  };

  /** Things that happen when the leader starts a new lap. */
  const onNewLap = (t: number): void => {
    if (
      drsPendingLap !== null &&
      currentLap >= drsPendingLap &&
      track === 'green' &&
      rainIntensity < 0.3
    ) {
      drsEnabled = true;
      drsPendingLap = null;
      control(t, { Category: 'Drs', Status: 'ENABLED', Message: 'DRS ENABLED' });
    }
    if (track === 'sc' && scInLap !== null && currentLap >= scInLap) {
      track = 'sc-in';
      control(t, {
        Category: 'SafetyCar',
        Status: 'IN THIS LAP',
        Mode: 'SAFETY CAR',
        Message: 'SAFETY CAR IN THIS LAP',
      });
    } else if (track === 'sc-in') {
      track = 'green';
      feed.trackStatus(at(t), '1');
      drsPendingLap = currentLap + 2;
    }
    if (incident && penaltyStep === 0 && currentLap >= incident.lap + 1) {
      penaltyStep = 1;
      control(t + 4, {
        Category: 'Other',
        Message: `FIA STEWARDS: TURN 15 INCIDENT INVOLVING ${pairName(incident.offender, incident.victim)} UNDER INVESTIGATION - CAUSING A COLLISION`,
      });
    } else if (incident && penaltyStep === 1 && currentLap >= incident.lap + 3) {
      penaltyStep = 2;
      incident.offender.penaltyToServe = true;
      control(t + 6, {
        Category: 'Other',
        Message: `FIA STEWARDS: 5 SECOND TIME PENALTY FOR ${carName(incident.offender)} - CAUSING A COLLISION`,
      });
    }
  };

  // --- Weather ------------------------------------------------------------
  const weather = rng.fork(2);
  let airTemp = 21 + weather.range(-1.5, 2.5);
  let trackTemp = airTemp + 14 + weather.range(-2, 3);
  let humidity = 52 + weather.range(-6, 6);
  let windDir = weather.range(200, 260);
  const weatherAt = (offsetMs: number, raining: boolean): void => {
    airTemp += weather.normal(0, 0.05) - (raining ? 0.15 : 0);
    trackTemp += weather.normal(0, 0.15) - (raining ? 1.1 : -0.1);
    humidity = Math.min(92, Math.max(35, humidity + weather.normal(0, 0.4) + (raining ? 4 : -0.6)));
    windDir += weather.normal(0, 4);
    feed.push(offsetMs, 'WeatherData', {
      AirTemp: reading(airTemp),
      Humidity: reading(humidity),
      Pressure: reading(1009.6 + weather.normal(0, 0.1)),
      Rainfall: raining ? '1' : '0',
      TrackTemp: reading(Math.max(airTemp + 2, trackTemp)),
      WindDirection: String(Math.round(((windDir % 360) + 360) % 360)),
      WindSpeed: reading(Math.max(0.2, 2.4 + weather.normal(0, 0.5))),
    });
  };
  weatherAt(0, false);
  let nextWeather = 60_000;

  // --- Car data recording --------------------------------------------------
  const stepsEstimate = Math.ceil(((laps + 4) * circuit.raceLap * 1.35) / DT);
  const distLog = cars.map(() => new Float32Array(stepsEstimate));
  const flagLog = cars.map(() => new Uint8Array(stepsEstimate));
  let steps = 0;

  const inDrsZone = (dist: number): boolean => {
    const f = ((dist % 1) + 1) % 1;
    for (const zone of circuit.drsZones) if (f >= zone[0] && f < zone[1]) return true;
    return false;
  };

  // --- The race, step by step ---------------------------------------------
  const scratchDist = new Float64Array(cars.length);
  for (const car of cars) car.lapTime = freeLapTime(car);
  let t = 0;
  let lastFinishAt: number | null = null;
  while (steps < stepsEstimate - 1) {
    const offset = at(t);
    while (offset >= nextWeather) {
      weatherAt(nextWeather, rainIntensity > 0.15);
      nextWeather += 60_000;
    }
    // Scheduled events keyed to the leader's lap.
    let leaderDist = -Infinity;
    for (const car of cars) if (!car.retired && car.dist > leaderDist) leaderDist = car.dist;
    if (!yellowDone && leaderDist >= events.yellowLap - 1 + 0.42) {
      yellowDone = true;
      const victim = order[Math.min(order.length - 1, 8 + rng.int(0, 6))]!;
      victim.lapLoss += 2.4;
      yellowSector = 7;
      feed.trackStatus(offset, '2');
      control(t, {
        Category: 'Flag',
        Flag: 'YELLOW',
        Scope: 'Sector',
        Sector: yellowSector,
        Message: `YELLOW IN TRACK SECTOR ${yellowSector}`,
      });
      yellowClearAt = t + 16;
    }
    if (yellowClearAt !== null && t >= yellowClearAt) {
      yellowClearAt = null;
      feed.trackStatus(offset, '1');
      control(t, {
        Category: 'Flag',
        Flag: 'CLEAR',
        Scope: 'Sector',
        Sector: yellowSector,
        Message: `CLEAR IN TRACK SECTOR ${yellowSector}`,
      });
    }
    if (events.rain) {
      const { from, to } = events.rain;
      const x = (leaderDist - from) / (to - from);
      const before = rainIntensity;
      rainIntensity = x > 0 && x < 1 ? Math.sin(Math.PI * x) : 0;
      if (before === 0 && rainIntensity > 0) {
        control(t, {
          Category: 'Other',
          Message: 'TRACK SURFACE SLIPPERY IN TRACK SECTORS 4 AND 5',
        });
      }
      if (rainIntensity > 0.3 && drsEnabled) {
        drsEnabled = false;
        drsPendingLap = Math.ceil(to) + 1;
        control(t, { Category: 'Drs', Status: 'DISABLED', Message: 'DRS DISABLED' });
      }
    }
    if (!scDone && events.safetyCarLap !== null && leaderDist >= events.safetyCarLap - 1 + 0.7) {
      scDone = true;
      // Two cars fighting in the midfield touch; debris brings out the safety car.
      const running = order.filter((c) => !c.retired && !c.pit);
      const pairAt = Math.min(running.length - 2, 9 + rng.int(0, 4));
      const victim = running[pairAt]!;
      const offender = running[pairAt + 1]!;
      incident = { offender, victim, lap: currentLap };
      control(t, {
        Category: 'Other',
        Message: `TURN 15 INCIDENT INVOLVING ${pairName(offender, victim)} NOTED - CAUSING A COLLISION`,
      });
      track = 'sc';
      scInLap = currentLap + 3;
      feed.trackStatus(offset + 3000, '4');
      control(t + 3, {
        Category: 'SafetyCar',
        Status: 'DEPLOYED',
        Mode: 'SAFETY CAR',
        Message: 'SAFETY CAR DEPLOYED',
      });
      if (drsEnabled) {
        drsEnabled = false;
        control(t + 4, { Category: 'Drs', Status: 'DISABLED', Message: 'DRS DISABLED' });
      }
      drsPendingLap = null;
      // A cheap stop under the safety car: whoever was due soon comes in now.
      for (const car of cars) {
        const next = car.stops[0];
        if (car === offender || car.retired || !next) continue;
        if (car === victim || next.lap - currentLap <= 10) {
          next.lap = car.dist % 1 < circuit.pitEntry - 0.05 ? car.lapsDone + 1 : car.lapsDone + 2;
        }
      }
      if (!victim.stops.some((s) => s.lap <= currentLap + 1)) {
        victim.stops.unshift({ lap: victim.lapsDone + 1, compound: 'HARD' });
      }
      // The offender keeps a stop after the penalty so that it can be served.
      if (offender.stops.length === 0 || offender.stops[0]!.lap < currentLap + 5) {
        offender.stops = [{ lap: Math.min(laps - 3, currentLap + 8), compound: 'HARD' }];
      }
    }
    if (
      !vscDone &&
      retireAt === null &&
      leaderDist >= events.vscLap - 1 + 0.3 &&
      track === 'green'
    ) {
      const candidates = order.filter(
        (c) => !c.retired && !c.pit && c !== incident?.offender && c !== incident?.victim,
      );
      vscCar = candidates[Math.min(candidates.length - 1, 12 + rng.int(0, 5))]!;
      retireAt = t;
    }
    if (
      vscCar &&
      !vscCar.retired &&
      retireAt !== null &&
      vscCar.dist % 1 >= 0.52 &&
      vscCar.dist % 1 < 0.6
    ) {
      retire(vscCar, t);
      feed.trackStatus(offset, '2');
      control(t, {
        Category: 'Flag',
        Flag: 'DOUBLE YELLOW',
        Scope: 'Sector',
        Sector: 9,
        Message: 'DOUBLE YELLOW IN TRACK SECTOR 9',
      });
      control(t + 1, {
        Category: 'Other',
        Message: `${carName(vscCar)} STOPPED ON TRACK AT TURN 9`,
      });
      vscDone = true;
      retireAt = t + 18;
    }
    if (vscDone && track === 'green' && retireAt !== null && t >= retireAt) {
      track = 'vsc';
      retireAt = null;
      feed.trackStatus(offset, '6');
      control(t, {
        Category: 'SafetyCar',
        Status: 'DEPLOYED',
        Mode: 'VIRTUAL SAFETY CAR',
        Message: 'VIRTUAL SAFETY CAR DEPLOYED',
      });
      if (drsEnabled) {
        drsEnabled = false;
        control(t + 1, { Category: 'Drs', Status: 'DISABLED', Message: 'DRS DISABLED' });
      }
      vscEndAt = t + circuit.raceLap * 1.5;
    }
    if (track === 'vsc' && vscEndAt !== null && t >= vscEndAt) {
      track = 'vsc-ending';
      vscEndAt = null;
      feed.trackStatus(offset, '7');
      control(t, {
        Category: 'SafetyCar',
        Status: 'ENDING',
        Mode: 'VIRTUAL SAFETY CAR',
        Message: 'VIRTUAL SAFETY CAR ENDING',
      });
      vscClearAt = t + 12;
    }
    if (track === 'vsc-ending' && vscClearAt !== null && t >= vscClearAt) {
      track = 'green';
      vscClearAt = null;
      feed.trackStatus(offset, '1');
      control(t + 1, {
        Category: 'Flag',
        Flag: 'CLEAR',
        Scope: 'Sector',
        Sector: 9,
        Message: 'CLEAR IN TRACK SECTOR 9',
      });
      drsPendingLap = currentLap + 1;
    }

    // Move every car, front to back, each limited by the car ahead on the road.
    const road = cars.filter((c) => !c.retired).sort((a, b) => b.dist - a.dist);
    const newDist = scratchDist;
    let aheadOnRoad: Car | null = null;
    const launch = Math.min(1, 0.25 + t / 5);
    for (const car of road) {
      const start = car.dist;
      let next: number;
      let flags = 0;
      if (car.finished) {
        next = start + (DT / (circuit.raceLap * 1.7)) * (t - (leaderFinishedAt ?? t) < 110 ? 1 : 0);
        flags |= 8;
      } else if (car.pit) {
        const visit = car.pit;
        const laneSpeed = (1 - circuit.pitEntry + circuit.pitExit) / 21;
        flags |= 1;
        if (visit.phase === 'in') {
          next = Math.min(start + laneSpeed * DT, visit.box);
          if (next >= visit.box) {
            visit.phase = 'box';
            visit.boxUntil = t + carRng.range(2.1, 2.9) + (visit.serving ? 5 : 0);
          }
        } else if (visit.phase === 'box') {
          next = start;
          flags |= 2;
          if (t >= visit.boxUntil) visit.phase = 'out';
        } else {
          next = start + laneSpeed * DT;
          if (next >= visit.exit) leavePit(car, t + DT);
        }
      } else {
        let lapSeconds = car.lapTime + car.lapLoss + rainIntensity * 3.2;
        if (track === 'vsc' || track === 'vsc-ending') lapSeconds *= 1.38;
        const ahead = aheadOnRoad;
        const gapSeconds = ahead ? (newDist[ahead.idx]! - start) * lapSeconds : Infinity;
        if (underSafetyCar()) {
          const leaderOfRoad = ahead === null || ahead.finished;
          lapSeconds = leaderOfRoad
            ? circuit.raceLap * 1.42
            : gapSeconds > 1.1
              ? circuit.raceLap * 1.12
              : circuit.raceLap * 1.42;
        } else if (ahead && gapSeconds < 1.6) {
          // Following closely costs grip in the corners and gains a tow on the
          // straights; the balance sets how close a quicker car can sit.
          lapSeconds += inDrsZone(start) && drsEnabled ? -0.35 : 0.5 * (1 - gapSeconds / 1.6);
        }
        const attacking =
          car.permit !== null && car.permit.target === ahead && t < car.permit.until;
        // An attack is a burst: the tow and the open flap carry the car past.
        if (attacking) lapSeconds -= 6;
        next = start + (DT / lapSeconds) * launch;
        if (car.permit && ahead !== car.permit.target) car.permit = null;
        if (ahead && !ahead.finished) {
          const racing = track === 'green';
          if (racing && gapSeconds < 1.0 && (!car.permit || car.permit.target !== ahead)) {
            const advantage = ahead.lapTime + ahead.lapLoss - (car.lapTime + car.lapLoss);
            if (advantage > 0) {
              const zone = inDrsZone(start) ? (drsEnabled ? 0.5 : 0.12) : 0.03;
              if (carRng.chance(zone * advantage * advantage * DT))
                car.permit = { target: ahead, until: t + 6 };
            }
          }
          const permitted =
            car.permit && car.permit.target === ahead && t < car.permit.until && racing;
          const minGap = (underSafetyCar() ? 0.7 : 0.2 + (car.idx % 5) * 0.04) / lapSeconds;
          if (!permitted) next = Math.max(start, Math.min(next, newDist[ahead.idx]! - minGap));
        }
        if (drsEnabled && inDrsZone(start) && gapSeconds < 1.0 && track === 'green') flags |= 16;
        const stop = car.stops[0];
        if (stop && stop.lap < car.lapsDone + 1) stop.lap = car.lapsDone + 1;
        if (
          stop &&
          car.lapsDone + 1 === stop.lap &&
          next % 1 >= circuit.pitEntry &&
          start % 1 < circuit.pitEntry
        ) {
          car.stops.shift();
          car.pit = {
            phase: 'in',
            box: Math.ceil(next) - 0.008,
            exit: Math.ceil(next) + circuit.pitExit,
            boxUntil: 0,
            serving: car.penaltyToServe,
          };
          car.compound = stop.compound;
          feed.line(at(t + DT), 'TimingData', {
            [car.driver.number]: { InPit: true, PitOut: false },
          });
        }
      }
      if (car.retired) flags |= 4;
      newDist[car.idx] = next;
      flagLog[car.idx]![steps] = flags;
      // Cars in the pit lane or on their slowing-down lap are off the racing line.
      if (!car.finished && !car.pit) aheadOnRoad = car;
    }
    const crossings: { car: Car; at: number; point: number }[] = [];
    for (const car of cars) {
      const index = car.idx;
      if (car.retired) {
        distLog[index]![steps] = car.dist;
        flagLog[index]![steps] = 4;
        continue;
      }
      const start = car.dist;
      const next = newDist[car.idx]!;
      distLog[index]![steps] = next;
      car.dist = next;
      if (car.finished) continue;
      for (let point = car.crossed; point < totalPoints - 1 && pointDist(point) <= next; point++) {
        const share = next > start ? (pointDist(point) - start) / (next - start) : 1;
        crossings.push({ car, at: t + DT * Math.min(1, Math.max(0, share)), point });
      }
    }
    // Loops are passed in time order across the whole field, so that a car
    // reaching a loop first is also the first the timing hears of.
    crossings.sort((a, b) => a.at - b.at || a.point - b.point);
    for (const { car, at: crossAt, point } of crossings) {
      if (car.finished || car.crossed !== point) continue;
      const wasLapEnd = point % perLap === perLap - 1;
      cross(car, crossAt);
      if (wasLapEnd) car.lapLoss = 0;
    }
    // Blue flags for cars about to be lapped.
    if (track === 'green') {
      for (const slow of road) {
        if (slow.finished || slow.pit || t - slow.blueAt < 90) continue;
        let closing = false;
        for (const c of road) {
          const behindBy = c.dist - slow.dist;
          if (!c.finished && !c.pit && behindBy > 0.985 && behindBy < 1.0) closing = true;
        }
        if (closing) {
          slow.blueAt = t;
          control(t, {
            Category: 'Flag',
            Flag: 'BLUE',
            Scope: 'Driver',
            RacingNumber: slow.key,
            Message: `WAVED BLUE FLAG FOR ${carName(slow)} TIMED AT ${localClock(epochMs + at(t), circuit.gmtOffset)}`,
          });
        }
      }
    }
    t += DT;
    steps += 1;
    if (leaderFinishedAt !== null && cars.every((c) => c.finished || c.retired)) {
      lastFinishAt = lastFinishAt ?? t;
      if (t - lastFinishAt > 120) break;
    }
  }

  function leavePit(car: Car, when: number): void {
    const serving = car.pit?.serving ?? false;
    car.pit = null;
    car.pitOut = true;
    car.pitsDone += 1;
    car.stint += 1;
    car.stintLaps = 0;
    car.lapTime = freeLapTime(car);
    feed.line(at(when), 'TimingData', {
      [car.driver.number]: { InPit: false, PitOut: true, NumberOfPitStops: car.pitsDone },
    });
    feed.line(at(when), 'TimingAppData', {
      [car.driver.number]: {
        Stints: {
          [String(car.stint)]: {
            LapFlags: 0,
            Compound: car.compound,
            New: 'true',
            TyresNotChanged: '0',
            TotalLaps: 0,
            StartLaps: 0,
          },
        },
      },
    });
    if (serving && incident) {
      car.penaltyToServe = false;
      feed.control(at(when), currentLap, {
        Category: 'Other',
        Message: `FIA STEWARDS: PENALTY SERVED - 5 SECOND TIME PENALTY FOR ${carName(car)} - CAUSING A COLLISION`,
      });
    }
  }

  const finalisedMs = at(t) + 30_000;
  feed.sessionStatus(finalisedMs, 'Finalised');
  feed.sessionStatus(finalisedMs + 30_000, 'Ends');
  const durationMs = finalisedMs + 30_000;

  // --- Car data, several samples a second ---------------------------------
  const profile = speedProfile(circuit);
  const stepCount = steps;
  const sample = (car: number, offsetMs: number): Json => {
    const raceT = (offsetMs - PRE_START_MS) / 1000;
    if (raceT < 0) {
      const warm = offsetMs > PRE_START_MS - 30_000;
      return {
        Channels: {
          '0': warm ? 4800 + Math.round(jitter(car, offsetMs) * 300) : 0,
          '2': 0,
          '3': 0,
          '4': 0,
          '5': 0,
          '45': 0,
        },
      };
    }
    const index = Math.min(stepCount - 1, Math.floor(raceT / DT));
    const flags = flagLog[car]![index]!;
    const dist = distLog[car]![index]!;
    const prev = index > 0 ? distLog[car]![index - 1]! : dist - DT / circuit.raceLap;
    if (flags & 4) return { Channels: { '0': 0, '2': 0, '3': 0, '4': 0, '5': 0, '45': 0 } };
    if (flags & 2) return { Channels: { '0': 5200, '2': 0, '3': 0, '4': 0, '5': 0, '45': 0 } };
    const pace = ((dist - prev) / DT) * circuit.raceLap;
    if (flags & 1) {
      return {
        Channels: {
          '0': 7600,
          '2': Math.round(79 + jitter(car, index)),
          '3': 2,
          '4': 18,
          '5': 0,
          '45': 0,
        },
      };
    }
    if (pace < 0.05) return { Channels: { '0': 0, '2': 0, '3': 0, '4': 0, '5': 0, '45': 0 } };
    const c = channelsAt(profile, dist, pace, (flags & 16) !== 0, car, index);
    return {
      Channels: {
        '0': c.rpm,
        '2': c.speed,
        '3': c.gear,
        '4': c.throttle,
        '5': c.brake,
        '45': c.drs,
      },
    };
  };
  const carData = carDataTopic(
    durationMs,
    epochMs,
    cars.map((car) => car.key),
    sample,
  );

  return {
    source: '',
    messages: feed.messages,
    durationMs,
    epochMs,
    startEpochMs: epochMs + PRE_START_MS,
    procedural: { CarData: carData },
  };
}
