import { describe, expect, it } from 'vitest';
import { applyMessage, type Json, type TopicState } from '../src/merge.js';
import { ReplayCursor, type Session } from '../src/session.js';
import { buildSyntheticSession } from '../src/synthetic/index.js';

type Line = Record<string, Json> & {
  Position?: string;
  GapToLeader?: string;
  IntervalToPositionAhead?: { Value?: string };
  NumberOfPitStops?: number;
  Retired?: boolean;
  KnockedOut?: boolean;
  BestLapTime?: { Value?: string };
};

function lines(state: TopicState, topic: string): Record<string, Line> {
  return ((state[topic] as { Lines?: Record<string, Line> } | undefined)?.Lines ?? {}) as Record<
    string,
    Line
  >;
}

/** Calls back with the served state at every distinct offset, and with each message. */
function walk(
  session: Session,
  atOffset: (state: TopicState, offsetMs: number) => void,
  onMessage?: (state: TopicState, topic: string, data: Json) => void,
): TopicState {
  const state: TopicState = {};
  const messages = session.messages;
  messages.forEach((message, index) => {
    applyMessage(state, message.topic, message.data);
    onMessage?.(state, message.topic, message.data);
    const next = messages[index + 1];
    if (!next || next.offsetMs !== message.offsetMs) atOffset(state, message.offsetMs);
  });
  return state;
}

function seconds(text: string): number | null {
  if (text.startsWith('LAP ')) return 0;
  return /^\+\d+\.\d{3}$/.test(text) ? Number(text.slice(1)) : null;
}

function controlTexts(state: TopicState): string[] {
  const topic = state.RaceControlMessages as { Messages: { Message: string }[] };
  return topic.Messages.map((m) => m.Message);
}

/** Race control only ever grows by one message, in time order, with no gaps. */
function controlProblems(session: Session): string[] {
  const problems: string[] = [];
  let count = 0;
  let last = '';
  for (const m of session.messages) {
    if (m.topic !== 'RaceControlMessages') continue;
    const messages = (m.data as { Messages: Json[] | Record<string, Json> }).Messages;
    const entries = Array.isArray(messages)
      ? messages.map((v, i) => [String(i), v] as const)
      : Object.entries(messages);
    for (const [index, value] of entries) {
      if (Number(index) !== count) problems.push(`message ${index} sent as number ${count}`);
      const utc = (value as { Utc: string }).Utc;
      if (utc < last) problems.push(`message ${index} stamped ${utc} after ${last}`);
      last = utc;
      count++;
    }
  }
  return problems;
}

const GAP_FORMAT = /^(\+\d+\.\d{3}|\d+L|LAP \d+|)$/;

