import { describe, expect, it } from 'vitest';
import type { Json } from '../src/merge.js';
import { SILVERSTONE } from '../src/synthetic/circuit.js';
import { sessionSpec, type SessionKind } from '../src/synthetic/meeting.js';
import { ReplayCursor } from '../src/session.js';
import { TIMED_PRE_START_MS, TimedSession, simulateTimedSession } from '../src/synthetic/timed.js';

function session(kind: SessionKind, seed = 5): TimedSession {
  return new TimedSession(sessionSpec(kind, TIMED_PRE_START_MS), SILVERSTONE, seed);
}

type Line = Record<string, Json>;

function timingLines(s: TimedSession): Record<string, Line>[] {
  return s.feed.messages
    .filter((m) => m.topic === 'TimingData')
    .map((m) => (m.data as { Lines?: Record<string, Line> }).Lines ?? {});
}

describe('planned runs', () => {
  it.each([1, 2, 3])('chain an out lap, %i flying laps with cool-downs and an in lap', (quick) => {
    const s = session('practice');
    const run = s.planRun(s.drivers[0]!, 0, 500, 'MEDIUM', quick);
    const kinds = run.laps.map((l) => l.kind);
    expect(kinds[0]).toBe('out');
    expect(kinds.at(-1)).toBe('in');
    expect(kinds.filter((k) => k === 'push')).toHaveLength(quick);
    expect(kinds.filter((k) => k === 'cool')).toHaveLength(quick - 1);
    // Each lap starts where the one before ended, and the run ends with the in lap.
    let clock = 500;
    for (const lap of run.laps) {
      expect(lap.start).toBeCloseTo(clock, 9);
      clock += lap.time;
    }
    expect(run.returnAt).toBeCloseTo(clock, 9);
    const push = run.laps.find((l) => l.kind === 'push')!;
    expect(run.laps[0]!.time).toBeGreaterThan(push.time);
  });
});

describe('qualifying cut', () => {
  it('knocks out the slowest after each part and ranks them behind the rest', () => {
    const s = session('qualifying');
    s.announce();
    const crossings = s.crossings();
    const firstEnd = s.parts[0]!.endS;
    for (const c of crossings.filter((c) => c.time <= firstEnd + 150)) s.passLoop(c);
    expect(s.currentPart).toBe(0);
    const ranked = [...s.order];

    s.knockOut(0, firstEnd + 150);
    expect(s.currentPart).toBe(1);
    const out = s.order.filter((i) => s.standing[i]!.knockedOut);
    expect(out).toHaveLength(22 - 16);
    expect(s.order.slice(16)).toEqual(out);
    // The cut follows the first part's classification.
    expect(out.sort()).toEqual(ranked.slice(16).sort());
    const patch = timingLines(s).find((l) => Object.values(l).some((v) => v.KnockedOut === true))!;
    for (const i of out) expect(patch[String(s.drivers[i]!.number)]).toEqual({ KnockedOut: true });
    // The survivors start the second part without a best time to show.
    const survivor = String(s.drivers[s.order[0]!]!.number);
    expect(patch[survivor]).toEqual({ BestLapTime: { Value: '' } });
    // Nobody knocked out runs again.
    for (const c of crossings.filter((c) => c.time > firstEnd + 150)) {
      expect(out).not.toContain(c.car);
    }
  });

  it('cuts between parts while replaying the crossings, and never in practice', () => {
    const q = session('qualifying');
    q.announce();
    for (const c of q.crossings()) q.passLoop(c);
    expect(q.currentPart).toBe(2);
    expect(q.standing.filter((st) => st.knockedOut)).toHaveLength(22 - 10);

    const p = session('practice');
    p.announce();
    for (const c of p.crossings()) p.passLoop(c);
    expect(p.currentPart).toBe(0);
    expect(p.standing.some((st) => st.knockedOut)).toBe(false);
  });
});

