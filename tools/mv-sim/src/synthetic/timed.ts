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
import { gap, isoUtc, lapTime, reading } from './format.js';
import { DRIVERS, driverList, type Driver } from './grid.js';
import { sessionInfo, type SessionSpec } from './meeting.js';

/** Time before the first session part starts. */
export const TIMED_PRE_START_MS = 60_000;

export type LapKind = 'out' | 'push' | 'cool' | 'in';

export interface Part {
  startS: number;
  endS: number;
  /** Cars still running in this part (qualifying knocks the slowest out). */
  entries: number;
}

export interface PlannedLap {
  kind: LapKind;
  /** Session seconds at which the car passes the start of this lap's first timed stretch. */
  start: number;
  time: number;
  deleted: boolean;
  compound: string;
  part: number;
}

export interface Run {
  part: number;
  leaveAt: number;
  compound: string;
  fresh: boolean;
  laps: PlannedLap[];
  returnAt: number;
}

export interface Crossing {
  car: number;
  run: Run;
  lap: PlannedLap;
  /** Segment index within the lap (0-based). */
  segment: number;
  time: number;
  lineCrossing: boolean;
}

/** What the timing knows of one car so far. */
export interface Standing {
  best: number;
  bestPart: number[];
  laps: number;
  runLaps: number;
  pits: number;
  stints: number;
  bestSectors: number[];
  bestSegments: number[];
  lastCross: number;
  sectorStart: number;
  knockedOut: boolean;
  onTrack: boolean;
}

/** Seconds from the start of the session to milliseconds. */
const at = (s: number): number => s * 1000;

/**
 * Practice and qualifying: cars go out in runs (an out lap, quick laps and
 * cool-down laps, an in lap), never racing each other; the order is the
 * order of best lap times. Qualifying has three parts with the slowest cars
 * knocked out after the first two.
 *
 * Every run is planned up front (nobody is held up here); the timing then
 * replays the planned loop crossings in time order through `passLoop`, one
 * crossing at a time, cutting the field between qualifying parts as it goes.
 */
export class TimedSession {
  readonly qualifying: boolean;
  readonly feed: FeedWriter;
  readonly parts: Part[];
  readonly drivers: Driver[];
  /** Each car's planned runs, in the order of `drivers`. */
  readonly runs: Run[][];
  readonly standing: Standing[];
  /** Classification as indices into `drivers`, knocked-out cars last. */
  order: number[];
  currentPart = 0;

  private readonly rng: Rng;
  private readonly carRng: Rng;
  private readonly layout: LapLayout;
  private readonly pre: number;
  private readonly form: Map<Driver, number>;
  private readonly overallSegments: number[];
  private readonly overallSectors = [Infinity, Infinity, Infinity];
  private overallBest = Infinity;
  /** Last value sent per car and field, so that only changes go out. */
  private readonly shown = new Map<string, string>();
  private nextCut: number;
  private deletedNotices = 0;

  constructor(
    readonly spec: SessionSpec,
    readonly circuit: Circuit,
    seed: number,
  ) {
    this.rng = new Rng(seed);
    const qualifying = spec.kind === 'qualifying';
    this.qualifying = qualifying;
    this.feed = new FeedWriter(spec.recordingStartUtc);
    const pre = TIMED_PRE_START_MS / 1000;
    this.pre = pre;
    this.parts = qualifying
      ? [
          { startS: pre, endS: pre + 18 * 60, entries: 22 },
          { startS: pre + 25 * 60, endS: pre + 40 * 60, entries: 16 },
          { startS: pre + 48 * 60, endS: pre + 60 * 60, entries: 10 },
        ]
      : [{ startS: pre, endS: pre + 60 * 60, entries: 22 }];
    this.layout = lapLayout(circuit);

    this.carRng = this.rng.fork(3);
    this.drivers = [...DRIVERS];
    this.form = new Map(this.drivers.map((d) => [d, this.carRng.normal(0, 0.12)]));
    this.runs = this.drivers.map(() => []);
    this.planFirstPart();
    if (qualifying) this.planLaterParts();

    this.standing = this.drivers.map(() => ({
      best: Infinity,
      bestPart: [Infinity, Infinity, Infinity],
      laps: 0,
      runLaps: 0,
      pits: 0,
      stints: 0,
      bestSectors: [Infinity, Infinity, Infinity],
      bestSegments: new Array<number>(this.layout.perLap).fill(Infinity),
      lastCross: 0,
      sectorStart: 0,
      knockedOut: false,
      onTrack: false,
    }));
    this.order = this.drivers.map((_, i) => i);
    this.overallSegments = new Array<number>(this.layout.perLap).fill(Infinity);
    this.nextCut = qualifying ? 0 : -1;
  }

