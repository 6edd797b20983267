import type { Json } from '../merge.js';
import { Rng } from '../rng.js';
import type { Session } from '../session.js';
import {
  blankTimingLine,
  channelsAt,
  closeSector,
  jitter,
  lapLayout,
  segmentInSector,
  speedProfile,
  type Circuit,
  type LapLayout,
} from './circuit.js';
import { carDataTopic, FeedWriter, localClock, positionTopic } from './feed.js';
import { circuitPath, groundAt, PIT_LANE_OFFSET } from './geometry.js';
import { gap, lapsBehind, lapTime, reading } from './format.js';
import { DRIVERS, driverList, type Driver } from './grid.js';
import { sessionInfo, type SessionSpec } from './meeting.js';

/** Simulation step, seconds of race time. */
const DT = 0.2;
/** Time on the grid before the lights go out. */
export const PRE_START_MS = 90_000;

export type Compound = 'SOFT' | 'MEDIUM' | 'HARD';

const TYRES: Record<Compound, { offset: number; wear: number; life: number }> = {
  SOFT: { offset: -0.55, wear: 0.085, life: 17 },
  MEDIUM: { offset: 0, wear: 0.052, life: 27 },
  HARD: { offset: 0.38, wear: 0.034, life: 40 },
};

export interface Stop {
  lap: number;
  compound: Compound;
}

export interface PitVisit {
  phase: 'in' | 'box' | 'out';
  /** Race distance of the box, where the car stands while its tyres are changed. */
  box: number;
  /** Race distance of the pit exit line. */
  exit: number;
  boxUntil: number;
  serving: boolean;
}

export interface Car {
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

export type Track = 'green' | 'sc' | 'sc-in' | 'vsc' | 'vsc-ending';

export interface Plan {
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

const carName = (car: Car): string => `CAR ${car.key} (${car.driver.tla})`;
const pairName = (a: Car, b: Car): string =>
  `CARS ${a.key} (${a.driver.tla}) AND ${b.key} (${b.driver.tla})`;

/**
 * A race or sprint in progress: every car driven step by step around the lap,
 * held up by the car ahead until it finds a way past, with pit stops, a safety
 * car, a virtual safety car after a retirement, a yellow flag and a rain
 * shower. The timing feed is written as the cars cross the timing loops, which
 * is how the real feed learns of them too.
 *
 * `step` advances the race by one tick, running each phase in a fixed order
 * (weather, scheduled incidents, the cars' movement, the timing loops, blue
 * flags); each phase is a method of its own so that it can be driven alone.
 */
export class RaceSimulation {
  readonly laps: number;
  readonly events: Plan;
  readonly feed: FeedWriter;
  readonly cars: Car[];
  /** Running order, leader first; retired cars at the back. */
  readonly order: Car[];
  /** Race time of the next tick, seconds from the start. */
  t = 0;
  /** Ticks simulated so far (also the car data log's column). */
  steps = 0;
  currentLap = 1;
  track: Track = 'green';
  drsEnabled = false;
  drsPendingLap: number | null;
  rainIntensity = 0;
  leaderFinishedAt: number | null = null;
  lastFinishAt: number | null = null;
  scInLap: number | null = null;
  vscEndAt: number | null = null;
  vscClearAt: number | null = null;
  yellowClearAt: number | null = null;
  yellowSector = 0;
  vscCar: Car | null = null;
  incident: { offender: Car; victim: Car; lap: number } | null = null;
  penaltyStep = 0;
  yellowDone = false;
  scDone: boolean;
  vscDone = false;
  retireAt: number | null = null;
  private over = false;

  private readonly rng: Rng;
  private readonly carRng: Rng;
  private readonly weather: Rng;
  private readonly layout: LapLayout;
  private readonly totalPoints: number;
  private readonly carPace: Map<Car, number>;
  private readonly firstCross: Float64Array;
  private readonly overallSegments: number[];
  private readonly overallSectors: number[];
  private overallBest = Infinity;
  private fastestHolder: Car | null = null;
  private airTemp: number;
  private trackTemp: number;
  private humidity: number;
  private windDir: number;
  private nextWeather = 60_000;
  private readonly stepsEstimate: number;
  private readonly distLog: Float32Array[];
  private readonly flagLog: Uint8Array[];
  private readonly scratchDist: Float64Array;

