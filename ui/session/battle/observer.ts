/**
 * The battle-cam observer: scores every pair of cars running nose to tail and picks
 * the one worth watching, with rules that keep a pick long enough to be watched and
 * stay on a pair right after it swapped places. Pure logic over the live state the
 * page already has; the caller carries the state from one update to the next.
 */
import { MISSING, type LiveDriver, type LiveTimingState } from "../../lib/mv/snapshot";

export const OBSERVER_CONFIG = Object.freeze({
  minDwellMs: 30_000,
  postOvertakeHoldMs: 10_000,
  gapHistorySize: 8,
  sustainedGapThresholdSec: 1,
  sustainedMinSamples: 6,
  favoriteMultiplier: 1.15,
  weights: Object.freeze({ gap: 1, trend: 0.5, drs: 0.4, position: 0.6, sustained: 0.3 }),
});

/** Beyond this gap a pair is no fight at all. */
const MAX_GAP_SEC = 3;
/** Up to this gap a pair counts as fully close. */
const FULL_CLOSENESS_GAP_SEC = 1.5;
/** A gap change smaller than this either way reads as steady. */
const STEADY_SEC = 0.05;

export interface BattlePick {
  leadDriver: number;
  chaseDriver: number;
  leadPosition: number;
  score: number;
  gapSeconds: number;
  /** Change of the gap over the kept history (negative: closing); null with too few samples. */
  trendSec: number | null;
  isSustained: boolean;
  isDrsEligible: boolean;
  involvesFavorite: boolean;
  reason: string;
}

export type HoldReason =
  "dwell" | "overtake-hold" | "flag-pause" | "no-candidate" | "session-not-race";

export const HOLD_REASON_TEXT: Readonly<Record<HoldReason, string>> = Object.freeze({
  dwell: "holding (min dwell)",
  "overtake-hold": "holding (post-overtake)",
  "flag-pause": "paused (flag/SC)",
  "no-candidate": "no close pair right now",
  "session-not-race": "observer idle (not a race session)",
});

export interface ObserverState {
  currentPick: BattlePick | null;
  /** Milliseconds since the epoch; null without a pick. */
  pickStartedAt: number | null;
  /** Pair key → gap samples in seconds, oldest first. */
  gapHistory: ReadonlyMap<string, readonly number[]>;
  /** Car number → position at the previous update. */
  lastPositions: ReadonlyMap<number, number>;
  lastOvertakeAt: number | null;
  lastOvertakePair: { lead: number; chase: number } | null;
}

export const INITIAL_OBSERVER_STATE: ObserverState = Object.freeze({
  currentPick: null,
  pickStartedAt: null,
  gapHistory: new Map<string, readonly number[]>(),
  lastPositions: new Map<number, number>(),
  lastOvertakeAt: null,
  lastOvertakePair: null,
});

/** What the views see of the observer. */
export interface ObserverOutput {
  enabled: boolean;
  pick: BattlePick | null;
  holdReason: HoldReason | null;
  pickStartedAt: number | null;
}

export const OBSERVER_OFF: ObserverOutput = Object.freeze({
  enabled: false,
  pick: null,
  holdReason: null,
  pickStartedAt: null,
});

export function pairKey(lead: number, chase: number): string {
  return `${lead}-${chase}`;
}

export function pickKey(pick: Pick<BattlePick, "leadDriver" | "chaseDriver">): string {
  return pairKey(pick.leadDriver, pick.chaseDriver);
}

const GAP_TEXT = /^[+-]?\d+(\.\d+)?$/;

/**
 * A car's interval to the car ahead in seconds; null when there is none to race for
 * (no interval, a car laps behind, or a text that is not a time gap).
 */
export function parseGap(text: string): number | null {
  const t = text.trim();
  if (t === "" || t === MISSING || t === "-" || /l$/i.test(t)) return null;
  if (!GAP_TEXT.test(t)) return null;
  return Math.abs(Number(t));
}

function running(d: LiveDriver): boolean {
  return !d.retired && !d.inPit;
}

/**
 * The cars racing on track, leader first. Cars the feed gives no position have no
 * known neighbour, so they take part in no pair.
 */
export function runningOrder(state: LiveTimingState): LiveDriver[] {
  return state.liveDrivers
    .filter((d) => running(d) && d.position > 0)
    .sort((a, b) => a.position - b.position);
}