  /** A flying lap's time: quicker as the track rubbers in, on softer tyres and lighter fuel. */
  private pushLap(d: Driver, s: number, compound: string): number {
    const { carRng, parts, pre } = this;
    const progress = (s - pre) / (parts[parts.length - 1]!.endS - pre);
    const tyre = compound === 'SOFT' ? 0 : compound === 'MEDIUM' ? 0.55 : 0.95;
    const fuel = this.qualifying ? 0 : carRng.chance(0.5) ? 1.6 : 0.3;
    return (
      this.circuit.qualifyingLap +
      d.team.deficit * 0.9 +
      d.skill +
      (this.form.get(d) ?? 0) +
      tyre +
      fuel -
      0.8 * progress +
      carRng.normal(0, 0.16)
    );
  }

  /** One run from the pit exit: an out lap, `quick` flying laps with cool-downs between, an in lap. */
  planRun(d: Driver, part: number, leaveAt: number, compound: string, quick: number): Run {
    const laps: PlannedLap[] = [];
    let clock = leaveAt;
    const outTime = this.pushLap(d, clock, compound) * 1.38;
    laps.push({ kind: 'out', start: clock, time: outTime, deleted: false, compound, part });
    clock += outTime;
    for (let i = 0; i < quick; i++) {
      const time = this.pushLap(d, clock, compound);
      const deleted = this.carRng.chance(0.05);
      laps.push({ kind: 'push', start: clock, time, deleted, compound, part });
      clock += time;
      if (i < quick - 1) {
        const cool = time * 1.42;
        laps.push({ kind: 'cool', start: clock, time: cool, deleted: false, compound, part });
        clock += cool;
      }
    }
    const inTime = this.pushLap(d, clock, compound) * 1.3;
    laps.push({ kind: 'in', start: clock, time: inTime, deleted: false, compound, part });
    clock += inTime;
    return { part, leaveAt, compound, fresh: true, laps, returnAt: clock };
  }

  /** Practice's one part, or qualifying's first: everybody runs. */
  private planFirstPart(): void {
    const { carRng, qualifying } = this;
    this.drivers.forEach((d, index) => {
      this.parts.forEach((part, partIndex) => {
        if (qualifying && partIndex > 0) return; // later parts are planned once the cut is known
        let leave = part.startS + carRng.range(20, 240);
        while (leave < part.endS - 200) {
          const compound = qualifying ? 'SOFT' : carRng.pick(['SOFT', 'MEDIUM', 'MEDIUM', 'HARD']);
          const quick = qualifying ? carRng.int(1, 2) : carRng.int(2, 7);
          const run = this.planRun(d, partIndex, leave, compound, quick);
          this.runs[index]!.push(run);
          leave = run.returnAt + carRng.range(qualifying ? 240 : 300, qualifying ? 420 : 900);
        }
      });
    });
  }

