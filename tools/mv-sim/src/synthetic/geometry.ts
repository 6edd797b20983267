/**
 * Where on the ground a point of the lap lies: the synthetic circuit's shape in the
 * feed's own position units (a tenth of a metre, as the Position topic counts them),
 * so that a car's progress in its lap becomes the X/Y/Z the live feed would send.
 */
import type { Circuit } from './circuit.js';

/** Feed position units per metre. */
export const UNITS_PER_METRE = 10;

/**
 * The shape's corners, in arbitrary units, in driving order from the start line: a
 * long pit straight, a fast sweep, a hairpin and a run back. The drawn line is a
 * smooth closed curve through them, scaled to the circuit's length.
 */
const SHAPE: readonly (readonly [number, number])[] = [
  [0, 0],
  [320, 0],
  [620, 20],
  [800, 120],
  [850, 300],
  [760, 420],
  [600, 450],
  [520, 560],
  [560, 720],
  [700, 800],
  [820, 900],
  [760, 1000],
  [560, 1000],
  [380, 900],
  [300, 760],
  [180, 640],
  [40, 600],
  [-100, 520],
  [-160, 360],
  [-120, 180],
  [-60, 60],
];

/** Where the drawing sits in the feed's frame: real circuits are not centred on zero. */
const ORIGIN = { x: -1800, y: -4200 } as const;

/** Points along the lap, equally spaced by distance; index 0 is the start line. */
const PATH_POINTS = 2000;

export interface CircuitPath {
  /** X and Y of each point, in feed units. */
  xs: Float64Array;
  ys: Float64Array;
  /** Length of the lap in feed units. */
  length: number;
}

export interface GroundPoint {
  X: number;
  Y: number;
  Z: number;
}

/** A point of the closed Catmull-Rom curve through the shape's corners. */
function curvePoint(segment: number, t: number): [number, number] {
  const n = SHAPE.length;
  const p = (i: number) => SHAPE[(((segment + i) % n) + n) % n]!;
  const [p0, p1, p2, p3] = [p(-1), p(0), p(1), p(2)];
  const t2 = t * t;
  const t3 = t2 * t;
  const at = (k: 0 | 1) =>
    0.5 *
    (2 * p1[k] +
      (-p0[k] + p2[k]) * t +
      (2 * p0[k] - 5 * p1[k] + 4 * p2[k] - p3[k]) * t2 +
      (-p0[k] + 3 * p1[k] - 3 * p2[k] + p3[k]) * t3);
  return [at(0), at(1)];
}

/** The circuit's lap as equally spaced points, scaled so that a lap is the circuit's length. */
export function circuitPath(circuit: Pick<Circuit, 'lengthM'>): CircuitPath {
  const perSegment = 60;
  const dense: [number, number][] = [];
  for (let s = 0; s < SHAPE.length; s++) {
    for (let k = 0; k < perSegment; k++) dense.push(curvePoint(s, k / perSegment));
  }
  dense.push(dense[0]!);
  const cumulative = [0];
  for (let i = 1; i < dense.length; i++) {
    const [ax, ay] = dense[i - 1]!;
    const [bx, by] = dense[i]!;
    cumulative.push(cumulative[i - 1]! + Math.hypot(bx - ax, by - ay));
  }
  const raw = cumulative[cumulative.length - 1]!;
  const length = circuit.lengthM * UNITS_PER_METRE;
  const scale = length / raw;
  const xs = new Float64Array(PATH_POINTS);
  const ys = new Float64Array(PATH_POINTS);
  let j = 0;
  for (let i = 0; i < PATH_POINTS; i++) {
    const want = (i / PATH_POINTS) * raw;
    while (cumulative[j + 1]! < want) j++;
    const span = cumulative[j + 1]! - cumulative[j]!;
    const f = span > 0 ? (want - cumulative[j]!) / span : 0;
    const [ax, ay] = dense[j]!;
    const [bx, by] = dense[j + 1]!;
    xs[i] = Math.round(ORIGIN.x + (ax + (bx - ax) * f) * scale);
    ys[i] = Math.round(ORIGIN.y + (ay + (by - ay) * f) * scale);
  }
  return { xs, ys, length };
}

/**
 * The ground under a point of the lap (`fraction`, any real number: whole laps wrap),
 * moved `lateral` feed units to the left of the driving direction: the pit lane and
 * the grid's staggered slots lie beside the racing line.
 */
export function groundAt(path: CircuitPath, fraction: number, lateral = 0): GroundPoint {
  const f = ((fraction % 1) + 1) % 1;
  const at = f * PATH_POINTS;
  const i = Math.floor(at) % PATH_POINTS;
  const next = (i + 1) % PATH_POINTS;
  const w = at - Math.floor(at);
  const dx = path.xs[next]! - path.xs[i]!;
  const dy = path.ys[next]! - path.ys[i]!;
  const norm = Math.hypot(dx, dy) || 1;
  const x = path.xs[i]! + dx * w - (dy / norm) * lateral;
  const y = path.ys[i]! + dy * w + (dx / norm) * lateral;
  // A gentle rise and fall over the lap, as real circuits have.
  const z = 1000 + 45 * Math.sin(2 * Math.PI * f) + 18 * Math.sin(6 * Math.PI * f + 1);
  return { X: Math.round(x), Y: Math.round(y), Z: Math.round(z) };
}

/** How far beside the racing line the pit lane runs, in feed units. */
export const PIT_LANE_OFFSET = 160;
