/**
 * The circuit's outline, learnt from the cars themselves: each car's samples are
 * strung into a trail, and the first trail that comes back round to where it began
 * after a clean lap (no pit lane, no gap in the data) becomes the outline. Memory
 * stays bounded: one trail per car, each capped, and nothing more once the outline
 * is known. No React here.
 */
import type { PositionSample } from "../../../lib/mv/position";

export interface Point {
  x: number;
  y: number;
}

export interface Bounds {
  minX: number;
  minY: number;
  maxX: number;
  maxY: number;
}

/** Closer than this to the trail's last point (feed units, a tenth of a metre) adds nothing: a car standing still. */
const MIN_STEP = 30;
/** A longer silence between two samples of a car breaks its trail: the chord would cut the circuit. */
export const MAX_GAP_MS = 12_000;
/** A longer jump between two samples breaks the trail: the feed moved the car (to its garage, say). */
const MAX_STEP = 4_000;
/** Most points a trail holds; a trail that grows past it without closing starts again. */
const MAX_TRAIL_POINTS = 3_000;
/** The shortest lap accepted, in feed units: no circuit is shorter than this. */
const MIN_LAP_LENGTH = 15_000;
/** Outline segments longer than this are cut where other cars' samples fall on them. */
const FINE_STEP = 600;
/** Most points an outline grows to. */
const MAX_OUTLINE_POINTS = 2_500;

interface Trail {
  points: Point[];
  length: number;
  lastAt: number;
  bounds: Bounds;
}

function distance(a: Point, b: Point): number {
  return Math.hypot(a.x - b.x, a.y - b.y);
}

/** Distance from `p` to the segment from `a` to `b`. */
export function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b.x - a.x;
  const dy = b.y - a.y;
  const span = dx * dx + dy * dy;
  const t = span === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / span));
  return Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

function grow(bounds: Bounds | null, p: Point): Bounds {
  if (bounds === null) return { minX: p.x, minY: p.y, maxX: p.x, maxY: p.y };
  return {
    minX: Math.min(bounds.minX, p.x),
    minY: Math.min(bounds.minY, p.y),
    maxX: Math.max(bounds.maxX, p.x),
    maxY: Math.max(bounds.maxY, p.y),
  };
}

function diagonal(b: Bounds): number {
  return Math.hypot(b.maxX - b.minX, b.maxY - b.minY);
}

/**
 * Whether the step from the trail's last point to `p` passes its first point again,
 * travelling the same way it set off: one lap done.
 */
function closesLap(trail: Trail, p: Point): boolean {
  const { points } = trail;
  if (points.length < 8) return false;
  if (trail.length < MIN_LAP_LENGTH) return false;
  // A closed loop is at least twice as long as it is wide.
  if (trail.length < 1.3 * diagonal(trail.bounds)) return false;
  const start = points[0]!;
  const prev = points[points.length - 1]!;
  const step = distance(prev, p);
  if (distanceToSegment(start, prev, p) > Math.max(250, step * 0.5)) return false;
  const set = { x: points[1]!.x - start.x, y: points[1]!.y - start.y };
  const now = { x: p.x - prev.x, y: p.y - prev.y };
  const norms = Math.hypot(set.x, set.y) * Math.hypot(now.x, now.y);
  return norms > 0 && (set.x * now.x + set.y * now.y) / norms > 0.5;
}

/**
 * Collects the cars' samples until one car has driven a clean lap. `add` takes each
 * answer's samples with the cars to leave out (in the pit lane, retired): their
 * trails start again, since the pit lane is not the circuit.
 */
export class OutlineBuilder {
  private readonly trails = new Map<number, Trail>();
  private known: readonly Point[] | null;
  private seen: Bounds | null = null;

  constructor(outline: readonly Point[] | null = null) {
    this.known = outline;
  }

  /** The closed outline (its first and last points are the same), or null while building. */
  get outline(): readonly Point[] | null {
    return this.known;
  }

  /** Where any car has been seen, for fitting the view before the outline is known. */
  get bounds(): Bounds | null {
    return this.known === null ? this.seen : boundsOf(this.known);
  }

  add(samples: readonly PositionSample[], leaveOut: ReadonlySet<number> = new Set()): void {
    if (this.known !== null) {
      this.refine(samples, leaveOut);
      return;
    }
    for (const sample of samples) {
      for (const [car, place] of sample.cars) {
        if (!place.onTrack || leaveOut.has(car)) {
          this.trails.delete(car);
          continue;
        }
        const p = { x: place.x, y: place.y };
        this.seen = grow(this.seen, p);
        if (this.extend(car, p, sample.at)) return;
      }
    }
  }