  /** Knock-outs follow the planned best times of each part; only the survivors run on. */
  private planLaterParts(): void {
    const { carRng, parts, runs } = this;
    let alive = this.drivers.map((_, i) => i);
    for (let partIndex = 1; partIndex < parts.length; partIndex++) {
      const previous = partIndex - 1;
      const best = (i: number): number =>
        Math.min(
          ...runs[i]!.filter((r) => r.part === previous)
            .flatMap((r) => r.laps)
            .filter(
              (l) =>
                l.kind === 'push' && !l.deleted && l.start + l.time <= parts[previous]!.endS + 120,
            )
            .map((l) => l.time),
        );
      alive = alive.sort((a, b) => best(a) - best(b)).slice(0, parts[partIndex]!.entries);
      const part = parts[partIndex]!;
      for (const i of alive) {
        let leave = part.startS + carRng.range(30, 200);
        while (leave < part.endS - 200) {
          const run = this.planRun(this.drivers[i]!, partIndex, leave, 'SOFT', carRng.int(1, 2));
          runs[i]!.push(run);
          leave = run.returnAt + carRng.range(200, 400);
        }
      }
    }
  }

  /** The topics before anyone runs, the weather for the whole session and each part's flags. */
  announce(): void {
    const { feed, spec, circuit, qualifying, drivers, parts } = this;
    feed.push(0, 'SessionInfo', sessionInfo(spec, circuit) as Json);
    feed.push(0, 'DriverList', driverList(drivers) as Json);
    feed.sessionStatus(0, 'Inactive');
    feed.trackStatus(0, '1');
    const lines: Record<string, Json> = {};
    const appLines: Record<string, Json> = {};
    drivers.forEach((d, index) => {
      const line: Record<string, Json> = {
        Line: index + 1,
        Position: String(index + 1),
        ShowPosition: false,
        RacingNumber: String(d.number),
        ...blankTimingLine(circuit),
        InPit: true,
      };
      if (qualifying) {
        Object.assign(line, {
          Stats: [0, 1, 2].map(() => ({ TimeDiffToFastest: '', TimeDifftoPositionAhead: '' })),
          KnockedOut: false,
          Cutoff: false,
          BestLapTimes: [{ Value: '' }, {}, {}],
        });
      } else {
        Object.assign(line, { TimeDiffToFastest: '', TimeDiffToPositionAhead: '' });
      }
      lines[String(d.number)] = line;
      appLines[String(d.number)] = { RacingNumber: String(d.number), Line: index + 1, Stints: [] };
    });
    feed.push(
      500,
      'TimingData',
      qualifying
        ? {
            NoEntries: parts.map((p) => p.entries),
            SessionPart: 0,
            CutOffTime: '',
            CutOffPercentage: '107',
            Lines: lines,
            Withheld: false,
          }
        : { Lines: lines, Withheld: false },
    );
    feed.push(500, 'TimingAppData', { Lines: appLines });
    this.weatherReadings();
    this.partFlags();
  }

  /** Weather, every minute. */
  private weatherReadings(): void {
    const weather = this.rng.fork(4);
    let air = 20 + weather.range(0, 4);
    let trackTemp = air + 12 + weather.range(0, 6);
    const lastS = this.parts[this.parts.length - 1]!.endS + 420;
    for (let s = 0; s <= lastS; s += 60) {
      air += weather.normal(0, 0.05);
      trackTemp += weather.normal(0.05, 0.15);
      this.feed.push(at(s), 'WeatherData', {
        AirTemp: reading(air),
        Humidity: reading(48 + weather.normal(0, 1)),
        Pressure: reading(1010.2 + weather.normal(0, 0.1)),
        Rainfall: '0',
        TrackTemp: reading(trackTemp),
        WindDirection: String(Math.round(220 + weather.normal(0, 10))),
        WindSpeed: reading(Math.max(0.2, 1.8 + weather.normal(0, 0.4))),
      });
    }
  }