describe.each([
  ['race', 52],
  ['sprint', 17],
] as const)('synthetic %s', (kind, laps) => {
  const session = buildSyntheticSession(kind, 1);
  const gapsAt = new Map<string, (number | null)[]>();
  const trackStatuses = new Set<string>();
  let rain = false;
  let overtakes = 0;
  let closeFights = 0;
  let lastLap = 0;
  const problems: string[] = [];
  const intervalProblems: string[] = [];
  const fastestHolders = new Set<string>();
  let lappedGaps = 0;
  let previousOrder: string[] = [];

  const final = walk(
    session,
    (state, offsetMs) => {
      const timing = lines(state, 'TimingData');
      const cars = Object.keys(timing);
      if (cars.length === 0) return;
      const positions = cars.map((car) => Number(timing[car]!.Position)).sort((a, b) => a - b);
      if (positions.join() !== cars.map((_, i) => i + 1).join()) {
        problems.push(`positions at ${offsetMs}: ${positions.join()}`);
      }
      const app = lines(state, 'TimingAppData');
      for (const car of cars) {
        const stints = (app[car]!.Stints as Json[]).length;
        if (timing[car]!.NumberOfPitStops !== stints - 1) {
          problems.push(
            `car ${car} at ${offsetMs}: ${timing[car]!.NumberOfPitStops} stops, ${stints} stints`,
          );
        }
      }
      const lap = (state.LapCount as { CurrentLap: number }).CurrentLap;
      if (lap < lastLap) problems.push(`lap count fell from ${lastLap} to ${lap} at ${offsetMs}`);
      lastLap = lap;
      trackStatuses.add((state.TrackStatus as { Status: string }).Status);
      if ((state.WeatherData as { Rainfall: string }).Rainfall === '1') rain = true;
      const order = [...cars].sort(
        (a, b) => Number(timing[a]!.Position) - Number(timing[b]!.Position),
      );
      // An overtake: a running car moves ahead of one that is neither pitting nor out.
      order.forEach((car, index) => {
        const before = previousOrder.indexOf(car);
        if (before > index && !timing[car]!.InPit) {
          const passed = previousOrder[index]!;
          if (passed !== car && !timing[passed]!.InPit && !timing[passed]!.Retired) overtakes++;
        }
      });
      previousOrder = order;
    },
    (state, topic, data) => {
      if (topic !== 'TimingData') return;
      const patch = (data as { Lines?: Record<string, Line> }).Lines ?? {};
      const timing = lines(state, 'TimingData');
      for (const [car, line] of Object.entries(patch)) {
        const lastLapTime = line.LastLapTime as { OverallFastest?: boolean } | undefined;
        if (lastLapTime?.OverallFastest === true) fastestHolders.add(car);
        if (line.GapToLeader === undefined || line.GapToLeader === '') continue;
        if (!GAP_FORMAT.test(line.GapToLeader)) problems.push(`gap format ${line.GapToLeader}`);
        const interval = line.IntervalToPositionAhead?.Value ?? '';
        if (!GAP_FORMAT.test(interval)) problems.push(`interval format ${interval}`);
        if (/^\d+L$/.test(line.GapToLeader)) lappedGaps++;
        const history = gapsAt.get(car) ?? [];
        gapsAt.set(car, history);
        const loop = history.length;
        const gap = seconds(line.GapToLeader);
        history.push(gap);
        const position = Number(timing[car]!.Position);
        const intervalSeconds = seconds(interval);
        if (position === 1 || gap === null || intervalSeconds === null) continue;
        if (intervalSeconds < 1) closeFights++;
        const ahead = Object.keys(timing).find(
          (c) => Number(timing[c]!.Position) === position - 1,
        )!;
        const aheadGap = gapsAt.get(ahead)?.[loop];
        if (aheadGap === undefined || aheadGap === null) {
          intervalProblems.push(`car ${ahead} ahead of ${car} has no gap at loop ${loop}`);
          continue;
        }
        // Both gaps and the interval are times at the same timing loop.
        if (Math.abs(intervalSeconds - (gap - aheadGap)) > 0.0015) {
          problems.push(
            `car ${car} loop ${loop}: interval ${interval}, gaps ${gap} and ${aheadGap}`,
          );
        }
      }
    },
  );

  it('keeps positions 1..N unique, stops equal to stints less one, and the lap count rising', () => {
    expect(problems.slice(0, 10)).toEqual([]);
    expect(Object.keys(lines(final, 'TimingData'))).toHaveLength(22);
    expect(final.LapCount).toEqual({ CurrentLap: laps, TotalLaps: laps });
  });

  it('reports intervals that agree with the gaps at the same timing loop', () => {
    expect(intervalProblems.slice(0, 10)).toEqual([]);
    const checked = [...gapsAt.values()].reduce((sum, h) => sum + h.length, 0);
    expect(checked).toBeGreaterThan(22 * laps * 20);
  });

  it('has close fights, overtakes and several holders of the fastest lap', () => {
    expect(closeFights).toBeGreaterThan(100);
    expect(overtakes).toBeGreaterThanOrEqual(kind === 'race' ? 15 : 4);
    expect(fastestHolders.size).toBeGreaterThanOrEqual(2);
  });

  it('runs the race from lights out to the flag', () => {
    expect(controlProblems(session)).toEqual([]);
    const statuses = session.messages
      .filter((m) => m.topic === 'SessionStatus')
      .map((m) => (m.data as { Status: string }).Status);
    expect(statuses).toEqual(['Inactive', 'Started', 'Finished', 'Finalised', 'Ends']);
    const texts = controlTexts(final);
    expect(texts[0]).toBe('GREEN LIGHT - PIT EXIT OPEN');
    expect(texts).toContain('DRS ENABLED');
    expect(texts).toContain('DRS DISABLED');
    expect(texts.some((t) => /^YELLOW IN TRACK SECTOR \d+$/.test(t))).toBe(true);
    expect(texts).toContain('VIRTUAL SAFETY CAR DEPLOYED');
    expect(texts).toContain('VIRTUAL SAFETY CAR ENDING');
    expect(texts.some((t) => / STOPPED ON TRACK /.test(t))).toBe(true);
    expect(texts[texts.length - 1]).toBe('CHEQUERED FLAG');
    const timing = lines(final, 'TimingData');
    const retired = Object.keys(timing).filter((car) => timing[car]!.Retired === true);
    expect(retired).toHaveLength(1);
    expect(Number(timing[retired[0]!]!.Position)).toBe(22);
    for (const status of ['1', '2', '6', '7']) expect(trackStatuses).toContain(status);
  });

  if (kind === 'race') {
    it('adds the safety car, rain, stops and a penalty served at a stop', () => {
      const texts = controlTexts(final);
      expect(texts).toContain('SAFETY CAR DEPLOYED');
      expect(texts).toContain('SAFETY CAR IN THIS LAP');
      expect(trackStatuses).toContain('4');
      expect(rain).toBe(true);
      // The slowest cars are lapped late on: shown a lap down, waved blue flags.
      expect(lappedGaps).toBeGreaterThan(0);
      expect(
        texts.some((t) =>
          /^WAVED BLUE FLAG FOR CAR \d+ \([A-Z]{3}\) TIMED AT \d\d:\d\d:\d\d$/.test(t),
        ),
      ).toBe(true);
      const penalty = texts.find((t) =>
        /^FIA STEWARDS: 5 SECOND TIME PENALTY FOR CAR \d+ \([A-Z]{3}\)/.test(t),
      );
      expect(penalty).toBeDefined();
      expect(texts).toContain(
        `FIA STEWARDS: PENALTY SERVED - ${penalty!.slice('FIA STEWARDS: '.length)}`,
      );
      const timing = lines(final, 'TimingData');
      const stops = Object.values(timing).map((line) => line.NumberOfPitStops ?? 0);
      expect(
        Math.min(...stops.filter((_, i) => !Object.values(timing)[i]!.Retired)),
      ).toBeGreaterThanOrEqual(1);
      expect(Math.max(...stops)).toBeGreaterThanOrEqual(2);
      const compounds = new Set(
        Object.values(lines(final, 'TimingAppData')).flatMap((line) =>
          (line.Stints as { Compound: string }[]).map((s) => s.Compound),
        ),
      );
      expect([...compounds].sort()).toEqual(['HARD', 'MEDIUM', 'SOFT']);
    });
  }

  it('sends car data several times a second with plausible channels', () => {
    const cursor = new ReplayCursor(session);
    let drsOpen = 0;
    let topSpeed = 0;
    for (let t = 2 * 60_000; t < session.durationMs - 300_000; t += 97_000) {
      const entries = (
        cursor.stateAt(t).CarData as {
          Entries: { Utc: string; Cars: Record<string, { Channels: Record<string, number> }> }[];
        }
      ).Entries;
      expect(entries).toHaveLength(4);
      expect(Date.parse(entries[3]!.Utc) - Date.parse(entries[0]!.Utc)).toBe(750);
      for (const entry of entries) {
        expect(Object.keys(entry.Cars)).toHaveLength(22);
        for (const { Channels: c } of Object.values(entry.Cars)) {
          expect(c['3']).toBeGreaterThanOrEqual(0);
          expect(c['3']).toBeLessThanOrEqual(8);
          for (const channel of ['4', '5'])
            expect(c[channel]! >= 0 && c[channel]! <= 100).toBe(true);
          if (c['45']! > 7) drsOpen++;
          topSpeed = Math.max(topSpeed, c['2']!);
        }
      }
    }
    expect(topSpeed).toBeGreaterThan(280);
    expect(topSpeed).toBeLessThan(345);
    if (kind === 'race') expect(drsOpen).toBeGreaterThan(0);
  });

  it('starts the session clock at lights out', () => {
    const started = session.messages.find(
      (m) => m.topic === 'SessionStatus' && (m.data as { Status: string }).Status === 'Started',
    )!;
    expect(session.startEpochMs).toBe(session.epochMs + started.offsetMs);
  });
});

