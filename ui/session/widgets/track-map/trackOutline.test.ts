import { describe, expect, it } from "vitest";
import type { CarPlace, PositionSample } from "../../../lib/mv/position";
import {
  OutlineBuilder,
  distanceToSegment,
  outlinePath,
  routeAlong,
  type Point,
} from "./trackOutline";

// A stadium-shaped circuit: two 1.5 km straights joined by
// half circles of 400 m radius, in feed units (a tenth of a metre).
const STRAIGHT = 15_000;
const RADIUS = 4_000;
const LAP = 2 * STRAIGHT + 2 * Math.PI * RADIUS;

function onCircuit(fraction: number, lateral = 0): Point {
  let d = (((fraction % 1) + 1) % 1) * LAP;
  if (d < STRAIGHT) return { x: d, y: -RADIUS - lateral };
  d -= STRAIGHT;
  const arc = Math.PI * RADIUS;
  if (d < arc) {
    const a = -Math.PI / 2 + d / RADIUS;
    return { x: STRAIGHT + Math.cos(a) * (RADIUS + lateral), y: Math.sin(a) * (RADIUS + lateral) };
  }
  d -= arc;
  if (d < STRAIGHT) return { x: STRAIGHT - d, y: RADIUS + lateral };
  d -= STRAIGHT;
  const a = Math.PI / 2 + d / RADIUS;
  return { x: Math.cos(a) * (RADIUS + lateral), y: Math.sin(a) * (RADIUS + lateral) };
}

interface Car {
  number: number;
  /** Lap fraction at time 0 and laps per second. */
  start: number;
  pace: number;
  onTrack?: boolean;
  lateral?: number;
}

/**
 * What one poll brings at `t` ms: the feed's batch of four samples over the last
 * three quarters of a second.
 */
function poll(t: number, cars: readonly Car[]): PositionSample[] {
  return [750, 500, 250, 0].map((back) => {
    const at = t - back;
    const places = new Map<number, CarPlace>();
    for (const car of cars) {
      const p = onCircuit(car.start + (car.pace * at) / 1000, car.lateral ?? 0);
      places.set(car.number, { ...p, onTrack: car.onTrack ?? true });
    }
    return { at: 1_700_000_000_000 + at, cars: places };
  });
}

/** Polls every `periodMs` from `fromMs` up to `toMs`, feeding the builder. */
function drive(
  builder: OutlineBuilder,
  cars: readonly Car[],
  fromMs: number,
  toMs: number,
  periodMs = 3_000,
  leaveOut: ReadonlySet<number> = new Set(),
): number | null {
  for (let t = fromMs; t <= toMs; t += periodMs) {
    builder.add(poll(t, cars), leaveOut);
    if (builder.outline !== null) return t;
  }
  return null;
}

const LAP_SECONDS = 90;
const PACE = 1 / LAP_SECONDS;

function steps(outline: readonly Point[]): number[] {
  return outline.slice(1).map((p, i) => Math.hypot(p.x - outline[i]!.x, p.y - outline[i]!.y));
}

