/**
 * Which MultiViewer player goes over which video slot: feed ids resolved to cars
 * or channels, open players matched to slots, missing streams planned for opening.
 * Pure functions; the callers fetch the players and measure the page.
 */
import type { DriverInfo } from "../../lib/mv/snapshot";
import { BATTLE_FEEDS, type Template } from "../templates";
import { gridRectToScreen } from "./geometry";
import type { Player, PlayerCreateInput, Rectangle } from "./players";

interface Channel {
  /** Alternatives that must stand as whole words in a player's stream title. */
  pattern: RegExp;
  /** The title MultiViewer opens the channel by. */
  openTitle: string;
  label: string;
}

export const CHANNELS: Readonly<Record<string, Channel>> = {
  "world-feed": {
    pattern: /\b(?:world feed|f1 live|international)\b/i,
    openTitle: "INTERNATIONAL",
    label: "World Feed",
  },
  "pit-lane": {
    pattern: /\b(?:pit lane|pitlane|pit)\b/i,
    openTitle: "PIT LANE",
    label: "Pit Lane",
  },
  "driver-tracker": {
    pattern: /\b(?:driver tracker|drivertracker|tracker)\b/i,
    openTitle: "TRACKER",
    label: "Driver Tracker",
  },
  "data-channel": {
    pattern: /\b(?:data channel|datachannel|data)\b/i,
    openTitle: "DATA",
    label: "Data Channel",
  },
};

export const BATTLE_LABELS: Readonly<Record<string, string>> = {
  "auto-battle-lead": "Battle Cam (lead)",
  "auto-battle-chase": "Battle Cam (chase)",
};

export const BATTLE_UNMATCHED_REASON = "managed by battle-cam autoswitch";
export const NO_SESSION_REASON = "No MV session detected — open one stream first";

function channelOf(feedId: string): Channel | undefined {
  return Object.hasOwn(CHANNELS, feedId) ? CHANNELS[feedId] : undefined;
}

export function isBattleFeed(feedId: string): boolean {
  return (BATTLE_FEEDS as readonly string[]).includes(feedId);
}

/** Ordinary numeric conversion of a text: blanks ignored, "" is 0, junk is no number. */
function toNumber(text: string): number | null {
  const n = Number(text);
  return Number.isNaN(n) ? null : n;
}

/** The car an onboard feed id shows, or null (also for every non-onboard feed id). */
export function carNumberForFeed(
  feedId: string,
  favorites: readonly number[],
  focal: number | null,
): number | null {
  if (feedId === "onboard:focal") return focal;
  if (feedId.startsWith("onboard:fav")) {
    const n = toNumber(feedId.slice("onboard:fav".length));
    const index = n === null ? NaN : n - 1;
    return Number.isInteger(index) && index >= 0 && index < favorites.length
      ? (favorites[index] ?? null)
      : null;
  }
  if (feedId.startsWith("onboard:")) {
    const n = toNumber(feedId.slice("onboard:".length));
    return n !== null && Number.isFinite(n) ? n : null;
  }
  return null;
}

/** The first untaken open player showing this feed, in MultiViewer's list order. */
export function findPlayerForFeed(
  feedId: string,
  carNumber: number | null,
  players: readonly Player[],
  taken: ReadonlySet<string>,
): Player | undefined {
  const free = players.filter((p) => !taken.has(p.id));
  if (carNumber !== null) return free.find((p) => p.driverNumber === carNumber);
  const channel = channelOf(feedId);
  if (!channel) return undefined;
  return free.find((p) => p.streamTitle !== null && channel.pattern.test(p.streamTitle));
}

export interface PlanMatch {
  slotId: string;
  playerId: string;
  bounds: Rectangle;
  screenIndex: number;
}

export interface PlanCreate {
  slotId: string;
  feedId: string;
  bounds: Rectangle;
  input: PlayerCreateInput;
}

export interface PlanUnmatched {
  slotId: string;
  feedId: string;
  reason: string;
}

export interface Plan {
  matches: PlanMatch[];
  creates: PlanCreate[];
  unmatched: PlanUnmatched[];
}

export interface PlanInput {
  template: Template;
  players: readonly Player[];
  favoriteDriverNumbers: readonly number[];
  focalDriverNumber: number | null;
  dashboard: Rectangle;
  extraScreens: ReadonlyMap<number, Rectangle>;
  contentId: string | null;
}

/** The video slots of a template, in template order, with their feed ids. */
export function videoSlots(template: Template) {
  return template.slots.flatMap((slot) =>
    slot.content.kind === "mv_video" ? [{ slot, feedId: slot.content.feedId }] : [],
  );
}