/** Whether the newest DRS message of race control leaves DRS open (it is, without one). */
export function drsAvailable(state: LiveTimingState): boolean {
  for (let i = state.raceControl.length - 1; i >= 0; i--) {
    const m = state.raceControl[i]!;
    if (m.category !== "drs") continue;
    return !/disable|deactivat/i.test(m.text);
  }
  return true;
}

function positionTerm(position: number): number {
  if (position <= 1) return 1;
  if (position === 2) return 0.95;
  if (position <= 4) return 0.8;
  if (position <= 9) return 0.55;
  return 0.25;
}

export interface ScoringContext {
  drsAvailable: boolean;
  favorites: ReadonlySet<number>;
}

/** Scores lead car `lead` against `chase` behind it; null when the pair is no fight. */
export function scorePair(
  lead: LiveDriver,
  chase: LiveDriver,
  history: readonly number[],
  ctx: ScoringContext,
): BattlePick | null {
  const g = parseGap(chase.intervalToAhead);
  if (g === null || g > MAX_GAP_SEC) return null;
  const closeness =
    g <= FULL_CLOSENESS_GAP_SEC
      ? 1
      : 1 - ((g - FULL_CLOSENESS_GAP_SEC) / (MAX_GAP_SEC - FULL_CLOSENESS_GAP_SEC)) * 0.8;

  let trend = 0;
  let trendSec: number | null = null;
  if (history.length >= 2) {
    trendSec = history[history.length - 1]! - history[0]!;
    trend = Math.max(-1, Math.min(1, -trendSec));
  }
  const isDrsEligible = ctx.drsAvailable && g < 1;
  const { sustainedMinSamples: n, sustainedGapThresholdSec: limit, weights: w } = OBSERVER_CONFIG;
  const isSustained = history.length >= n && history.slice(-n).every((s) => s <= limit);

  let score =
    w.gap * closeness +
    w.trend * trend +
    w.drs * (isDrsEligible ? 1 : 0) +
    w.position * positionTerm(lead.position) +
    w.sustained * (isSustained ? 1 : 0);
  score = Math.max(0, score);
  const involvesFavorite = ctx.favorites.has(lead.number) || ctx.favorites.has(chase.number);
  if (involvesFavorite) score *= OBSERVER_CONFIG.favoriteMultiplier;

  const parts = [`${g.toFixed(1)}s`];
  if (trendSec !== null) {
    parts.push(
      trendSec < -STEADY_SEC ? "↓ closing" : trendSec > STEADY_SEC ? "↑ opening" : "· steady",
    );
  }
  if (isDrsEligible) parts.push("DRS");
  if (isSustained) parts.push("sustained");

  return {
    leadDriver: lead.number,
    chaseDriver: chase.number,
    leadPosition: lead.position,
    score,
    gapSeconds: g,
    trendSec,
    isSustained,
    isDrsEligible,
    involvesFavorite,
    reason: parts.join(" · "),
  };
}

/**
 * Scores the pair again when it still races nose to tail (both cars on track, the
 * chasing car right behind); null when it no longer does or is no fight.
 */
function rescore(
  lead: number,
  chase: number,
  state: LiveTimingState,
  history: ReadonlyMap<string, readonly number[]>,
  ctx: ScoringContext,
): { valid: boolean; pick: BattlePick | null } {
  const a = state.liveDrivers.find((d) => d.number === lead);
  const b = state.liveDrivers.find((d) => d.number === chase);
  if (!a || !b || !running(a) || !running(b) || b.position !== a.position + 1) {
    return { valid: false, pick: null };
  }
  return { valid: true, pick: scorePair(a, b, history.get(pairKey(lead, chase)) ?? [], ctx) };
}

const RACING_SESSIONS: ReadonlySet<string> = new Set(["race", "sprint", "sprint_qualifying"]);
const PAUSING_FLAGS: ReadonlySet<string> = new Set(["safety_car", "virtual_safety_car", "red"]);

export interface ObserverUpdate {
  state: ObserverState;
  output: ObserverOutput;
}

