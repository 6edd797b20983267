import { describe, expect, it } from 'vitest';
import type { Json } from '../src/merge.js';
import { SILVERSTONE } from '../src/synthetic/circuit.js';
import { sessionSpec, type SessionKind } from '../src/synthetic/meeting.js';
import { PRE_START_MS, RaceSimulation, type Car } from '../src/synthetic/race.js';

function race(kind: SessionKind = 'race', seed = 11): RaceSimulation {
  return new RaceSimulation(sessionSpec(kind, PRE_START_MS), SILVERSTONE, seed);
}

/** Race-control texts written so far, in time order. */
function controlTexts(sim: RaceSimulation): string[] {
  return sim.feed.messages
    .filter((m) => m.topic === 'RaceControlMessages')
    .flatMap((m) =>
      Object.values((m.data as { Messages: Record<string, { Message: string }> }).Messages),
    )
    .map((entry) => entry.Message);
}

function trackStatuses(sim: RaceSimulation): { offsetMs: number; status: string }[] {
  return sim.feed.messages
    .filter((m) => m.topic === 'TrackStatus')
    .map((m) => ({ offsetMs: m.offsetMs, status: (m.data as { Status: string }).Status }));
}

/** Timing patches written for one car. */
function linesOf(sim: RaceSimulation, car: Car, topic = 'TimingData'): Record<string, Json>[] {
  return sim.feed.messages
    .filter((m) => m.topic === topic)
    .map((m) => (m.data as { Lines?: Record<string, Record<string, Json>> }).Lines?.[car.key])
    .filter((line): line is Record<string, Json> => line !== undefined);
}

function stepUntil(sim: RaceSimulation, done: () => boolean, limit = 200_000): void {
  for (let i = 0; i < limit && !done(); i++) {
    if (!sim.step()) break;
  }
  expect(done()).toBe(true);
}

describe('pit stop', () => {
  it.each([
    { serving: false, boxMin: 2.1, boxMax: 2.9 },
    { serving: true, boxMin: 7.1, boxMax: 7.9 },
  ])('goes in, stands in the box, comes out on the new tyre (serving $serving)', (c) => {
    const sim = race();
    const car = sim.cars[4]!;
    car.stops = [{ lap: 2, compound: 'SOFT' }];
    car.penaltyToServe = c.serving;
    if (c.serving) sim.incident = { offender: car, victim: sim.cars[5]!, lap: 1 };

    stepUntil(sim, () => car.pit !== null);
    expect(car.lapsDone).toBe(1);
    expect(car.compound).toBe('SOFT');
    expect(car.stops).toEqual([]);

    stepUntil(sim, () => car.pit?.phase === 'box');
    const boxAt = car.dist;
    const boxedFrom = sim.t;
    stepUntil(sim, () => car.pit?.phase === 'out');
    expect(car.dist).toBe(boxAt);
    const stood = sim.t - boxedFrom;
    expect(stood).toBeGreaterThanOrEqual(c.boxMin - 0.2);
    expect(stood).toBeLessThanOrEqual(c.boxMax + 0.4);

    stepUntil(sim, () => car.pit === null);
    expect(car.pitsDone).toBe(1);
    expect(car.stint).toBe(1);
    expect(car.stintLaps).toBe(0);
    expect(car.penaltyToServe).toBe(false);

    const lines = linesOf(sim, car);
    expect(lines).toContainEqual({ InPit: true, PitOut: false });
    expect(lines).toContainEqual({ InPit: false, PitOut: true, NumberOfPitStops: 1 });
    const stints = linesOf(sim, car, 'TimingAppData')
      .map((l) => (l.Stints as Record<string, { Compound?: string }> | undefined)?.['1'])
      .filter(Boolean);
    expect(stints[0]).toMatchObject({ Compound: 'SOFT', New: 'true', TotalLaps: 0 });
    const served = controlTexts(sim).filter((m) => m.includes('PENALTY SERVED'));
    expect(served).toHaveLength(c.serving ? 1 : 0);
  });

  it('brings a stop planned for a lap already gone forward to the current lap', () => {
    const sim = race();
    const car = sim.cars[7]!;
    stepUntil(sim, () => car.lapsDone === 2);
    car.stops = [{ lap: 1, compound: 'HARD' }];
    stepUntil(sim, () => car.pit !== null);
    expect(car.lapsDone).toBe(2);
  });
});

