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
import { gap, lapTime, reading } from './format.js';
import { DRIVERS, driverList, type Driver } from './grid.js';
import { sessionInfo, type SessionSpec } from './meeting.js';

/** Time before the first session part starts. */
export const TIMED_PRE_START_MS = 60_000;

type LapKind = 'out' | 'push' | 'cool' | 'in';

interface Part {
  startS: number;
  endS: number;
  /** Cars still running in this part (qualifying knocks the slowest out). */
  entries: number;
}

interface PlannedLap {
  kind: LapKind;
  /** Session seconds at which the car passes the start of this lap's first timed stretch. */
  start: number;
  time: number;
  deleted: boolean;
  compound: string;
  part: number;
}

interface Run {
  part: number;
  leaveAt: number;
  compound: string;
  fresh: boolean;
  laps: PlannedLap[];
  returnAt: number;
}

interface Crossing {
  car: number;
  run: Run;
  lap: PlannedLap;
  /** Segment index within the lap (0-based). */
  segment: number;
  time: number;
  lineCrossing: boolean;
}

/**
 * Practice and qualifying: cars go out in runs (an out lap, quick laps and
 * cool-down laps, an in lap), never racing each other; the order is the
 * order of best lap times. Qualifying has three parts with the slowest cars
 * knocked out after the first two.
 */