describe('a lap at the line', () => {
  it('counts a clean flying lap and ignores a deleted one', () => {
    const s = session('practice', 9);
    s.announce();
    const crossings = s.crossings();
    const deleted = crossings.find((c) => c.lineCrossing && c.lap.deleted);
    expect(deleted, 'seed 9 plans a deleted lap').toBeDefined();
    for (const c of crossings) {
      const before = s.standing[c.car]!.best;
      s.passLoop(c);
      if (c !== deleted) continue;
      expect(s.standing[c.car]!.best).toBe(before);
      const line = timingLines(s).at(-1)![String(s.drivers[c.car]!.number)]!;
      expect(line.LastLapTime).toMatchObject({ PersonalFastest: false, OverallFastest: false });
      expect(line.BestLapTime).toBeUndefined();
      break;
    }
    const notices = s.feed.messages
      .filter((m) => m.topic === 'RaceControlMessages')
      .flatMap((m) =>
        Object.values((m.data as { Messages: Record<string, { Message: string }> }).Messages),
      )
      .map((e) => e.Message);
    expect(notices.some((m) => m.includes('DELETED - TRACK LIMITS'))).toBe(true);
  });

  it('leaves the pits at the start of a run and returns at its end', () => {
    const s = session('practice');
    s.announce();
    const car = 3;
    const runs = s.runs[car]!;
    for (const c of s.crossings()) {
      s.passLoop(c);
      if (c.car === car && c.run === runs[0] && c.lap.kind === 'out' && c.segment === 1) {
        expect(s.standing[car]!.onTrack).toBe(true);
      }
    }
    const mine = timingLines(s)
      .map((l) => l[String(s.drivers[car]!.number)])
      .filter(Boolean);
    expect(mine.filter((l) => l!.PitOut === true)).toHaveLength(runs.length);
    expect(s.standing[car]!.pits).toBe(runs.length);
    expect(s.standing[car]!.onTrack).toBe(false);
    const pitIns = mine.filter((l) => l!.InPit === true).map((l) => l!.NumberOfPitStops);
    // The first is the line before the session: every car starts in its garage.
    expect(pitIns).toEqual([0, ...runs.map((_, i) => i + 1)]);
  });
});

describe('session clock and part', () => {
  // Seconds from the start of the recording: the first part starts one minute in.
  const pre = TIMED_PRE_START_MS / 1000;
  const stateAt = (kind: SessionKind, s: number) =>
    new ReplayCursor(
      simulateTimedSession(sessionSpec(kind, TIMED_PRE_START_MS), SILVERSTONE, 5),
    ).stateAt(s * 1000);

  it.each([
    // before Q1: its length stands; one second in it runs; at the flag it stands at zero
    [pre - 10, '00:18:00', false, 0],
    [pre + 1, '00:17:59', true, 1],
    [pre + 18 * 60, '00:00:00', false, 1],
    // the cut moves the timing to Q2 before it starts; Q2's length goes up in the break
    [pre + 18 * 60 + 150, '00:00:00', false, 2],
    [pre + 23 * 60, '00:15:00', false, 2],
    [pre + 25 * 60 + 30, '00:14:59', true, 2],
    [pre + 48 * 60 + 1, '00:11:59', true, 3],
  ])('qualifying at %is: %s left, running %s, part %i', (s, remaining, running, part) => {
    const state = stateAt('qualifying', s);
    const clock = state.ExtrapolatedClock as Record<string, Json>;
    expect(clock.Remaining).toBe(remaining);
    expect(clock.Extrapolating).toBe(running);
    // The clock's moment is the recording's own time line, as the live-timing clock's.
    expect(Date.parse(String(clock.Utc))).toBeLessThanOrEqual(
      sessionSpec('qualifying', TIMED_PRE_START_MS).recordingStartUtc + s * 1000,
    );
    expect((state.TimingData as Record<string, Json>).SessionPart).toBe(part);
  });

  it('runs one hour of practice without parts', () => {
    const state = stateAt('practice', pre + 30 * 60);
    expect(state.ExtrapolatedClock).toMatchObject({ Remaining: '00:59:59', Extrapolating: true });
    expect(state.TimingData).not.toHaveProperty('SessionPart');
  });
});