  constructor(
    readonly spec: SessionSpec,
    readonly circuit: Circuit,
    seed: number,
  ) {
    this.rng = new Rng(seed);
    const laps = spec.laps ?? 52;
    this.laps = laps;
    this.events = plan(spec);
    this.feed = new FeedWriter(spec.recordingStartUtc);
    this.layout = lapLayout(circuit);
    const perLap = this.layout.perLap;

    // Starting grid: quicker cars mostly ahead, with qualifying's usual shuffle.
    const carRng = this.rng.fork(1);
    this.carRng = carRng;
    const gridOrder = [...DRIVERS]
      .map((d) => ({ d, q: d.team.deficit + d.skill + carRng.normal(0, 0.22) }))
      .sort((a, b) => a.q - b.q)
      .map(({ d }) => d);
    this.totalPoints = (laps + 2) * perLap;
    this.cars = gridOrder.map((driver, index) => {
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
        crossTimes: new Float64Array(this.totalPoints).fill(NaN),
        penaltyToServe: false,
        blueAt: -Infinity,
        lapLoss: 0,
        lapTime: circuit.raceLap,
      };
    });
    this.carPace = new Map(this.cars.map((car) => [car, carRng.normal(0, 0.05)]));

    this.preStart(gridOrder);

    this.order = [...this.cars];
    this.firstCross = new Float64Array(this.totalPoints).fill(NaN);
    this.overallSegments = new Array<number>(perLap).fill(Infinity);
    this.overallSectors = [Infinity, Infinity, Infinity];
    this.drsPendingLap = this.events.drsLap;
    this.scDone = this.events.safetyCarLap === null;

    this.weather = this.rng.fork(2);
    this.airTemp = 21 + this.weather.range(-1.5, 2.5);
    this.trackTemp = this.airTemp + 14 + this.weather.range(-2, 3);
    this.humidity = 52 + this.weather.range(-6, 6);
    this.windDir = this.weather.range(200, 260);
    this.weatherAt(0, false);

    this.stepsEstimate = Math.ceil(((laps + 4) * circuit.raceLap * 1.35) / DT);
    this.distLog = this.cars.map(() => new Float32Array(this.stepsEstimate));
    this.flagLog = this.cars.map(() => new Uint8Array(this.stepsEstimate));
    this.scratchDist = new Float64Array(this.cars.length);
    for (const car of this.cars) car.lapTime = this.freeLapTime(car);
  }

  /** Offset in the session, milliseconds, of a moment in race time. */
  at(raceSeconds: number): number {
    return PRE_START_MS + raceSeconds * 1000;
  }

  /** Whether the race is over and its slowing-down laps are done (or the log is full). */
  get done(): boolean {
    return this.over || this.steps >= this.stepsEstimate - 1;
  }

  /** The state before the start: the grid, the tyres, the pit exit and DRS announcements. */
  private preStart(gridOrder: readonly Driver[]): void {
    const { feed, spec, circuit, cars } = this;
    feed.push(0, 'SessionInfo', sessionInfo(spec, circuit) as Json);
    feed.push(0, 'DriverList', driverList(gridOrder) as Json);
    feed.sessionStatus(0, 'Inactive');
    feed.trackStatus(0, '1');
    feed.push(0, 'LapCount', { CurrentLap: 1, TotalLaps: this.laps });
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
    if (this.events.rain) {
      feed.control(15_000, 1, { Category: 'Other', Message: 'RISK OF RAIN FOR F1 RACE IS 40%' });
    }
    feed.control(60_000, 1, { Category: 'Other', Message: 'PIT EXIT CLOSED' });
    feed.control(62_000, 1, { Category: 'Drs', Status: 'DISABLED', Message: 'DRS DISABLED' });
    feed.sessionStatus(PRE_START_MS, 'Started');
  }

  underSafetyCar(): boolean {
    return this.track === 'sc' || this.track === 'sc-in';
  }

  positionOf(car: Car): number {
    return this.order.indexOf(car) + 1;
  }

  private control(t: number, message: Record<string, Json>): void {
    this.feed.control(this.at(t), this.currentLap, message);
  }

  private freeLapTime(car: Car): number {
    const { circuit, laps } = this;
    const tyre = TYRES[car.compound];
    const age = car.stintLaps;
    const cliff = Math.max(0, age - tyre.life * (laps < 30 ? 2 : 1)) * 0.22;
    return (
      circuit.raceLap +
      car.driver.team.deficit +
      car.driver.skill +
      (this.carPace.get(car) ?? 0) +
      0.033 * Math.max(0, laps - car.lapsDone) * (this.spec.kind === 'race' ? 1 : 0.35) +
      tyre.offset +
      tyre.wear * age +
      cliff +
      car.lapNoise +
      (car.lapsDone === 0 ? 2.2 : 0)
    );
  }