describe('synthetic sessions are deterministic', () => {
  it('repeats a seed exactly and changes with another', () => {
    const a = buildSyntheticSession('sprint', 7);
    const b = buildSyntheticSession('sprint', 7);
    const c = buildSyntheticSession('sprint', 8);
    expect(JSON.stringify(a.messages)).toBe(JSON.stringify(b.messages));
    expect(JSON.stringify(a.procedural!.CarData!(600_000))).toBe(
      JSON.stringify(b.procedural!.CarData!(600_000)),
    );
    expect(JSON.stringify(a.messages)).not.toBe(JSON.stringify(c.messages));
  });
});

describe('synthetic qualifying', () => {
  const session = buildSyntheticSession('qualifying', 1);
  const parts: number[] = [];
  const problems: string[] = [];
  const final = walk(session, (state, offsetMs) => {
    const timing = lines(state, 'TimingData');
    const cars = Object.keys(timing);
    if (cars.length === 0) return;
    const part = (state.TimingData as { SessionPart: number }).SessionPart;
    if (parts[parts.length - 1] !== part) parts.push(part);
    const positions = cars.map((car) => Number(timing[car]!.Position)).sort((a, b) => a - b);
    if (positions.join() !== cars.map((_, i) => i + 1).join())
      problems.push(`positions at ${offsetMs}`);
  });

  it('runs three parts and knocks six cars out after each of the first two', () => {
    expect(controlProblems(session)).toEqual([]);
    expect(problems).toEqual([]);
    expect(parts).toEqual([0, 1, 2, 3]);
    const timing = lines(final, 'TimingData');
    const out = Object.values(timing).filter((line) => line.KnockedOut === true);
    expect(out).toHaveLength(12);
    expect(out.map((line) => Number(line.Position)).sort((a, b) => a - b)).toEqual([
      11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    ]);
    expect(final.LapCount).toBeUndefined();
    expect((final.TimingData as { NoEntries: number[] }).NoEntries).toEqual([22, 16, 10]);
  });

  it('orders the last ten by their Q3 best lap', () => {
    const timing = lines(final, 'TimingData');
    const top = Object.values(timing)
      .filter((line) => !line.KnockedOut)
      .sort((a, b) => Number(a.Position) - Number(b.Position))
      .map((line) => line.BestLapTime!.Value!);
    expect(top).toHaveLength(10);
    // A car without a lap in the final part (a deleted time) ranks behind those with one.
    const timed = top.filter((t) => t !== '');
    expect(timed.length).toBeGreaterThanOrEqual(8);
    expect(top.slice(0, timed.length)).toEqual(timed);
    expect(timed.every((t) => /^1:\d{2}\.\d{3}$/.test(t))).toBe(true);
    expect([...timed].sort()).toEqual(timed);
  });
});

describe('synthetic practice', () => {
  it('ranks by best lap with the differences to the fastest', () => {
    const session = buildSyntheticSession('practice', 1);
    const final = walk(session, () => undefined);
    const ranked = Object.values(lines(final, 'TimingData')).sort(
      (a, b) => Number(a.Position) - Number(b.Position),
    );
    expect(ranked).toHaveLength(22);
    expect(ranked[0]!.TimeDiffToFastest).toBe('');
    const best = ranked.map((line) => line.BestLapTime!.Value!);
    expect([...best].sort()).toEqual(best);
    for (const line of ranked.slice(1)) expect(line.TimeDiffToFastest).toMatch(/^\+\d+\.\d{3}$/);
    expect(Math.max(...ranked.map((line) => line.NumberOfLaps as number))).toBeGreaterThan(12);
  });
});