/** One step of the observer on a new live state, at `now` (ms since the epoch). */
export function updateObserver(
  prev: ObserverState,
  live: LiveTimingState,
  now: number,
  favorites: readonly number[],
): ObserverUpdate {
  const order = runningOrder(live);
  const pairs = order.slice(1).map((chase, i) => ({ lead: order[i]!, chase }));

  // Gap history: one sample per update for each neighbouring pair.
  const gapHistory = new Map<string, readonly number[]>();
  for (const { lead, chase } of pairs) {
    const key = pairKey(lead.number, chase.number);
    const kept = prev.gapHistory.get(key) ?? [];
    const gap = parseGap(chase.intervalToAhead);
    gapHistory.set(
      key,
      gap === null ? kept : [...kept, gap].slice(-OBSERVER_CONFIG.gapHistorySize),
    );
  }

  // Overtakes: a car that took the place of the one that now holds its old place.
  let overtake: { lead: number; chase: number } | null = null;
  if (prev.lastPositions.size > 0) {
    for (const x of live.liveDrivers) {
      if (!running(x) || x.position <= 0) continue;
      const before = prev.lastPositions.get(x.number);
      if (before === undefined || x.position >= before) continue;
      const y = live.liveDrivers.find(
        (d) =>
          d.number !== x.number &&
          prev.lastPositions.get(d.number) === x.position &&
          d.position === before,
      );
      if (y) {
        overtake = { lead: x.number, chase: y.number };
        break;
      }
    }
  }

  const base: ObserverState = {
    currentPick: prev.currentPick,
    pickStartedAt: prev.pickStartedAt,
    gapHistory,
    lastPositions: new Map(live.liveDrivers.map((d) => [d.number, d.position])),
    lastOvertakeAt: overtake ? now : prev.lastOvertakeAt,
    lastOvertakePair: overtake ?? prev.lastOvertakePair,
  };
  const keep = (holdReason: HoldReason): ObserverUpdate => ({
    state: base,
    output: {
      enabled: true,
      pick: base.currentPick,
      holdReason,
      pickStartedAt: base.pickStartedAt,
    },
  });
  const choose = (
    pick: BattlePick,
    pickStartedAt: number,
    holdReason: HoldReason | null,
  ): ObserverUpdate => ({
    state: { ...base, currentPick: pick, pickStartedAt },
    output: { enabled: true, pick, holdReason, pickStartedAt },
  });

  if (!RACING_SESSIONS.has(live.session.type)) return keep("session-not-race");
  if (PAUSING_FLAGS.has(live.session.flagState)) return keep("flag-pause");

  const current = prev.currentPick;
  if (current === null && order.length >= 2) {
    // The leaders until something better is scored: started far enough back in time
    // that the next update may replace it.
    const [first, second] = [order[0]!, order[1]!];
    return choose(
      {
        leadDriver: first.number,
        chaseDriver: second.number,
        leadPosition: first.position,
        score: 0,
        gapSeconds: parseGap(second.intervalToAhead) ?? 0,
        trendSec: null,
        isSustained: false,
        isDrsEligible: false,
        involvesFavorite: false,
        reason: "leaders",
      },
      now - OBSERVER_CONFIG.minDwellMs - 1,
      null,
    );
  }

  const ctx: ScoringContext = { drsAvailable: drsAvailable(live), favorites: new Set(favorites) };
  const currentKey = current ? pickKey(current) : null;

  // Right after a swap the two cars are followed, even inside another pick's dwell.
  const swap = base.lastOvertakePair;
  if (
    swap !== null &&
    base.lastOvertakeAt !== null &&
    now - base.lastOvertakeAt < OBSERVER_CONFIG.postOvertakeHoldMs &&
    gapHistory.has(pairKey(swap.lead, swap.chase))
  ) {
    const { pick } = rescore(swap.lead, swap.chase, live, gapHistory, ctx);
    if (pick) {
      return pickKey(pick) === currentKey
        ? choose(pick, base.pickStartedAt ?? now, "overtake-hold")
        : choose(pick, now, null);
    }
  }

  let best: BattlePick | null = null;
  for (const { lead, chase } of pairs) {
    const scored = scorePair(
      lead,
      chase,
      gapHistory.get(pairKey(lead.number, chase.number)) ?? [],
      ctx,
    );
    // Strictly better only: on a tie the higher-placed pair, met first, stays.
    if (scored && (best === null || scored.score > best.score)) best = scored;
  }

  if (
    current &&
    base.pickStartedAt !== null &&
    now - base.pickStartedAt < OBSERVER_CONFIG.minDwellMs
  ) {
    const again = rescore(current.leadDriver, current.chaseDriver, live, gapHistory, ctx);
    // A pair still nose to tail but beyond the scoring range keeps its last score.
    if (again.valid) return choose(again.pick ?? current, base.pickStartedAt, "dwell");
  }

  if (best === null) return keep("no-candidate");
  const started = pickKey(best) === currentKey ? (base.pickStartedAt ?? now) : now;
  return choose(best, started, null);
}
