import { describe, expect, it } from 'vitest';
import { ReplayCursor, type Session } from '../src/session.js';
import { SILVERSTONE } from '../src/synthetic/circuit.js';
import {
  circuitPath,
  groundAt,
  PIT_LANE_OFFSET,
  type CircuitPath,
} from '../src/synthetic/geometry.js';
import { buildSyntheticSession, type SessionKind } from '../src/synthetic/index.js';

interface PositionEntry {
  Status: string;
  X: number;
  Y: number;
  Z: number;
}
interface PositionTopic {
  Position: { Timestamp: string; Entries: Record<string, PositionEntry> }[];
}

const path = circuitPath(SILVERSTONE);

/** Distance from a point to the nearest point of the racing line, in feed units. */
function offLine(p: CircuitPath, x: number, y: number): number {
  let best = Infinity;
  for (let i = 0; i < p.xs.length; i++)
    best = Math.min(best, Math.hypot(p.xs[i]! - x, p.ys[i]! - y));
  return best;
}

function crosses(a: number[], b: number[], c: number[], d: number[]): boolean {
  const side = (p: number[], q: number[], r: number[]) =>
    Math.sign((q[0]! - p[0]!) * (r[1]! - p[1]!) - (q[1]! - p[1]!) * (r[0]! - p[0]!));
  return side(a, b, c) !== side(a, b, d) && side(c, d, a) !== side(c, d, b);
}

describe('synthetic circuit geometry', () => {
  it('is one closed lap of the circuit length, in evenly spaced steps', () => {
    const n = path.xs.length;
    const steps = Array.from({ length: n }, (_, i) =>
      Math.hypot(path.xs[(i + 1) % n]! - path.xs[i]!, path.ys[(i + 1) % n]! - path.ys[i]!),
    );
    const total = steps.reduce((a, b) => a + b, 0);
    expect(total / (SILVERSTONE.lengthM * 10)).toBeCloseTo(1, 2);
    // The step back from the last point to the start is as long as any other.
    expect(Math.max(...steps)).toBeLessThan((2 * total) / n);
    expect(Math.min(...steps)).toBeGreaterThan(total / n / 2);
  });

  it('never crosses itself', () => {
    const every = 10;
    const pts = Array.from({ length: path.xs.length / every }, (_, i) => [
      path.xs[i * every]!,
      path.ys[i * every]!,
    ]);
    const m = pts.length;
    const crossings: string[] = [];
    for (let i = 0; i < m; i++) {
      for (let j = i + 2; j < m; j++) {
        if (i === 0 && j === m - 1) continue;
        if (crosses(pts[i]!, pts[(i + 1) % m]!, pts[j]!, pts[(j + 1) % m]!)) {
          crossings.push(`${i}×${j}`);
        }
      }
    }
    expect(crossings).toEqual([]);
  });

  it('wraps whole laps and places the pit lane beside the racing line', () => {
    expect(groundAt(path, 2.25)).toEqual(groundAt(path, 0.25));
    expect(groundAt(path, -0.25)).toEqual(groundAt(path, 0.75));
    const on = groundAt(path, 0.01);
    const pit = groundAt(path, 0.01, PIT_LANE_OFFSET);
    expect(Math.hypot(pit.X - on.X, pit.Y - on.Y)).toBeCloseTo(PIT_LANE_OFFSET, -1);
    expect(offLine(path, pit.X, pit.Y)).toBeGreaterThan(PIT_LANE_OFFSET * 0.8);
  });
});

function positionsAt(session: Session, offsetMs: number): PositionTopic {
  return new ReplayCursor(session).stateAt(offsetMs).Position as unknown as PositionTopic;
}

describe.each(['race', 'qualifying', 'practice'] as const)('synthetic %s Position', (kind) => {
  const session = buildSyntheticSession(kind as SessionKind, 1);
  const cars = 22;

  it('sends four samples a second, every car placed on the circuit or in the pit lane', () => {
    const cursor = new ReplayCursor(session);
    let onTrack = 0;
    for (let t = 15 * 60_000; t < session.durationMs - 400_000; t += 211_000) {
      const batch = (cursor.stateAt(t).Position as unknown as PositionTopic).Position;
      expect(batch).toHaveLength(4);
      expect(Date.parse(batch[3]!.Timestamp) - Date.parse(batch[0]!.Timestamp)).toBe(750);
      for (const sample of batch) {
        expect(Object.keys(sample.Entries)).toHaveLength(cars);
        for (const e of Object.values(sample.Entries)) {
          expect(['OnTrack', 'OffTrack']).toContain(e.Status);
          expect(Number.isInteger(e.X) && Number.isInteger(e.Y) && Number.isInteger(e.Z)).toBe(
            true,
          );
          // On the line, in the pit lane beside it, or (retired) just off it.
          expect(offLine(path, e.X, e.Y)).toBeLessThan(300);
          if (e.Status === 'OnTrack') onTrack++;
        }
      }
    }
    expect(onTrack).toBeGreaterThan(0);
  });

  it('moves a running car along the lap between samples at racing speed', () => {
    const batch = positionsAt(session, 20 * 60_000 + 500).Position;
    const first = batch[0]!.Entries;
    const last = batch[3]!.Entries;
    const moving = Object.keys(first).filter(
      (car) => first[car]!.Status === 'OnTrack' && last[car]!.Status === 'OnTrack',
    );
    const speeds = moving.map((car) => {
      const metres = Math.hypot(last[car]!.X - first[car]!.X, last[car]!.Y - first[car]!.Y) / 10;
      return (metres / 0.75) * 3.6;
    });
    expect(Math.max(...speeds)).toBeGreaterThan(60);
    // No car jumps: nothing beyond what a car covers in three quarters of a second.
    expect(Math.max(...speeds)).toBeLessThan(360);
  });
});

describe('Position of cars not running', () => {
  it('holds a qualifying car in its garage, off the track and still, between runs', () => {
    const session = buildSyntheticSession('qualifying', 1);
    const early = positionsAt(session, 60_000).Position;
    const later = positionsAt(session, 70_000).Position;
    const garaged = Object.keys(early[0]!.Entries).filter(
      (car) => early[0]!.Entries[car]!.Status === 'OffTrack',
    );
    expect(garaged.length).toBeGreaterThan(0);
    for (const car of garaged) {
      if (later[0]!.Entries[car]!.Status !== 'OffTrack') continue;
      expect(later[0]!.Entries[car]).toEqual(early[0]!.Entries[car]);
    }
  });

  it('lines the race cars up on the grid, still, before the start', () => {
    const session = buildSyntheticSession('race', 1);
    const a = positionsAt(session, 30_000).Position[0]!.Entries;
    const b = positionsAt(session, 50_000).Position[0]!.Entries;
    expect(b).toEqual(a);
    const spots = new Set(Object.values(a).map((e) => `${e.X},${e.Y}`));
    expect(spots.size).toBe(Object.keys(a).length);
  });
});