describe("OutlineBuilder", () => {
  it("closes one loop after a car's clean lap: first and last points meet, no long jump", () => {
    const builder = new OutlineBuilder();
    const doneAt = drive(builder, [{ number: 44, start: 0.3, pace: PACE }], 1_000, 300_000);
    expect(doneAt).not.toBeNull();
    // About one lap after the first sample, not two.
    expect(doneAt!).toBeGreaterThan(LAP_SECONDS * 1000 * 0.9);
    expect(doneAt!).toBeLessThan(LAP_SECONDS * 1000 * 1.2);
    const outline = builder.outline!;
    expect(outline[0]).toEqual(outline[outline.length - 1]);
    const length = steps(outline).reduce((a, b) => a + b, 0);
    expect(length / LAP).toBeGreaterThan(0.95);
    expect(length / LAP).toBeLessThan(1.02);
    // Three seconds between polls: no step longer than a car covers in them.
    expect(Math.max(...steps(outline))).toBeLessThan(LAP / 25);
    // Every point lies on the circuit.
    for (const p of outline) {
      const off = Math.min(
        ...Array.from({ length: 400 }, (_, i) => {
          const q = onCircuit(i / 400);
          return Math.hypot(p.x - q.x, p.y - q.y);
        }),
      );
      expect(off).toBeLessThan(LAP / 400);
    }
  });

  it.each([
    ["a car in the pit lane", { leaveOut: new Set([44]) }],
    ["a car off the track", { onTrack: false }],
    ["a car standing still", { pace: 0 }],
  ])("learns nothing from %s", (_name, variant) => {
    const builder = new OutlineBuilder();
    const car: Car = {
      number: 44,
      start: 0,
      pace: "pace" in variant ? variant.pace : PACE,
      onTrack: "onTrack" in variant ? variant.onTrack : true,
    };
    const leaveOut = "leaveOut" in variant ? variant.leaveOut : new Set<number>();
    expect(drive(builder, [car], 1_000, 400_000, 3_000, leaveOut)).toBeNull();
    expect(builder.outline).toBeNull();
  });

  it("starts a car's trail again after a silence and after a jump", () => {
    const builder = new OutlineBuilder();
    const car = { number: 16, start: 0, pace: PACE };
    // Half a lap, then nothing heard for twenty seconds, then a lap less a bit.
    drive(builder, [car], 1_000, 45_000);
    expect(drive(builder, [car], 65_000, 65_000 + 80_000)).toBeNull();
    // The lap from the restart closes one lap after it.
    expect(drive(builder, [car], 65_000 + 83_000, 65_000 + 120_000)).not.toBeNull();

    const jumpy = new OutlineBuilder();
    drive(jumpy, [car], 1_000, 60_000);
    // The feed moves the car across the circuit (to its garage, say).
    drive(jumpy, [{ ...car, start: 0.5 }], 63_000, 63_000);
    expect(drive(jumpy, [car], 66_000, 100_000)).toBeNull();
  });

  it("uses the first car to close a lap, and the pit lane never enters the outline", () => {
    const builder = new OutlineBuilder();
    const cars: Car[] = [
      { number: 1, start: 0.1, pace: PACE },
      // Drives down the pit lane, beside the line, reported in the pit.
      { number: 2, start: 0.0, pace: PACE * 1.05, lateral: 800 },
    ];
    expect(drive(builder, cars, 1_000, 200_000, 3_000, new Set([2]))).not.toBeNull();
    for (const p of builder.outline!) {
      expect(Math.abs(Math.abs(p.y) - RADIUS) < 50 || p.x < 0 || p.x > STRAIGHT).toBe(true);
    }
  });

  it("fills the chords of a known outline with other cars' samples, in lap order", () => {
    const builder = new OutlineBuilder();
    const cars: Car[] = [
      { number: 1, start: 0.1, pace: PACE },
      { number: 2, start: 0.37, pace: PACE * 0.98 },
      { number: 3, start: 0.71, pace: PACE * 1.01 },
    ];
    drive(builder, cars.slice(0, 1), 1_000, 200_000);
    const first = builder.outline!;
    const coarse = Math.max(...steps(first));
    // Three more laps of three cars, polled as before.
    for (let t = 201_000; t < 480_000; t += 3_000) builder.add(poll(t, cars));
    const fine = builder.outline!;
    expect(fine).not.toBe(first);
    expect(fine.length).toBeGreaterThan(first.length * 1.5);
    expect(Math.max(...steps(fine))).toBeLessThan(coarse / 1.5);
    expect(fine[0]).toEqual(fine[fine.length - 1]);
    // Still one lap round, every point in its place: no step goes backwards.
    const length = steps(fine).reduce((a, b) => a + b, 0);
    expect(length / LAP).toBeGreaterThan(0.97);
    expect(length / LAP).toBeLessThan(1.01);
  });

  it("keeps an outline it was given, refined only from cars on the circuit", () => {
    const given = [onCircuit(0), onCircuit(0.25), onCircuit(0.5), onCircuit(0.75), onCircuit(0)];
    const builder = new OutlineBuilder(given);
    // A car in the pit lane and one off the track add nothing.
    builder.add(poll(10_000, [{ number: 4, start: 0.1, pace: PACE }]), new Set([4]));
    builder.add(poll(10_000, [{ number: 5, start: 0.1, pace: PACE, onTrack: false }]));
    expect(builder.outline).toBe(given);
    builder.add(poll(10_000, [{ number: 6, start: 0.1, pace: PACE }]));
    expect(builder.outline!.length).toBeGreaterThan(given.length);
    expect(builder.outline!.slice(0, 1)).toEqual(given.slice(0, 1));
    expect(builder.bounds).toEqual({
      minX: Math.min(...builder.outline!.map((p) => p.x)),
      minY: Math.min(...builder.outline!.map((p) => p.y)),
      maxX: Math.max(...builder.outline!.map((p) => p.x)),
      maxY: Math.max(...builder.outline!.map((p) => p.y)),
    });
  });

  it("keeps the bounds of every car seen while building", () => {
    const builder = new OutlineBuilder();
    builder.add(
      poll(10_000, [
        { number: 1, start: 0, pace: 0 },
        { number: 2, start: 0.5, pace: 0 },
      ]),
    );
    const a = onCircuit(0);
    const b = onCircuit(0.5);
    expect(builder.bounds).toEqual({
      minX: Math.min(a.x, b.x),
      minY: Math.min(a.y, b.y),
      maxX: Math.max(a.x, b.x),
      maxY: Math.max(a.y, b.y),
    });
  });
});

describe("outline drawing and dot routes", () => {
  const square: Point[] = [
    { x: 0, y: 0 },
    { x: 1000, y: 0 },
    { x: 1000, y: 1000 },
    { x: 0, y: 1000 },
    { x: 0, y: 0 },
  ];

  it("draws a closed path with the feed's Y turned to the screen's", () => {
    expect(outlinePath(square)).toBe("M0 0 L1000 0 L1000 -1000 L0 -1000 Z");
  });

  it.each([
    ["round a corner ahead", { x: 900, y: 10 }, { x: 990, y: 200 }, 3],
    ["straight when behind", { x: 990, y: 200 }, { x: 900, y: 10 }, 2],
    ["straight when off the outline", { x: 500, y: 500 }, { x: 990, y: 200 }, 2],
    ["across the start line", { x: 10, y: 900 }, { x: 100, y: 5 }, 3],
  ])("routes a dot %s", (_name, from, to, points) => {
    const route = routeAlong(square, from, to);
    expect(route).toHaveLength(points);
    expect(route[0]).toEqual(from);
    expect(route[route.length - 1]).toEqual(to);
  });

  it("measures the distance to a segment, ends included", () => {
    expect(distanceToSegment({ x: 5, y: 3 }, { x: 0, y: 0 }, { x: 10, y: 0 })).toBe(3);
    expect(distanceToSegment({ x: 13, y: 4 }, { x: 0, y: 0 }, { x: 10, y: 0 })).toBe(5);
    expect(distanceToSegment({ x: 3, y: 4 }, { x: 0, y: 0 }, { x: 0, y: 0 })).toBe(5);
  });
});