describe('safety car', () => {
  it('is not called before its lap, then deploys once with an incident and cheap stops', () => {
    const sim = race();
    const lap = sim.events.safetyCarLap!;
    sim.safetyCarPhase(100, lap - 1 + 0.69);
    expect(sim.track).toBe('green');
    expect(sim.incident).toBeNull();

    sim.drsEnabled = true;
    sim.currentLap = lap;
    sim.safetyCarPhase(100, lap - 1 + 0.7);
    expect(sim.track).toBe('sc');
    expect(sim.underSafetyCar()).toBe(true);
    expect(sim.scInLap).toBe(lap + 3);
    expect(sim.drsEnabled).toBe(false);
    expect(sim.drsPendingLap).toBeNull();
    const { offender, victim } = sim.incident!;
    expect(offender).not.toBe(victim);
    expect(sim.positionOf(offender)).toBe(sim.positionOf(victim) + 1);
    // The victim pits for repairs at once; the offender keeps a stop to serve its penalty.
    expect(victim.stops[0]!.lap).toBeLessThanOrEqual(lap + 1);
    expect(offender.stops[0]!.lap).toBeGreaterThanOrEqual(lap + 5);

    expect(controlTexts(sim)).toEqual(
      expect.arrayContaining([
        expect.stringContaining('INCIDENT INVOLVING'),
        'SAFETY CAR DEPLOYED',
        'DRS DISABLED',
      ]),
    );
    expect(trackStatuses(sim).at(-1)).toEqual({ offsetMs: sim.at(100) + 3000, status: '4' });

    const before = sim.feed.messages.length;
    sim.safetyCarPhase(200, lap + 1);
    expect(sim.feed.messages.length).toBe(before);
  });

  it('never comes out in a sprint', () => {
    const sim = race('sprint');
    expect(sim.events.safetyCarLap).toBeNull();
    sim.safetyCarPhase(500, 10);
    expect(sim.track).toBe('green');
  });

  it('comes in after its laps, the field held behind it and the track green again', () => {
    const sim = race();
    stepUntil(sim, () => sim.track === 'sc');
    const deployedLap = sim.currentLap;
    const order = sim.order.filter((c) => !c.pit).map((c) => c.key);
    stepUntil(sim, () => sim.track === 'sc-in');
    expect(sim.currentLap).toBe(deployedLap + 3);
    // Nobody passes under the safety car except through the pit lane.
    const kept = sim.order.filter((c) => order.includes(c.key) && !c.pit && c.pitsDone === 0);
    const expected = order.filter((k) => kept.some((c) => c.key === k));
    expect(kept.map((c) => c.key)).toEqual(expected);
    stepUntil(sim, () => sim.track === 'green');
    expect(sim.currentLap).toBe(deployedLap + 4);
    expect(trackStatuses(sim).at(-1)!.status).toBe('1');
    expect(controlTexts(sim)).toContain('SAFETY CAR IN THIS LAP');
  });
});

describe('virtual safety car', () => {
  it('follows a stopped car: double yellow, deployed, ending, clear', () => {
    const sim = race();
    const lap = sim.events.vscLap;
    sim.vscPhase(1000, lap - 1 + 0.3);
    const car = sim.vscCar!;
    expect(car).not.toBeNull();
    expect(sim.retireAt).toBe(1000);

    // The chosen car stops once it reaches the far side of the lap.
    car.dist = lap - 1 + 0.4;
    sim.vscPhase(1001, lap);
    expect(car.retired).toBe(false);
    car.dist = lap - 1 + 0.55;
    sim.vscPhase(1002, lap);
    expect(car.retired).toBe(true);
    expect(sim.order.at(-1)).toBe(car);
    expect(sim.track).toBe('green');

    const steps: { t: number; track: string; status: string }[] = [
      { t: 1019, track: 'green', status: '2' },
      { t: 1020, track: 'vsc', status: '6' },
      { t: 1020 + SILVERSTONE.raceLap * 1.5, track: 'vsc-ending', status: '7' },
      { t: 1020 + SILVERSTONE.raceLap * 1.5 + 12, track: 'green', status: '1' },
    ];
    for (const step of steps) {
      sim.vscPhase(step.t, lap);
      expect(sim.track, `at ${step.t}`).toBe(step.track);
      expect(trackStatuses(sim).at(-1)!.status, `at ${step.t}`).toBe(step.status);
    }
    expect(sim.drsPendingLap).toBe(sim.currentLap + 1);
    expect(controlTexts(sim)).toEqual(
      expect.arrayContaining([
        'DOUBLE YELLOW IN TRACK SECTOR 9',
        `CAR ${car.key} (${car.driver.tla}) STOPPED ON TRACK AT TURN 9`,
        'VIRTUAL SAFETY CAR DEPLOYED',
        'VIRTUAL SAFETY CAR ENDING',
        'CLEAR IN TRACK SECTOR 9',
      ]),
    );
  });

  it('waits for a green track before a car is chosen', () => {
    const sim = race();
    sim.track = 'sc';
    sim.vscPhase(1000, sim.events.vscLap);
    expect(sim.vscCar).toBeNull();
  });
});

describe('finish', () => {
  it('shows the flag once, brings every car home and then stops stepping', () => {
    const sim = race('sprint', 3);
    while (sim.step());
    const laps = sim.laps;
    expect(controlTexts(sim).filter((m) => m === 'CHEQUERED FLAG')).toHaveLength(1);
    expect(sim.cars.every((c) => c.finished || c.retired)).toBe(true);
    const winner = sim.order[0]!;
    expect(winner.lapsDone).toBe(laps);
    for (const car of sim.cars.filter((c) => c.finished)) {
      expect(car.lapsDone).toBeLessThanOrEqual(laps);
      expect(car.lapsDone).toBeGreaterThanOrEqual(laps - 2);
    }
    // The slowing-down laps run two minutes past the last car home.
    expect(sim.t - sim.lastFinishAt!).toBeGreaterThan(120);
    expect(sim.t - sim.lastFinishAt!).toBeLessThan(120.5);

    const { t, steps } = sim;
    expect(sim.step()).toBe(false);
    expect(sim.done).toBe(true);
    expect([sim.t, sim.steps]).toEqual([t, steps]);

    const session = sim.finish();
    const statuses = session.messages
      .filter((m) => m.topic === 'SessionStatus')
      .map((m) => (m.data as { Status: string }).Status);
    expect(statuses.slice(-3)).toEqual(['Finished', 'Finalised', 'Ends']);
    expect(session.durationMs).toBe(sim.at(t) + 60_000);
  });
});