  /**
   * The session clock as the feed keeps it: each part's length waits, standing, until
   * the part starts; one second in it runs down (the feed extrapolates from there);
   * at the flag it stands at zero until the next part's length is put up.
   */
  private clockAt(s: number, remainingS: number, running: boolean | null): void {
    const whole = Math.max(0, Math.round(remainingS));
    const hms = [Math.floor(whole / 3600), Math.floor(whole / 60) % 60, whole % 60]
      .map((n) => String(n).padStart(2, '0'))
      .join(':');
    const data: Record<string, Json> = {
      Utc: isoUtc(this.spec.recordingStartUtc + at(s)),
      Remaining: hms,
    };
    if (running !== null) data.Extrapolating = running;
    this.feed.push(at(s), 'ExtrapolatedClock', data);
  }

  private partFlags(): void {
    const { feed, parts } = this;
    parts.forEach((part, index) => {
      const length = part.endS - part.startS;
      if (index === 0) this.clockAt(0, length, false);
      else this.clockAt(parts[index - 1]!.endS + 300, length, null);
      this.clockAt(part.startS + 1, length - 1, true);
      this.clockAt(part.endS, 0, false);
      feed.sessionStatus(at(part.startS), 'Started');
      // The feed moves to the next part with the knock-out, a few minutes before its start.
      const partFrom = index === 0 ? part.startS : parts[index - 1]!.endS + 150;
      if (this.qualifying) feed.push(at(partFrom), 'TimingData', { SessionPart: index + 1 });
      feed.control(at(part.startS), null, {
        Category: 'Flag',
        Flag: 'GREEN',
        Scope: 'Track',
        Message: 'GREEN LIGHT - PIT EXIT OPEN',
      });
      feed.control(at(part.endS), null, {
        Category: 'Flag',
        Flag: 'CHEQUERED',
        Scope: 'Track',
        Message: 'CHEQUERED FLAG',
      });
      feed.sessionStatus(at(part.endS), 'Finished');
      if (index < parts.length - 1) feed.sessionStatus(at(part.endS + 360), 'Inactive');
    });
  }

  /** Every timing loop every planned lap passes, in time order. */
  crossings(): Crossing[] {
    const { circuit } = this;
    const { perLap, segEnds } = this.layout;
    const crossings: Crossing[] = [];
    this.runs.forEach((carRuns, car) => {
      for (const run of carRuns) {
        for (const lap of run.laps) {
          // Out laps start at the pit exit, in laps end at the pit entry.
          const from = lap.kind === 'out' ? circuit.pitExit : 0;
          const to = lap.kind === 'in' ? circuit.pitEntry : 1;
          for (let j = 0; j < perLap; j++) {
            const end = segEnds[j]!;
            if (end <= from || end > to) continue;
            const time = lap.start + ((end - from) / (to - from)) * lap.time;
            crossings.push({ car, run, lap, segment: j, time, lineCrossing: j === perLap - 1 });
          }
        }
      }
    });
    return crossings.sort((a, b) => a.time - b.time);
  }

  private bestIn(i: number): number {
    return this.qualifying ? this.standing[i]!.bestPart[this.currentPart]! : this.standing[i]!.best;
  }