  private emitPositions(t: number, moved: Car[]): void {
    if (moved.length === 0) return;
    const timing: Record<number, Json> = {};
    const app: Record<number, Json> = {};
    for (const car of moved) {
      const position = this.positionOf(car);
      timing[car.driver.number] = { Position: String(position), Line: position };
      app[car.driver.number] = { Line: position };
    }
    this.feed.line(this.at(t), 'TimingData', timing);
    this.feed.line(this.at(t), 'TimingAppData', app);
  }

  /** Moves a car up the order past every car that has crossed fewer loops. */
  private reorder(car: Car, t: number): void {
    const order = this.order;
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
    if (index !== from) this.emitPositions(t, order.slice(index, from + 1));
  }

  private retire(car: Car, t: number): void {
    car.retired = true;
    const from = this.order.indexOf(car);
    this.order.splice(from, 1);
    this.order.push(car);
    this.feed.line(this.at(t), 'TimingData', {
      [car.driver.number]: { Retired: true, Stopped: true },
    });
    this.emitPositions(t, this.order.slice(from));
  }

  private segmentStatus(car: Car, j: number, time: number): number {
    if (car.pit || car.pitOut) return 2064;
    let status = 2048;
    if (time < car.bestSegments[j]!) {
      car.bestSegments[j] = time;
      status = 2049;
    }
    if (time < this.overallSegments[j]!) {
      this.overallSegments[j] = time;
      status = 2051;
    }
    return status;
  }

  private trapSpeed(car: Car, trap: 'I1' | 'I2' | 'FL' | 'ST', pace: number): string {
    return String(
      Math.round(
        this.circuit.traps[trap] * Math.min(1.01, pace) -
          car.driver.team.deficit * 2 +
          jitter(car.driver.number, car.crossed) * 3,
      ),
    );
  }

  private pointDist(p: number): number {
    const { perLap, segEnds } = this.layout;
    return Math.floor(p / perLap) + segEnds[p % perLap]!;
  }

  private inDrsZone(dist: number): boolean {
    const f = ((dist % 1) + 1) % 1;
    for (const zone of this.circuit.drsZones) if (f >= zone[0] && f < zone[1]) return true;
    return false;
  }

  /** A car passes its next timing loop at race time `t`. */
  private cross(car: Car, t: number): void {
    const { perLap, sectorOfSegment, lastOfSector } = this.layout;
    const { order, circuit, laps } = this;
    const p = car.crossed;
    car.crossTimes[p] = t;
    car.crossed = p + 1;
    const first = Number.isNaN(this.firstCross[p]!);
    if (first) this.firstCross[p] = t;
    this.reorder(car, t);
    const j = p % perLap;
    const sector = sectorOfSegment[j]!;
    const position = this.positionOf(car);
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
      line.GapToLeader = down >= 1 ? lapsBehind(down) : gap(t - this.firstCross[p]!);
      const ahead = order[position - 2]!;
      const aheadDown = Math.floor((ahead.crossed - car.crossed) / perLap);
      const interval = t - ahead.crossTimes[p]!;
      const value = aheadDown >= 1 ? lapsBehind(aheadDown) : gap(interval);
      const catching = car.lastInterval !== null && interval < car.lastInterval - 0.02;
      line.IntervalToPositionAhead = { Value: value, Catching: catching };
      car.lastInterval = interval;
    }
    const sectors: Record<string, Json> = {};
    const inSector = segmentInSector(circuit, this.layout, j);
    sectors[String(sector)] = {
      Segments: { [String(inSector)]: { Status: this.segmentStatus(car, j, segTime) } },
    };
    const pace = circuit.raceLap / Math.max(1, car.lapTime);
    if (j === 1) line.Speeds = { ST: { Value: this.trapSpeed(car, 'ST', pace) } };
    if (lastOfSector.has(j)) {
      const time = t - car.sectorStart;
      car.sectorStart = t;
      closeSector(sectors, sector, time, car.bestSectors, this.overallSectors, !car.pit);
      const trap = (['I1', 'I2', 'FL'] as const)[sector]!;
      line.Speeds = {
        ...(line.Speeds as Record<string, Json> | undefined),
        [trap]: { Value: this.trapSpeed(car, trap, pace) },
      };
    }
    line.Sectors = sectors;
    if (car.pitOut && !car.pit) {
      car.pitOut = false;
      line.PitOut = false;
    }
    const lines: Record<number, Json> = { [car.driver.number]: line };
    if (j === perLap - 1) this.completeLap(car, t, line, lines);
    this.feed.line(this.at(t), 'TimingData', lines);
  }