  /**
   * Sharpens a known outline: polls leave gaps of a couple of seconds in a car's
   * trail, drawn as chords across the corners; another car's sample that falls on
   * such a chord is put in where it belongs. The outline is replaced, not changed,
   * so that whoever holds the old one sees the change.
   */
  private refine(samples: readonly PositionSample[], leaveOut: ReadonlySet<number>): void {
    let points: Point[] | null = null;
    for (const sample of samples) {
      for (const [car, place] of sample.cars) {
        if (!place.onTrack || leaveOut.has(car)) continue;
        const outline: readonly Point[] = points ?? this.known!;
        if (outline.length >= MAX_OUTLINE_POINTS) break;
        const p = { x: place.x, y: place.y };
        const hit = project(outline, p);
        const a = outline[hit.segment]!;
        const b = outline[hit.segment + 1]!;
        const length = distance(a, b);
        if (length <= FINE_STEP) continue;
        const t = (hit.along - hit.start) / length;
        if (t < 0.1 || t > 0.9 || hit.distance > 0.35 * length) continue;
        points ??= [...outline];
        points.splice(hit.segment + 1, 0, p);
      }
    }
    if (points !== null) this.known = points;
  }

  /** Adds one point to a car's trail; true when that closed the lap. */
  private extend(car: number, p: Point, at: number): boolean {
    const trail = this.trails.get(car);
    if (trail === undefined || at <= trail.lastAt - 1 || at - trail.lastAt > MAX_GAP_MS) {
      this.trails.set(car, { points: [p], length: 0, lastAt: at, bounds: grow(null, p) });
      return false;
    }
    const prev = trail.points[trail.points.length - 1]!;
    const step = distance(prev, p);
    if (step < MIN_STEP) {
      trail.lastAt = Math.max(trail.lastAt, at);
      return false;
    }
    if (step > MAX_STEP || trail.points.length >= MAX_TRAIL_POINTS) {
      this.trails.set(car, { points: [p], length: 0, lastAt: at, bounds: grow(null, p) });
      return false;
    }
    if (closesLap(trail, p)) {
      this.known = [...trail.points, trail.points[0]!];
      this.trails.clear();
      return true;
    }
    trail.points.push(p);
    trail.length += step;
    trail.lastAt = at;
    trail.bounds = grow(trail.bounds, p);
    return false;
  }
}

export function boundsOf(points: readonly Point[]): Bounds | null {
  let bounds: Bounds | null = null;
  for (const p of points) bounds = grow(bounds, p);
  return bounds;
}

/** The SVG path of a closed outline; the feed's Y grows upwards, the screen's downwards. */
export function outlinePath(outline: readonly Point[]): string {
  if (outline.length === 0) return "";
  const parts = outline
    .slice(0, -1)
    .map((p, i) => `${i === 0 ? "M" : "L"}${Math.round(p.x)} ${Math.round(-p.y)}`);
  return `${parts.join(" ")} Z`;
}

interface Projection {
  /** The outline's segment from point `segment` to the next. */
  segment: number;
  /** Distance along the outline from its first point. */
  along: number;
  /** Distance along the outline to the start of the segment. */
  start: number;
  /** Distance from the outline. */
  distance: number;
}

/** Where `p` falls on the outline: its nearest segment and how far along the lap that is. */
function project(outline: readonly Point[], p: Point): Projection {
  let best: Projection = { segment: 0, along: 0, start: 0, distance: Infinity };
  let travelled = 0;
  for (let i = 0; i < outline.length - 1; i++) {
    const a = outline[i]!;
    const b = outline[i + 1]!;
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const span = dx * dx + dy * dy;
    const t =
      span === 0 ? 0 : Math.max(0, Math.min(1, ((p.x - a.x) * dx + (p.y - a.y) * dy) / span));
    const d = Math.hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
    const length = Math.sqrt(span);
    if (d < best.distance) {
      best = { segment: i, along: travelled + t * length, start: travelled, distance: d };
    }
    travelled += length;
  }
  return best;
}

function loopLength(outline: readonly Point[]): number {
  let total = 0;
  for (let i = 1; i < outline.length; i++) total += distance(outline[i - 1]!, outline[i]!);
  return total;
}

/** How far from the outline a car may be and still be led along it (the pit lane is nearer). */
const ON_OUTLINE = 400;

/**
 * The way a dot travels from `from` to `to`: along the outline when both lie on it and
 * `to` is ahead by less than half a lap, straight across otherwise.
 */
export function routeAlong(outline: readonly Point[] | null, from: Point, to: Point): Point[] {
  if (outline === null || outline.length < 4) return [from, to];
  const a = project(outline, from);
  const b = project(outline, to);
  if (a.distance > ON_OUTLINE || b.distance > ON_OUTLINE) return [from, to];
  const lap = loopLength(outline);
  const ahead = (((b.along - a.along) % lap) + lap) % lap;
  if (ahead === 0 || ahead > lap / 2) return [from, to];
  const segments = outline.length - 1;
  const route = [from];
  // The corners passed: the end of `from`'s segment up to the start of `to`'s.
  for (let k = a.segment; k !== b.segment; k = (k + 1) % segments) {
    route.push(outline[(k + 1) % segments]!);
  }
  route.push(to);
  return route;
}