  /** Re-ranks the field by best time and sends what changed. */
  rank(s: number): void {
    const { standing, shown, qualifying, currentPart } = this;
    const order = this.order;
    const alive = order.filter((i) => !standing[i]!.knockedOut);
    const out = order.filter((i) => standing[i]!.knockedOut);
    alive.sort((a, b) => this.bestIn(a) - this.bestIn(b) || order.indexOf(a) - order.indexOf(b));
    this.order = [...alive, ...out];
    const patch: Record<number, Json> = {};
    const app: Record<number, Json> = {};
    const fastest = this.bestIn(this.order[0]!);
    this.order.forEach((i, index) => {
      const number = this.drivers[i]!.number;
      const position = String(index + 1);
      const entry: Record<string, Json> = {};
      if (shown.get(`${number}:pos`) !== position) {
        shown.set(`${number}:pos`, position);
        entry.Position = position;
        entry.Line = index + 1;
        app[number] = { Line: index + 1 };
      }
      if (!standing[i]!.knockedOut) {
        const mine = this.bestIn(i);
        const ahead = index > 0 ? this.bestIn(this.order[index - 1]!) : mine;
        const toFastest = index === 0 || !Number.isFinite(mine) ? '' : gap(mine - fastest);
        const toAhead = index === 0 || !Number.isFinite(mine) ? '' : gap(mine - ahead);
        const key = `${number}:${currentPart}:diff`;
        if (shown.get(key) !== `${toFastest}|${toAhead}`) {
          shown.set(key, `${toFastest}|${toAhead}`);
          if (qualifying) {
            entry.Stats = {
              [String(currentPart)]: {
                TimeDiffToFastest: toFastest,
                TimeDifftoPositionAhead: toAhead,
              },
            };
          } else {
            entry.TimeDiffToFastest = toFastest;
            entry.TimeDiffToPositionAhead = toAhead;
          }
        }
      }
      if (Object.keys(entry).length > 0) patch[number] = entry;
    });
    if (Object.keys(patch).length > 0) this.feed.line(at(s), 'TimingData', patch);
    if (Object.keys(app).length > 0) this.feed.line(at(s), 'TimingAppData', app);
  }

  /** The cut after a qualifying part: the slowest are out, the rest start the next part afresh. */
  knockOut(partIndex: number, s: number): void {
    const keep = this.parts[partIndex + 1]!.entries;
    const alive = this.order.filter((i) => !this.standing[i]!.knockedOut);
    const patch: Record<number, Json> = {};
    alive.slice(keep).forEach((i) => {
      this.standing[i]!.knockedOut = true;
      patch[this.drivers[i]!.number] = { KnockedOut: true };
    });
    alive.slice(0, keep).forEach((i) => {
      patch[this.drivers[i]!.number] = { BestLapTime: { Value: '' } };
    });
    this.feed.line(at(s), 'TimingData', patch);
    this.currentPart = partIndex + 1;
    this.rank(s);
  }

  /** One crossing of a timing loop: the cut if a part ended before it, then the car's timing. */
  passLoop(c: Crossing): void {
    const { parts } = this;
    while (
      this.nextCut >= 0 &&
      this.nextCut < parts.length - 1 &&
      c.time > parts[this.nextCut]!.endS + 150
    ) {
      this.knockOut(this.nextCut, parts[this.nextCut]!.endS + 150);
      this.nextCut += 1;
    }
    const me = this.standing[c.car]!;
    const number = this.drivers[c.car]!.number;
    if (!me.onTrack) this.leavePits(c);
    const line: Record<string, Json> = {};
    this.timeSegment(c, line);
    if (c.lineCrossing) this.completeLap(c, line);
    line.PitOut = false;
    this.feed.line(at(c.time), 'TimingData', { [number]: line });
    if (c.lineCrossing) this.rank(c.time);
    if (c.lap.kind === 'in' && c.segment === this.lastSegmentBefore(this.circuit.pitEntry)) {
      me.onTrack = false;
      me.pits += 1;
      this.feed.line(at(c.run.returnAt), 'TimingData', {
        [number]: { InPit: true, NumberOfPitStops: me.pits },
      });
    }
  }

  /** A run begins: out of the pits on a new set. */
  private leavePits(c: Crossing): void {
    const me = this.standing[c.car]!;
    const number = this.drivers[c.car]!.number;
    me.onTrack = true;
    me.stints += 1;
    me.runLaps = 0;
    me.lastCross = c.run.leaveAt;
    me.sectorStart = c.run.leaveAt;
    const leave = at(c.run.leaveAt);
    this.feed.line(leave, 'TimingData', { [number]: { InPit: false, PitOut: true } });
    this.feed.line(leave, 'TimingAppData', {
      [number]: {
        Stints: {
          [String(me.stints - 1)]: {
            LapFlags: 0,
            Compound: c.run.compound,
            New: 'true',
            TyresNotChanged: '0',
            TotalLaps: 0,
            StartLaps: 0,
          },
        },
      },
    });
  }