  private completeLap(
    car: Car,
    t: number,
    line: Record<string, Json>,
    lines: Record<number, Json>,
  ): void {
    const { feed, laps, carRng } = this;
    const time = t - car.lapStart;
    car.lapStart = t;
    car.lapsDone += 1;
    car.stintLaps += 1;
    const personal = time < car.best;
    const overall = time < this.overallBest;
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
      this.overallBest = time;
      if (this.fastestHolder && this.fastestHolder !== car) {
        lines[this.fastestHolder.driver.number] = { LastLapTime: { OverallFastest: false } };
      }
      this.fastestHolder = car;
    }
    feed.line(this.at(t), 'TimingAppData', {
      [car.driver.number]: { Stints: { [String(car.stint)]: { TotalLaps: car.stintLaps } } },
    });
    feed.push(this.at(t), 'LapSeries', {
      [car.key]: { LapPosition: { [String(car.lapsDone)]: String(this.positionOf(car)) } },
    });
    const leaderLap = car.lapsDone + 1;
    if (leaderLap > this.currentLap && leaderLap <= laps) {
      this.currentLap = leaderLap;
      feed.push(this.at(t), 'LapCount', { CurrentLap: this.currentLap });
      this.onNewLap(t);
    }
    if (this.leaderFinishedAt !== null || car.lapsDone >= laps) {
      if (this.leaderFinishedAt === null) {
        this.leaderFinishedAt = t;
        this.control(t, {
          Category: 'Flag',
          Flag: 'CHEQUERED',
          Scope: 'Track',
          Message: 'CHEQUERED FLAG',
        });
        feed.sessionStatus(this.at(t), 'Finished');
      }
      car.finished = true;
      return;
    }
    car.lapNoise = carRng.normal(0, 0.16) + (carRng.chance(0.015) ? carRng.range(0.6, 2.2) : 0);
    car.lapTime = this.freeLapTime(car);
  }

  /** Things that happen when the leader starts a new lap. */
  private onNewLap(t: number): void {
    const incident = this.incident;
    if (
      this.drsPendingLap !== null &&
      this.currentLap >= this.drsPendingLap &&
      this.track === 'green' &&
      this.rainIntensity < 0.3
    ) {
      this.drsEnabled = true;
      this.drsPendingLap = null;
      this.control(t, { Category: 'Drs', Status: 'ENABLED', Message: 'DRS ENABLED' });
    }
    if (this.track === 'sc' && this.scInLap !== null && this.currentLap >= this.scInLap) {
      this.track = 'sc-in';
      this.control(t, {
        Category: 'SafetyCar',
        Status: 'IN THIS LAP',
        Mode: 'SAFETY CAR',
        Message: 'SAFETY CAR IN THIS LAP',
      });
    } else if (this.track === 'sc-in') {
      this.track = 'green';
      this.feed.trackStatus(this.at(t), '1');
      this.drsPendingLap = this.currentLap + 2;
    }
    if (incident && this.penaltyStep === 0 && this.currentLap >= incident.lap + 1) {
      this.penaltyStep = 1;
      this.control(t + 4, {
        Category: 'Other',
        Message: `FIA STEWARDS: TURN 15 INCIDENT INVOLVING ${pairName(incident.offender, incident.victim)} UNDER INVESTIGATION - CAUSING A COLLISION`,
      });
    } else if (incident && this.penaltyStep === 1 && this.currentLap >= incident.lap + 3) {
      this.penaltyStep = 2;
      incident.offender.penaltyToServe = true;
      this.control(t + 6, {
        Category: 'Other',
        Message: `FIA STEWARDS: 5 SECOND TIME PENALTY FOR ${carName(incident.offender)} - CAUSING A COLLISION`,
      });
    }
  }

  private weatherAt(offsetMs: number, raining: boolean): void {
    const weather = this.weather;
    this.airTemp += weather.normal(0, 0.05) - (raining ? 0.15 : 0);
    this.trackTemp += weather.normal(0, 0.15) - (raining ? 1.1 : -0.1);
    this.humidity = Math.min(
      92,
      Math.max(35, this.humidity + weather.normal(0, 0.4) + (raining ? 4 : -0.6)),
    );
    this.windDir += weather.normal(0, 4);
    this.feed.push(offsetMs, 'WeatherData', {
      AirTemp: reading(this.airTemp),
      Humidity: reading(this.humidity),
      Pressure: reading(1009.6 + weather.normal(0, 0.1)),
      Rainfall: raining ? '1' : '0',
      TrackTemp: reading(Math.max(this.airTemp + 2, this.trackTemp)),
      WindDirection: String(Math.round(((this.windDir % 360) + 360) % 360)),
      WindSpeed: reading(Math.max(0.2, 2.4 + weather.normal(0, 0.5))),
    });
  }

  /** Race distance of the car furthest round, in laps. */
  leaderDist(): number {
    let leaderDist = -Infinity;
    for (const car of this.cars) if (!car.retired && car.dist > leaderDist) leaderDist = car.dist;
    return leaderDist;
  }

  /** Advances the race by one tick; false once it is over. */
  step(): boolean {
    if (this.done) return false;
    const t = this.t;
    this.weatherPhase(t);
    // Scheduled events keyed to the leader's lap.
    const leaderDist = this.leaderDist();
    this.yellowPhase(t, leaderDist);
    this.rainPhase(t, leaderDist);
    this.safetyCarPhase(t, leaderDist);
    this.vscPhase(t, leaderDist);
    const road = this.moveCars(t);
    this.passLoops(t);
    this.blueFlagPhase(t, road);
    this.t = t + DT;
    this.steps += 1;
    // Once over, further steps must not move the clock: the session's length hangs on it.
    this.over = this.finishPhase();
    return !this.over;
  }

  /** Weather readings once a minute, wetter while the shower lasts. */
  weatherPhase(t: number): void {
    const offset = this.at(t);
    while (offset >= this.nextWeather) {
      this.weatherAt(this.nextWeather, this.rainIntensity > 0.15);
      this.nextWeather += 60_000;
    }
  }

  /** A car runs wide mid-race: a brief local yellow, then the sector clears. */
  yellowPhase(t: number, leaderDist: number): void {
    const offset = this.at(t);
    if (!this.yellowDone && leaderDist >= this.events.yellowLap - 1 + 0.42) {
      this.yellowDone = true;
      const victim = this.order[Math.min(this.order.length - 1, 8 + this.rng.int(0, 6))]!;
      victim.lapLoss += 2.4;
      this.yellowSector = 7;
      this.feed.trackStatus(offset, '2');
      this.control(t, {
        Category: 'Flag',
        Flag: 'YELLOW',
        Scope: 'Sector',
        Sector: this.yellowSector,
        Message: `YELLOW IN TRACK SECTOR ${this.yellowSector}`,
      });
      this.yellowClearAt = t + 16;
    }
    if (this.yellowClearAt !== null && t >= this.yellowClearAt) {
      this.yellowClearAt = null;
      this.feed.trackStatus(offset, '1');
      this.control(t, {
        Category: 'Flag',
        Flag: 'CLEAR',
        Scope: 'Sector',
        Sector: this.yellowSector,
        Message: `CLEAR IN TRACK SECTOR ${this.yellowSector}`,
      });
    }
  }

  /** The shower rises and falls with the leader's distance; heavy rain closes DRS. */
  rainPhase(t: number, leaderDist: number): void {
    if (!this.events.rain) return;
    const { from, to } = this.events.rain;
    const x = (leaderDist - from) / (to - from);
    const before = this.rainIntensity;
    this.rainIntensity = x > 0 && x < 1 ? Math.sin(Math.PI * x) : 0;
    if (before === 0 && this.rainIntensity > 0) {
      this.control(t, {
        Category: 'Other',
        Message: 'TRACK SURFACE SLIPPERY IN TRACK SECTORS 4 AND 5',
      });
    }
    if (this.rainIntensity > 0.3 && this.drsEnabled) {
      this.drsEnabled = false;
      this.drsPendingLap = Math.ceil(to) + 1;
      this.control(t, { Category: 'Drs', Status: 'DISABLED', Message: 'DRS DISABLED' });
    }
  }

  /** Two cars touch in the midfield; debris brings out the safety car. */
  safetyCarPhase(t: number, leaderDist: number): void {
    const { events, circuit, laps, currentLap } = this;
    if (this.scDone || events.safetyCarLap === null) return;
    if (leaderDist < events.safetyCarLap - 1 + 0.7) return;
    this.scDone = true;
    const running = this.order.filter((c) => !c.retired && !c.pit);
    const pairAt = Math.min(running.length - 2, 9 + this.rng.int(0, 4));
    const victim = running[pairAt]!;
    const offender = running[pairAt + 1]!;
    this.incident = { offender, victim, lap: currentLap };
    this.control(t, {
      Category: 'Other',
      Message: `TURN 15 INCIDENT INVOLVING ${pairName(offender, victim)} NOTED - CAUSING A COLLISION`,
    });
    this.track = 'sc';
    this.scInLap = currentLap + 3;
    this.feed.trackStatus(this.at(t) + 3000, '4');
    this.control(t + 3, {
      Category: 'SafetyCar',
      Status: 'DEPLOYED',
      Mode: 'SAFETY CAR',
      Message: 'SAFETY CAR DEPLOYED',
    });
    if (this.drsEnabled) {
      this.drsEnabled = false;
      this.control(t + 4, { Category: 'Drs', Status: 'DISABLED', Message: 'DRS DISABLED' });
    }
    this.drsPendingLap = null;
    // A cheap stop under the safety car: whoever was due soon comes in now.
    for (const car of this.cars) {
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

  /** A car stops on track; a double yellow, then a virtual safety car that ends and clears. */
  vscPhase(t: number, leaderDist: number): void {
    const offset = this.at(t);
    const incident = this.incident;
    if (
      !this.vscDone &&
      this.retireAt === null &&
      leaderDist >= this.events.vscLap - 1 + 0.3 &&
      this.track === 'green'
    ) {
      const candidates = this.order.filter(
        (c) => !c.retired && !c.pit && c !== incident?.offender && c !== incident?.victim,
      );
      this.vscCar = candidates[Math.min(candidates.length - 1, 12 + this.rng.int(0, 5))]!;
      this.retireAt = t;
    }
    const vscCar = this.vscCar;
    if (
      vscCar &&
      !vscCar.retired &&
      this.retireAt !== null &&
      vscCar.dist % 1 >= 0.52 &&
      vscCar.dist % 1 < 0.6
    ) {
      this.retire(vscCar, t);
      this.feed.trackStatus(offset, '2');
      this.control(t, {
        Category: 'Flag',
        Flag: 'DOUBLE YELLOW',
        Scope: 'Sector',
        Sector: 9,
        Message: 'DOUBLE YELLOW IN TRACK SECTOR 9',
      });
      this.control(t + 1, {
        Category: 'Other',
        Message: `${carName(vscCar)} STOPPED ON TRACK AT TURN 9`,
      });
      this.vscDone = true;
      this.retireAt = t + 18;
    }
    if (this.vscDone && this.track === 'green' && this.retireAt !== null && t >= this.retireAt) {
      this.track = 'vsc';
      this.retireAt = null;
      this.feed.trackStatus(offset, '6');
      this.control(t, {
        Category: 'SafetyCar',
        Status: 'DEPLOYED',
        Mode: 'VIRTUAL SAFETY CAR',
        Message: 'VIRTUAL SAFETY CAR DEPLOYED',
      });
      if (this.drsEnabled) {
        this.drsEnabled = false;
        this.control(t + 1, { Category: 'Drs', Status: 'DISABLED', Message: 'DRS DISABLED' });
      }
      this.vscEndAt = t + this.circuit.raceLap * 1.5;
    }
    if (this.track === 'vsc' && this.vscEndAt !== null && t >= this.vscEndAt) {
      this.track = 'vsc-ending';
      this.vscEndAt = null;
      this.feed.trackStatus(offset, '7');
      this.control(t, {
        Category: 'SafetyCar',
        Status: 'ENDING',
        Mode: 'VIRTUAL SAFETY CAR',
        Message: 'VIRTUAL SAFETY CAR ENDING',
      });
      this.vscClearAt = t + 12;
    }
    if (this.track === 'vsc-ending' && this.vscClearAt !== null && t >= this.vscClearAt) {
      this.track = 'green';
      this.vscClearAt = null;
      this.feed.trackStatus(offset, '1');
      this.control(t + 1, {
        Category: 'Flag',
        Flag: 'CLEAR',
        Scope: 'Sector',
        Sector: 9,
        Message: 'CLEAR IN TRACK SECTOR 9',
      });
      this.drsPendingLap = this.currentLap + 1;
    }
  }

  /**
   * Works out where every running car will be after this tick, front to back,
   * each limited by the car ahead on the road. Returns the running cars in
   * road order; the new distances wait in the scratch row for `passLoops`.
   */
  moveCars(t: number): Car[] {
    const { circuit, carRng } = this;
    const road = this.cars.filter((c) => !c.retired).sort((a, b) => b.dist - a.dist);
    const newDist = this.scratchDist;
    let aheadOnRoad: Car | null = null;
    const launch = Math.min(1, 0.25 + t / 5);
    for (const car of road) {
      const start = car.dist;
      let next: number;
      let flags = 0;
      if (car.finished) {
        next =
          start + (DT / (circuit.raceLap * 1.7)) * (t - (this.leaderFinishedAt ?? t) < 110 ? 1 : 0);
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
          if (next >= visit.exit) this.leavePit(car, t + DT);
        }
      } else {
        let lapSeconds = car.lapTime + car.lapLoss + this.rainIntensity * 3.2;
        if (this.track === 'vsc' || this.track === 'vsc-ending') lapSeconds *= 1.38;
        const ahead = aheadOnRoad;
        const gapSeconds = ahead ? (newDist[ahead.idx]! - start) * lapSeconds : Infinity;
        if (this.underSafetyCar()) {
          const leaderOfRoad = ahead === null || ahead.finished;
          lapSeconds = leaderOfRoad
            ? circuit.raceLap * 1.42
            : gapSeconds > 1.1
              ? circuit.raceLap * 1.12
              : circuit.raceLap * 1.42;
        } else if (ahead && gapSeconds < 1.6) {
          // Following closely costs grip in the corners and gains a tow on the
          // straights; the balance sets how close a quicker car can sit.
          lapSeconds +=
            this.inDrsZone(start) && this.drsEnabled ? -0.35 : 0.5 * (1 - gapSeconds / 1.6);
        }
        const attacking =
          car.permit !== null && car.permit.target === ahead && t < car.permit.until;
        // An attack is a burst: the tow and the open flap carry the car past.
        if (attacking) lapSeconds -= 6;
        next = start + (DT / lapSeconds) * launch;
        if (car.permit && ahead !== car.permit.target) car.permit = null;
        if (ahead && !ahead.finished) {
          const racing = this.track === 'green';
          if (racing && gapSeconds < 1.0 && (!car.permit || car.permit.target !== ahead)) {
            const advantage = ahead.lapTime + ahead.lapLoss - (car.lapTime + car.lapLoss);
            if (advantage > 0) {
              const zone = this.inDrsZone(start) ? (this.drsEnabled ? 0.5 : 0.12) : 0.03;
              if (carRng.chance(zone * advantage * advantage * DT))
                car.permit = { target: ahead, until: t + 6 };
            }
          }
          const permitted =
            car.permit && car.permit.target === ahead && t < car.permit.until && racing;
          const minGap = (this.underSafetyCar() ? 0.7 : 0.2 + (car.idx % 5) * 0.04) / lapSeconds;
          if (!permitted) next = Math.max(start, Math.min(next, newDist[ahead.idx]! - minGap));
        }
        if (this.drsEnabled && this.inDrsZone(start) && gapSeconds < 1.0 && this.track === 'green')
          flags |= 16;
        this.enterPitIfDue(car, start, next, t);
      }
      if (car.retired) flags |= 4;
      newDist[car.idx] = next;
      this.flagLog[car.idx]![this.steps] = flags;
      // Cars in the pit lane or on their slowing-down lap are off the racing line.
      if (!car.finished && !car.pit) aheadOnRoad = car;
    }
    return road;
  }

  /** Sends a car down the pit lane when it reaches the entry on the lap of its next stop. */
  private enterPitIfDue(car: Car, start: number, next: number, t: number): void {
    const stop = car.stops[0];
    if (stop && stop.lap < car.lapsDone + 1) stop.lap = car.lapsDone + 1;
    if (
      stop &&
      car.lapsDone + 1 === stop.lap &&
      next % 1 >= this.circuit.pitEntry &&
      start % 1 < this.circuit.pitEntry
    ) {
      car.stops.shift();
      car.pit = {
        phase: 'in',
        box: Math.ceil(next) - 0.008,
        exit: Math.ceil(next) + this.circuit.pitExit,
        boxUntil: 0,
        serving: car.penaltyToServe,
      };
      car.compound = stop.compound;
      this.feed.line(this.at(t + DT), 'TimingData', {
        [car.driver.number]: { InPit: true, PitOut: false },
      });
    }
  }

  /** The car rejoins at the pit exit on fresh tyres, serving its penalty if it had one. */
  private leavePit(car: Car, when: number): void {
    const serving = car.pit?.serving ?? false;
    car.pit = null;
    car.pitOut = true;
    car.pitsDone += 1;
    car.stint += 1;
    car.stintLaps = 0;
    car.lapTime = this.freeLapTime(car);
    this.feed.line(this.at(when), 'TimingData', {
      [car.driver.number]: { InPit: false, PitOut: true, NumberOfPitStops: car.pitsDone },
    });
    this.feed.line(this.at(when), 'TimingAppData', {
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
    if (serving && this.incident) {
      car.penaltyToServe = false;
      this.feed.control(this.at(when), this.currentLap, {
        Category: 'Other',
        Message: `FIA STEWARDS: PENALTY SERVED - 5 SECOND TIME PENALTY FOR ${carName(car)} - CAUSING A COLLISION`,
      });
    }
  }

  /** Commits the moves of this tick and writes every loop passed, in time order. */
  passLoops(t: number): void {
    const { perLap } = this.layout;
    const crossings: { car: Car; at: number; point: number }[] = [];
    for (const car of this.cars) {
      const index = car.idx;
      if (car.retired) {
        this.distLog[index]![this.steps] = car.dist;
        this.flagLog[index]![this.steps] = 4;
        continue;
      }
      const start = car.dist;
      const next = this.scratchDist[car.idx]!;
      this.distLog[index]![this.steps] = next;
      car.dist = next;
      if (car.finished) continue;
      for (
        let point = car.crossed;
        point < this.totalPoints - 1 && this.pointDist(point) <= next;
        point++
      ) {
        const share = next > start ? (this.pointDist(point) - start) / (next - start) : 1;
        crossings.push({ car, at: t + DT * Math.min(1, Math.max(0, share)), point });
      }
    }
    // Loops are passed in time order across the whole field, so that a car
    // reaching a loop first is also the first the timing hears of.
    crossings.sort((a, b) => a.at - b.at || a.point - b.point);
    for (const { car, at: crossAt, point } of crossings) {
      if (car.finished || car.crossed !== point) continue;
      const wasLapEnd = point % perLap === perLap - 1;
      this.cross(car, crossAt);
      if (wasLapEnd) car.lapLoss = 0;
    }
  }

  /** Blue flags for cars about to be lapped. */
  blueFlagPhase(t: number, road: readonly Car[]): void {
    if (this.track !== 'green') return;
    for (const slow of road) {
      if (slow.finished || slow.pit || t - slow.blueAt < 90) continue;
      let closing = false;
      for (const c of road) {
        const behindBy = c.dist - slow.dist;
        if (!c.finished && !c.pit && behindBy > 0.985 && behindBy < 1.0) closing = true;
      }
      if (closing) {
        slow.blueAt = t;
        this.control(t, {
          Category: 'Flag',
          Flag: 'BLUE',
          Scope: 'Driver',
          RacingNumber: slow.key,
          Message: `WAVED BLUE FLAG FOR ${carName(slow)} TIMED AT ${localClock(this.spec.recordingStartUtc + this.at(t), this.circuit.gmtOffset)}`,
        });
      }
    }
  }

  /** True two minutes after the last car took the flag or stopped. */
  private finishPhase(): boolean {
    if (this.leaderFinishedAt !== null && this.cars.every((c) => c.finished || c.retired)) {
      this.lastFinishAt = this.lastFinishAt ?? this.t;
      if (this.t - this.lastFinishAt > 120) return true;
    }
    return false;
  }

  /** Closes the session and builds the car data from the positions logged at each tick. */
  finish(): Session {
    const { feed, circuit, distLog, flagLog } = this;
    const epochMs = this.spec.recordingStartUtc;
    const finalisedMs = this.at(this.t) + 30_000;
    feed.sessionStatus(finalisedMs, 'Finalised');
    feed.sessionStatus(finalisedMs + 30_000, 'Ends');
    const durationMs = finalisedMs + 30_000;

    // Car data, several samples a second.
    const profile = speedProfile(circuit);
    const stepCount = this.steps;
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
      this.cars.map((car) => car.key),
      sample,
    );

    // Where each car is: on the grid before the start, beside the racing line in the
    // pit lane, and off the track where it stopped once retired.
    const path = circuitPath(circuit);
    const place = (car: number, offsetMs: number): Json => {
      const raceT = (offsetMs - PRE_START_MS) / 1000;
      const index = Math.max(0, Math.min(stepCount - 1, Math.floor(raceT / DT)));
      const flags = raceT < 0 ? 0 : flagLog[car]![index]!;
      const dist = distLog[car]![index]!;
      const lateral =
        raceT < 0 ? (car % 2 === 0 ? 40 : -40) : flags & 4 ? -260 : flags & 3 ? PIT_LANE_OFFSET : 0;
      const ground = groundAt(path, dist, lateral);
      return { Status: flags & 4 ? 'OffTrack' : 'OnTrack', ...ground };
    };
    const position = positionTopic(
      durationMs,
      epochMs,
      this.cars.map((car) => car.key),
      place,
    );

    return {
      source: '',
      messages: feed.messages,
      durationMs,
      epochMs,
      startEpochMs: epochMs + PRE_START_MS,
      procedural: { CarData: carData, Position: position },
    };
  }
}

/** A race or sprint from the lights to the chequered flag; the same seed always gives the same race. */
export function simulateRace(spec: SessionSpec, circuit: Circuit, seed: number): Session {
  const race = new RaceSimulation(spec, circuit, seed);
  while (race.step());
  return race.finish();
}