export function simulateTimedSession(spec: SessionSpec, circuit: Circuit, seed: number): Session {
  const rng = new Rng(seed);
  const qualifying = spec.kind === 'qualifying';
  const epochMs = spec.recordingStartUtc;
  const feed = new FeedWriter(epochMs);
  const pre = TIMED_PRE_START_MS / 1000;
  const at = (s: number): number => s * 1000;

  const parts: Part[] = qualifying
    ? [
        { startS: pre, endS: pre + 18 * 60, entries: 22 },
        { startS: pre + 25 * 60, endS: pre + 40 * 60, entries: 16 },
        { startS: pre + 48 * 60, endS: pre + 60 * 60, entries: 10 },
      ]
    : [{ startS: pre, endS: pre + 60 * 60, entries: 22 }];

  // Segment layout, as in the race.
  const segEnds: number[] = [];
  const sectorOf: number[] = [];
  let share = 0;
  circuit.segments.forEach((count, sector) => {
    for (let k = 0; k < count; k++) {
      segEnds.push(share + ((k + 1) / count) * circuit.sectorShares[sector]!);
      sectorOf.push(sector);
    }
    share += circuit.sectorShares[sector]!;
  });
  segEnds[segEnds.length - 1] = 1;
  const perLap = segEnds.length;
  const inSector = (j: number): number => {
    let k = j;
    for (let s = 0; s < sectorOf[j]!; s++) k -= circuit.segments[s]!;
    return k;
  };

  const carRng = rng.fork(3);
  const drivers: Driver[] = [...DRIVERS];
  const form = new Map(drivers.map((d) => [d, carRng.normal(0, 0.12)]));
  const pushLap = (d: Driver, s: number, compound: string): number => {
    const progress = (s - pre) / (parts[parts.length - 1]!.endS - pre);
    const tyre = compound === 'SOFT' ? 0 : compound === 'MEDIUM' ? 0.55 : 0.95;
    const fuel = qualifying ? 0 : carRng.chance(0.5) ? 1.6 : 0.3;
    return (
      circuit.qualifyingLap +
      d.team.deficit * 0.9 +
      d.skill +
      (form.get(d) ?? 0) +
      tyre +
      fuel -
      0.8 * progress +
      carRng.normal(0, 0.16)
    );
  };

  // Plan every car's runs up front: nobody races anybody here.
  const runs: Run[][] = drivers.map(() => []);
  const lapsOf = (
    d: Driver,
    part: number,
    leaveAt: number,
    compound: string,
    quick: number,
  ): Run => {
    const laps: PlannedLap[] = [];
    let clock = leaveAt;
    const outTime = pushLap(d, clock, compound) * 1.38;
    laps.push({ kind: 'out', start: clock, time: outTime, deleted: false, compound, part });
    clock += outTime;
    for (let i = 0; i < quick; i++) {
      const time = pushLap(d, clock, compound);
      laps.push({ kind: 'push', start: clock, time, deleted: carRng.chance(0.05), compound, part });
      clock += time;
      if (i < quick - 1) {
        const cool = time * 1.42;
        laps.push({ kind: 'cool', start: clock, time: cool, deleted: false, compound, part });
        clock += cool;
      }
    }
    const inTime = pushLap(d, clock, compound) * 1.3;
    laps.push({ kind: 'in', start: clock, time: inTime, deleted: false, compound, part });
    clock += inTime;
    return { part, leaveAt, compound, fresh: true, laps, returnAt: clock };
  };
  drivers.forEach((d, index) => {
    parts.forEach((part, partIndex) => {
      if (qualifying && partIndex > 0) return; // later parts are planned once the cut is known
      let leave = part.startS + carRng.range(20, 240);
      while (leave < part.endS - 200) {
        const compound = qualifying ? 'SOFT' : carRng.pick(['SOFT', 'MEDIUM', 'MEDIUM', 'HARD']);
        const quick = qualifying ? carRng.int(1, 2) : carRng.int(2, 7);
        const run = lapsOf(d, partIndex, leave, compound, quick);
        runs[index]!.push(run);
        leave = run.returnAt + carRng.range(qualifying ? 240 : 300, qualifying ? 420 : 900);
      }
    });
  });
  if (qualifying) {
    // Knock-outs follow the planned best times of each part.
    let alive = drivers.map((_, i) => i);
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
          const run = lapsOf(drivers[i]!, partIndex, leave, 'SOFT', carRng.int(1, 2));
          runs[i]!.push(run);
          leave = run.returnAt + carRng.range(200, 400);
        }
      }
    }
  }

  // --- Initial topics -------------------------------------------------------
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

  // --- Weather, every minute ------------------------------------------------
  const weather = rng.fork(4);
  let air = 20 + weather.range(0, 4);
  let trackTemp = air + 12 + weather.range(0, 6);
  const lastS = parts[parts.length - 1]!.endS + 420;
  for (let s = 0; s <= lastS; s += 60) {
    air += weather.normal(0, 0.05);
    trackTemp += weather.normal(0.05, 0.15);
    feed.push(at(s), 'WeatherData', {
      AirTemp: reading(air),
      Humidity: reading(48 + weather.normal(0, 1)),
      Pressure: reading(1010.2 + weather.normal(0, 0.1)),
      Rainfall: '0',
      TrackTemp: reading(trackTemp),
      WindDirection: String(Math.round(220 + weather.normal(0, 10))),
      WindSpeed: reading(Math.max(0.2, 1.8 + weather.normal(0, 0.4))),
    });
  }

  // --- Session parts ----------------------------------------------------------
  parts.forEach((part, index) => {
    feed.sessionStatus(at(part.startS), 'Started');
    if (qualifying) feed.push(at(part.startS), 'TimingData', { SessionPart: index + 1 });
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

  // --- Crossings in time order ------------------------------------------------
  const crossings: Crossing[] = [];
  runs.forEach((carRuns, car) => {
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
  crossings.sort((a, b) => a.time - b.time);

  // --- Timing --------------------------------------------------------------------
  interface Standing {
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
  const standing: Standing[] = drivers.map(() => ({
    best: Infinity,
    bestPart: [Infinity, Infinity, Infinity],
    laps: 0,
    runLaps: 0,
    pits: 0,
    stints: 0,
    bestSectors: [Infinity, Infinity, Infinity],
    bestSegments: new Array<number>(perLap).fill(Infinity),
    lastCross: 0,
    sectorStart: 0,
    knockedOut: false,
    onTrack: false,
  }));
  let order = drivers.map((_, i) => i);
  let currentPart = 0;
  const overallSegments = new Array<number>(perLap).fill(Infinity);
  const overallSectors = [Infinity, Infinity, Infinity];
  let overallBest = Infinity;
  const shown = new Map<string, string>();

  const bestIn = (i: number): number =>
    qualifying ? standing[i]!.bestPart[currentPart]! : standing[i]!.best;

  /** Re-ranks the field by best time and sends what changed. */
  const rank = (s: number): void => {
    const alive = order.filter((i) => !standing[i]!.knockedOut);
    const out = order.filter((i) => standing[i]!.knockedOut);
    alive.sort((a, b) => bestIn(a) - bestIn(b) || order.indexOf(a) - order.indexOf(b));
    order = [...alive, ...out];
    const patch: Record<number, Json> = {};
    const app: Record<number, Json> = {};
    const fastest = bestIn(order[0]!);
    order.forEach((i, index) => {
      const number = drivers[i]!.number;
      const position = String(index + 1);
      const entry: Record<string, Json> = {};
      if (shown.get(`${number}:pos`) !== position) {
        shown.set(`${number}:pos`, position);
        entry.Position = position;
        entry.Line = index + 1;
        app[number] = { Line: index + 1 };
      }
      if (!standing[i]!.knockedOut) {
        const mine = bestIn(i);
        const ahead = index > 0 ? bestIn(order[index - 1]!) : mine;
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
    if (Object.keys(patch).length > 0) feed.line(at(s), 'TimingData', patch);
    if (Object.keys(app).length > 0) feed.line(at(s), 'TimingAppData', app);
  };

  const knockOut = (partIndex: number, s: number): void => {
    const keep = parts[partIndex + 1]!.entries;
    const alive = order.filter((i) => !standing[i]!.knockedOut);
    const patch: Record<number, Json> = {};
    alive.slice(keep).forEach((i) => {
      standing[i]!.knockedOut = true;
      patch[drivers[i]!.number] = { KnockedOut: true };
    });
    alive.slice(0, keep).forEach((i) => {
      patch[drivers[i]!.number] = { BestLapTime: { Value: '' } };
    });
    feed.line(at(s), 'TimingData', patch);
    currentPart = partIndex + 1;
    rank(s);
  };

  const partEnds = parts.map((p) => p.endS);
  let nextCut = qualifying ? 0 : -1;
  let deletedNotices = 0;
  for (const c of crossings) {
    while (nextCut >= 0 && nextCut < parts.length - 1 && c.time > partEnds[nextCut]! + 150) {
      knockOut(nextCut, partEnds[nextCut]! + 150);
      nextCut += 1;
    }
    const me = standing[c.car]!;
    const d = drivers[c.car]!;
    const number = d.number;
    const line: Record<string, Json> = {};
    if (!me.onTrack) {
      me.onTrack = true;
      me.stints += 1;
      me.runLaps = 0;
      me.lastCross = c.run.leaveAt;
      me.sectorStart = c.run.leaveAt;
      const leave = at(c.run.leaveAt);
      feed.line(leave, 'TimingData', { [number]: { InPit: false, PitOut: true } });
      feed.line(leave, 'TimingAppData', {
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
      if (segTime < overallSegments[j]! && timed) {
        overallSegments[j] = segTime;
        status = 2051;
      }
    }
    const sector = sectorOf[j]!;
    const sectors: Record<string, Json> = {
      [String(sector)]: { Segments: { [String(inSector(j))]: { Status: status } } },
    };
    const sectorEnd = j === perLap - 1 || sectorOf[j + 1] !== sector;
    if (sectorEnd && !(c.lap.kind === 'out' && sector === 0)) {
      closeSector(sectors, sector, c.time - me.sectorStart, me.bestSectors, overallSectors, timed);
      const trap = (['I1', 'I2', 'FL'] as const)[sector]!;
      const pace = c.lap.kind === 'push' ? 1 : 0.8;
      line.Speeds = {
        [trap]: {
          Value: String(Math.round(circuit.traps[trap] * pace + jitter(number, j, c.time) * 3)),
        },
      };
    }
    if (sectorEnd) me.sectorStart = c.time;
    line.Sectors = sectors;
    if (c.lineCrossing) {
      me.laps += 1;
      me.runLaps += 1;
      line.NumberOfLaps = me.laps;
      if (c.lap.kind !== 'out') {
        const time = c.lap.time;
        const valid =
          c.lap.kind === 'push' && !c.lap.deleted && c.time <= partEnds[c.lap.part]! + 150;
        const personal = valid && time < me.best;
        const overall = valid && time < overallBest;
        line.LastLapTime = {
          Value: lapTime(time),
          Status: 0,
          OverallFastest: overall,
          PersonalFastest: personal,
        };
        if (personal) me.best = time;
        if (overall) overallBest = time;
        if (valid && time < me.bestPart[c.lap.part]!) {
          me.bestPart[c.lap.part] = time;
          if (c.lap.part === currentPart || !qualifying) {
            line.BestLapTime = { Value: lapTime(time), Lap: me.laps };
          }
          if (qualifying)
            line.BestLapTimes = { [String(c.lap.part)]: { Value: lapTime(time), Lap: me.laps } };
        }
        if (c.lap.deleted) {
          deletedNotices++;
          feed.control(at(c.time + 20), null, {
            Category: 'Other',
            Message: `CAR ${number} (${d.tla}) TIME ${lapTime(time)} DELETED - TRACK LIMITS AT TURN ${deletedNotices % 2 ? 9 : 15} LAP ${me.laps} ${localClock(epochMs + at(c.time), circuit.gmtOffset)}`,
          });
        }
      }
      feed.line(at(c.time), 'TimingAppData', {
        [number]: { Stints: { [String(me.stints - 1)]: { TotalLaps: me.runLaps } } },
      });
    }
    line.PitOut = false;
    feed.line(at(c.time), 'TimingData', { [number]: line });
    if (c.lineCrossing) rank(c.time);
    if (c.lap.kind === 'in' && j === lastSegmentBefore(circuit.pitEntry)) {
      me.onTrack = false;
      me.pits += 1;
      feed.line(at(c.run.returnAt), 'TimingData', {
        [number]: { InPit: true, NumberOfPitStops: me.pits },
      });
    }
  }
  function lastSegmentBefore(fraction: number): number {
    let last = 0;
    segEnds.forEach((end, index) => {
      if (end <= fraction) last = index;
    });
    return last;
  }

  const endS = parts[parts.length - 1]!.endS;
  feed.sessionStatus(at(endS + 300), 'Finalised');
  feed.sessionStatus(at(endS + 330), 'Ends');
  const durationMs = at(endS + 330);

  // --- Car data ---------------------------------------------------------------------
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
      if (where.pit) return { Channels: { '0': 7400, '2': 78, '3': 2, '4': 16, '5': 0, '45': 0 } };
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

  return {
    source: '',
    messages: feed.messages,
    durationMs,
    epochMs,
    startEpochMs: epochMs + TIMED_PRE_START_MS,
    procedural: { CarData: carData },
  };
}