  /** The segment just closed, and the sector and speed trap if it ends one. */
  private timeSegment(c: Crossing, line: Record<string, Json>): void {
    const { perLap, sectorOfSegment } = this.layout;
    const me = this.standing[c.car]!;
    const number = this.drivers[c.car]!.number;
    const segTime = c.time - me.lastCross;
    me.lastCross = c.time;
    const j = c.segment;
    let status = 2048;
    const timed = c.lap.kind === 'push' && !c.lap.deleted;
    if (c.lap.kind === 'out' && j <= 1) status = 2064;
    else if (c.lap.kind === 'in' && j >= perLap - 2) status = 2064;
    else {
      if (segTime < me.bestSegments[j]! && timed) {
        me.bestSegments[j] = segTime;
        status = 2049;
      }
      if (segTime < this.overallSegments[j]! && timed) {
        this.overallSegments[j] = segTime;
        status = 2051;
      }
    }
    const sector = sectorOfSegment[j]!;
    const sectors: Record<string, Json> = {
      [String(sector)]: {
        Segments: { [String(segmentInSector(this.circuit, this.layout, j))]: { Status: status } },
      },
    };
    const sectorEnd = j === perLap - 1 || sectorOfSegment[j + 1] !== sector;
    if (sectorEnd && !(c.lap.kind === 'out' && sector === 0)) {
      closeSector(
        sectors,
        sector,
        c.time - me.sectorStart,
        me.bestSectors,
        this.overallSectors,
        timed,
      );
      const trap = (['I1', 'I2', 'FL'] as const)[sector]!;
      const pace = c.lap.kind === 'push' ? 1 : 0.8;
      line.Speeds = {
        [trap]: {
          Value: String(
            Math.round(this.circuit.traps[trap] * pace + jitter(number, j, c.time) * 3),
          ),
        },
      };
    }
    if (sectorEnd) me.sectorStart = c.time;
    line.Sectors = sectors;
  }

  /** A lap ends at the line: its time counts only if it was a clean flying lap inside the part. */
  private completeLap(c: Crossing, line: Record<string, Json>): void {
    const me = this.standing[c.car]!;
    const d = this.drivers[c.car]!;
    const number = d.number;
    me.laps += 1;
    me.runLaps += 1;
    line.NumberOfLaps = me.laps;
    if (c.lap.kind !== 'out') {
      const time = c.lap.time;
      const valid =
        c.lap.kind === 'push' && !c.lap.deleted && c.time <= this.parts[c.lap.part]!.endS + 150;
      const personal = valid && time < me.best;
      const overall = valid && time < this.overallBest;
      line.LastLapTime = {
        Value: lapTime(time),
        Status: 0,
        OverallFastest: overall,
        PersonalFastest: personal,
      };
      if (personal) me.best = time;
      if (overall) this.overallBest = time;
      if (valid && time < me.bestPart[c.lap.part]!) {
        me.bestPart[c.lap.part] = time;
        if (c.lap.part === this.currentPart || !this.qualifying) {
          line.BestLapTime = { Value: lapTime(time), Lap: me.laps };
        }
        if (this.qualifying)
          line.BestLapTimes = { [String(c.lap.part)]: { Value: lapTime(time), Lap: me.laps } };
      }
      if (c.lap.deleted) {
        this.deletedNotices++;
        this.feed.control(at(c.time + 20), null, {
          Category: 'Other',
          Message: `CAR ${number} (${d.tla}) TIME ${lapTime(time)} DELETED - TRACK LIMITS AT TURN ${this.deletedNotices % 2 ? 9 : 15} LAP ${me.laps} ${localClock(this.spec.recordingStartUtc + at(c.time), this.circuit.gmtOffset)}`,
        });
      }
    }
    this.feed.line(at(c.time), 'TimingAppData', {
      [number]: { Stints: { [String(me.stints - 1)]: { TotalLaps: me.runLaps } } },
    });
  }