export function planVideoLayout(input: PlanInput): Plan {
  const plan: Plan = { matches: [], creates: [], unmatched: [] };
  const taken = new Set<string>();
  for (const { slot, feedId } of videoSlots(input.template)) {
    const car = carNumberForFeed(feedId, input.favoriteDriverNumbers, input.focalDriverNumber);
    const screenIndex = slot.screenIndex ?? 0;
    const screen =
      screenIndex >= 1 && screenIndex <= 7
        ? (input.extraScreens.get(screenIndex) ?? input.dashboard)
        : input.dashboard;
    const bounds = gridRectToScreen(slot.position, input.template.gridSize, screen);
    const player = findPlayerForFeed(feedId, car, input.players, taken);
    const channel = channelOf(feedId);
    if (player) {
      taken.add(player.id);
      plan.matches.push({ slotId: slot.id, playerId: player.id, bounds, screenIndex });
    } else if (isBattleFeed(feedId)) {
      plan.unmatched.push({ slotId: slot.id, feedId, reason: BATTLE_UNMATCHED_REASON });
    } else if (input.contentId !== null && car !== null) {
      const create = { contentId: input.contentId, bounds, driverNumber: car };
      plan.creates.push({ slotId: slot.id, feedId, bounds, input: create });
    } else if (input.contentId !== null && channel) {
      const create = { contentId: input.contentId, bounds, streamTitle: channel.openTitle };
      plan.creates.push({ slotId: slot.id, feedId, bounds, input: create });
    } else {
      const reason =
        input.contentId === null
          ? NO_SESSION_REASON
          : car !== null
            ? `No MV player open for driver #${car}`
            : `No MV player open matching "${feedId}"`;
      plan.unmatched.push({ slotId: slot.id, feedId, reason });
    }
  }
  return plan;
}

/**
 * Matches on the dashboard's screen laid over their tiles as drawn, which the grid
 * arithmetic misses by the gaps and padding; matches on other screens keep theirs.
 */
export function refineMatchBounds(
  matches: readonly PlanMatch[],
  tileRect: (slotId: string, fallback: Rectangle) => Rectangle,
): PlanMatch[] {
  return matches.map((m) =>
    m.screenIndex === 0 ? { ...m, bounds: tileRect(m.slotId, m.bounds) } : m,
  );
}

// ---------------------------------------------------------------------------
// The Feeds list: what the template needs and what is open.

export type FeedStatus = "matched" | "missing" | "deferred";

export interface FeedRow {
  slotId: string;
  feedId: string;
  label: string;
  status: FeedStatus;
  hint: string | null;
}

function onboardLabel(car: number, drivers: Readonly<Record<number, DriverInfo | undefined>>) {
  const code = drivers[car]?.code;
  return code ? `Onboard ${code} (#${car})` : `Onboard #${car}`;
}

export function feedRows(
  template: Template,
  players: readonly Player[],
  favorites: readonly number[],
  focal: number | null,
  drivers: Readonly<Record<number, DriverInfo | undefined>>,
): FeedRow[] {
  const taken = new Set<string>();
  const status = (feedId: string, car: number | null): FeedStatus => {
    const player = findPlayerForFeed(feedId, car, players, taken);
    if (!player) return "missing";
    taken.add(player.id);
    return "matched";
  };
  return videoSlots(template).map(({ slot, feedId }): FeedRow => {
    const row = { slotId: slot.id, feedId };
    const car = carNumberForFeed(feedId, favorites, focal);
    if (isBattleFeed(feedId)) {
      const label = BATTLE_LABELS[feedId] ?? feedId;
      return { ...row, label, status: "deferred", hint: "auto-picked from active battles" };
    }
    if (feedId === "onboard:focal") {
      if (car === null) {
        const hint = "pick a focal driver in the header";
        return { ...row, label: "Onboard (focal driver)", status: "missing", hint };
      }
      return {
        ...row,
        label: onboardLabel(car, drivers),
        status: status(feedId, car),
        hint: "focal driver",
      };
    }
    if (feedId.startsWith("onboard:fav")) {
      const n = feedId.slice("onboard:fav".length);
      if (car === null) {
        const hint = "no favorite set — pick one in Settings";
        return { ...row, label: `Onboard (favorite #${n})`, status: "missing", hint };
      }
      return {
        ...row,
        label: onboardLabel(car, drivers),
        status: status(feedId, car),
        hint: `favorite #${n}`,
      };
    }
    if (feedId.startsWith("onboard:")) {
      if (car === null) {
        return { ...row, label: feedId, status: "missing", hint: "unrecognized onboard feed id" };
      }
      return { ...row, label: onboardLabel(car, drivers), status: status(feedId, car), hint: null };
    }
    const channel = channelOf(feedId);
    if (channel) return { ...row, label: channel.label, status: status(feedId, null), hint: null };
    return { ...row, label: feedId, status: "missing", hint: "unrecognized feed id" };
  });
}
