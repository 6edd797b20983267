/**
 * The battle-cam autoswitch: opens the picked pair's onboards in MultiViewer over
 * the template's two battle-cam slots and replaces them whenever the pick changes.
 * One replacement runs at a time; picks that arrive meanwhile collapse into the
 * latest one. Every MultiViewer call is substitutable, so the orchestration is tested
 * without a player.
 */
import { syncPlayer } from "../video/audio";
import { dashboardScreenRect, gridRectToScreen, slotScreenRect } from "../video/geometry";
import {
  createPlayer,
  deletePlayer,
  firstContentId,
  listPlayers,
  raisePlayer,
  setPlayerBounds,
  sleep,
  untilAccepted,
  type Player,
  type PlayerCreateInput,
  type Rectangle,
} from "../video/players";
import type { Slot, Template } from "../templates";
import { pickKey, type BattlePick } from "./observer";

/** Lets MultiViewer close the old windows before new ones open in their place. */
export const AFTER_DELETE_PAUSE_MS = 80;
/** Lets the new windows settle before they are brought to the front. */
export const AFTER_CREATE_PAUSE_MS = 200;

export type BattleRole = "lead" | "chase";
export const BATTLE_ROLES: readonly BattleRole[] = ["lead", "chase"];

export const BATTLE_FEED_OF: Readonly<Record<BattleRole, string>> = {
  lead: "auto-battle-lead",
  chase: "auto-battle-chase",
};

/** The MultiViewer calls a replacement is made of. */
export interface BattleOps {
  deletePlayer: (id: string, signal?: AbortSignal) => Promise<boolean>;
  createPlayer: (input: PlayerCreateInput, signal?: AbortSignal) => Promise<string | null>;
  syncPlayer: (id: string, signal?: AbortSignal) => Promise<boolean>;
  raisePlayer: (id: string, signal?: AbortSignal) => Promise<boolean>;
}

export const BATTLE_OPS: BattleOps = { deletePlayer, createPlayer, syncPlayer, raisePlayer };

export type OwnedPlayers = Readonly<Record<BattleRole, string | null>>;

export const NO_PLAYERS: OwnedPlayers = Object.freeze({ lead: null, chase: null });

export interface ReplacementPlan {
  deletes: string[];
  creates: { role: BattleRole; input: PlayerCreateInput }[];
}

/** The template's first video slot showing `role`'s battle cam. */
export function battleSlot(template: Template, role: BattleRole): Slot | undefined {
  return template.slots.find(
    (s) => s.content.kind === "mv_video" && s.content.feedId === BATTLE_FEED_OF[role],
  );
}

/**
 * Where each role's window goes: its tile as drawn, else its cells on the dashboard.
 * Null when the template lacks either slot. The battle cam always lies on the
 * dashboard's screen, whatever monitor the slot names.
 */
export function battleSlotRects(
  template: Template,
  dashboard: Rectangle,
  tileRect: (slotId: string, fallback: Rectangle) => Rectangle,
): Record<BattleRole, Rectangle> | null {
  const lead = battleSlot(template, "lead");
  const chase = battleSlot(template, "chase");
  if (!lead || !chase) return null;
  const rect = (slot: Slot) =>
    tileRect(slot.id, gridRectToScreen(slot.position, template.gridSize, dashboard));
  return { lead: rect(lead), chase: rect(chase) };
}

export function planBattleReplacement(
  pick: BattlePick,
  rects: Record<BattleRole, Rectangle>,
  contentId: string,
  owned: OwnedPlayers,
): ReplacementPlan {
  const deletes = BATTLE_ROLES.flatMap((role) => (owned[role] === null ? [] : [owned[role]]));
  const car: Record<BattleRole, number> = { lead: pick.leadDriver, chase: pick.chaseDriver };
  return {
    deletes,
    creates: BATTLE_ROLES.map((role) => ({
      role,
      input: { contentId, bounds: rects[role], driverNumber: car[role] },
    })),
  };
}

export interface ReplacementResult {
  deleted: number;
  created: OwnedPlayers;
}

/**
 * Closes the old pair and opens the new one, each new window brought in step with
 * the others and to the front. MultiViewer answers a new id before its window
 * exists, so calls on a new player are tried again until the window is there.
 */
export async function replaceBattlePlayers(
  plan: ReplacementPlan,
  ops: BattleOps = BATTLE_OPS,
  signal?: AbortSignal,
): Promise<ReplacementResult> {
  let deleted = 0;
  // A failed deletion is no reason to stop: the user may have closed the window.
  for (const id of plan.deletes) if (await ops.deletePlayer(id, signal)) deleted++;
  if (plan.deletes.length > 0) await sleep(AFTER_DELETE_PAUSE_MS);

  const created: Record<BattleRole, string | null> = { lead: null, chase: null };
  for (const { role, input } of plan.creates) {
    const id = await ops.createPlayer(input, signal);
    if (id === null) continue;
    created[role] = id;
    await untilAccepted(() => ops.syncPlayer(id, signal), signal);
  }
  const ids = BATTLE_ROLES.flatMap((role) => (created[role] === null ? [] : [created[role]]));
  if (ids.length > 0) await sleep(AFTER_CREATE_PAUSE_MS);
  for (const id of ids) await untilAccepted(() => ops.raisePlayer(id, signal), signal);
  return { deleted, created };
}