  private lastSegmentBefore(fraction: number): number {
    let last = 0;
    this.layout.segEnds.forEach((end, index) => {
      if (end <= fraction) last = index;
    });
    return last;
  }

  /** Closes the session and builds the car data from the planned runs. */
  finish(): Session {
    const { feed, circuit, drivers, runs } = this;
    const epochMs = this.spec.recordingStartUtc;
    const endS = this.parts[this.parts.length - 1]!.endS;
    feed.sessionStatus(at(endS + 300), 'Finalised');
    feed.sessionStatus(at(endS + 330), 'Ends');
    const durationMs = at(endS + 330);

    const profile = speedProfile(circuit);
    const position = (
      car: number,
      s: number,
    ): { dist: number; pace: number; pit: boolean } | null => {
      for (const run of runs[car]!) {
        if (s < run.leaveAt || s >= run.returnAt) continue;
        for (const lap of run.laps) {
          if (s < lap.start || s >= lap.start + lap.time) continue;
          const from = lap.kind === 'out' ? circuit.pitExit : 0;
          const to = lap.kind === 'in' ? circuit.pitEntry : 1;
          const frac = from + ((s - lap.start) / lap.time) * (to - from);
          const pit =
            (lap.kind === 'out' && frac < circuit.pitExit + 0.01) ||
            (lap.kind === 'in' && frac > circuit.pitEntry - 0.01);
          return { dist: frac, pace: (circuit.qualifyingLap / lap.time) * (to - from), pit };
        }
      }
      return null;
    };
    const carData = carDataTopic(
      durationMs,
      epochMs,
      drivers.map((d) => String(d.number)),
      (index, when): Json => {
        const d = drivers[index]!;
        const where = position(index, when / 1000);
        if (!where) return { Channels: { '0': 0, '2': 0, '3': 0, '4': 0, '5': 0, '45': 0 } };
        if (where.pit) {
          return { Channels: { '0': 7400, '2': 78, '3': 2, '4': 16, '5': 0, '45': 0 } };
        }
        const ch = channelsAt(profile, where.dist, where.pace, false, d.number, when);
        return {
          Channels: {
            '0': ch.rpm,
            '2': ch.speed,
            '3': ch.gear,
            '4': ch.throttle,
            '5': ch.brake,
            '45': ch.drs,
          },
        };
      },
    );

    // On a run a car is on the racing line (beside it in the pit lane); between runs
    // it stands in its garage, which the feed reports off the track at the pit lane.
    const path = circuitPath(circuit);
    const garageAt = (index: number): number =>
      circuit.pitExit - 0.002 - ((index >> 1) * (circuit.pitExit + 1 - circuit.pitEntry)) / 12;
    const positionData = positionTopic(
      durationMs,
      epochMs,
      drivers.map((d) => String(d.number)),
      (index, when): Json => {
        const where = position(index, when / 1000);
        if (!where) {
          return { Status: 'OffTrack', ...groundAt(path, garageAt(index), PIT_LANE_OFFSET * 1.6) };
        }
        return {
          Status: 'OnTrack',
          ...groundAt(path, where.dist, where.pit ? PIT_LANE_OFFSET : 0),
        };
      },
    );

    return {
      source: '',
      messages: feed.messages,
      durationMs,
      epochMs,
      startEpochMs: epochMs + TIMED_PRE_START_MS,
      procedural: { CarData: carData, Position: positionData },
    };
  }
}

/** A practice or qualifying session from the first run to the flag; the same seed, the same session. */
export function simulateTimedSession(spec: SessionSpec, circuit: Circuit, seed: number): Session {
  const session = new TimedSession(spec, circuit, seed);
  session.announce();
  for (const crossing of session.crossings()) session.passLoop(crossing);
  return session.finish();
}