/** What the autoswitch reads from the page and MultiViewer (replaceable in tests). */
export interface AutoswitchEnv {
  dashboardRect: (templateId: string) => Rectangle | null;
  tileRect: (slotId: string, fallback: Rectangle) => Rectangle;
  listPlayers: (signal?: AbortSignal) => Promise<Player[]>;
  setPlayerBounds: (id: string, bounds: Rectangle, signal?: AbortSignal) => Promise<boolean>;
  ops: BattleOps;
}

export const PAGE_AUTOSWITCH_ENV: AutoswitchEnv = {
  dashboardRect: dashboardScreenRect,
  tileRect: slotScreenRect,
  listPlayers,
  setPlayerBounds,
  ops: BATTLE_OPS,
};

/**
 * The players the battle cams of this page own. The layout operations leave them
 * alone: otherwise a battle cam showing a favourite's car would be taken for that
 * favourite's onboard and moved off its slot.
 */
const ownedOnPage = new Set<string>();

export function isBattlePlayer(id: string): boolean {
  return ownedOnPage.has(id);
}

export interface Autoswitch {
  /** Hands the observer's newest pick over; resolves when this call's work is done. */
  offer: (pick: BattlePick | null) => Promise<void>;
  /** Lays the owned players over their tiles again and raises them, lead first. */
  placeAgain: () => Promise<void>;
  /** The template the slots are read from and whether the autoswitch is on. */
  configure: (template: Template, enabled: boolean) => void;
  owned: () => OwnedPlayers;
  lastAppliedKey: () => string | null;
  /** Forgets the owned players when the page lets go of them (they stay open). */
  release: () => void;
}

export function createAutoswitch(
  initialTemplate: Template,
  initiallyEnabled: boolean,
  env: AutoswitchEnv = PAGE_AUTOSWITCH_ENV,
): Autoswitch {
  let current = initialTemplate;
  let on = initiallyEnabled;
  const template = () => current;
  const enabled = () => on;
  let owned: OwnedPlayers = NO_PLAYERS;
  let lastKey: string | null = null;
  let busy = false;
  let pending: BattlePick | null = null;

  const own = (next: OwnedPlayers) => {
    for (const id of Object.values(owned)) if (id !== null) ownedOnPage.delete(id);
    owned = next;
    for (const id of Object.values(owned)) if (id !== null) ownedOnPage.add(id);
  };

  const takePending = () => {
    const next = pending;
    pending = null;
    return next;
  };

  const apply = async (pick: BattlePick) => {
    const t = template();
    const dashboard = env.dashboardRect(t.id);
    if (!dashboard) return;
    const contentId = firstContentId(await env.listPlayers());
    // Without a stream open MultiViewer has nothing to open the onboards from.
    if (contentId === null) return;
    const rects = battleSlotRects(t, dashboard, env.tileRect);
    if (!rects) return;
    const plan = planBattleReplacement(pick, rects, contentId, owned);
    const { created } = await replaceBattlePlayers(plan, env.ops);
    // With nothing opened the key stays, so that the next pick tries again.
    if (created.lead === null && created.chase === null) return;
    own(created);
    lastKey = pickKey(pick);
  };

  return {
    async offer(pick) {
      if (!enabled() || pick === null || pickKey(pick) === lastKey) return;
      if (busy) {
        pending = pick;
        return;
      }
      busy = true;
      try {
        await apply(pick);
        for (let next = takePending(); next !== null; next = takePending()) {
          if (enabled() && pickKey(next) !== lastKey) await apply(next);
        }
      } finally {
        busy = false;
      }
    },
    async placeAgain() {
      const ids = BATTLE_ROLES.flatMap((role) =>
        owned[role] === null ? [] : [{ id: owned[role], role }],
      );
      if (ids.length === 0) return;
      const t = template();
      const dashboard = env.dashboardRect(t.id);
      const rects = dashboard && battleSlotRects(t, dashboard, env.tileRect);
      if (!rects) return;
      await Promise.all(ids.map(({ id, role }) => env.setPlayerBounds(id, rects[role])));
      for (const { id } of ids) await env.ops.raisePlayer(id);
    },
    configure(nextTemplate, nextEnabled) {
      current = nextTemplate;
      on = nextEnabled;
    },
    owned: () => owned,
    lastAppliedKey: () => lastKey,
    release: () => {
      for (const id of Object.values(owned)) if (id !== null) ownedOnPage.delete(id);
    },
  };
}
