/**
 * Carrying out a plan in MultiViewer, and the runs behind the header's Apply, Race
 * Ready and Pin controls and the automatic re-placement. Each run recomputes the
 * plan from a fresh player list, so overlapping runs converge on the same windows.
 */
import {
  readFavorites,
  readSettings,
  writeSettings,
  notifySettingsChanged,
} from "../../lib/stores";
import { isBattlePlayer } from "../battle/autoswitch";
import { readFocalDriver } from "../focalDriver";
import type { Template } from "../templates";
import { listAudioPlayers, setAudioAnchor, type AudioEntry } from "./audio";
import { dashboardScreenRect, extraScreens, listMonitors, slotScreenRect } from "./geometry";
import { planVideoLayout, refineMatchBounds, type Plan } from "./plan";
import {
  createPlayer,
  firstContentId,
  listPlayers,
  raisePlayer,
  setPlayerBounds,
  sleep,
  untilAccepted,
  type Player,
  type PlayerCreateInput,
  type Rectangle,
} from "./players";

export const AFTER_CREATE_PAUSE_MS = 200;

/** The MultiViewer calls a plan is carried out with (replaceable in tests). */
export interface PlayerOps {
  createPlayer: (input: PlayerCreateInput, signal?: AbortSignal) => Promise<string | null>;
  setPlayerBounds: (id: string, bounds: Rectangle, signal?: AbortSignal) => Promise<boolean>;
  raisePlayer: (id: string, signal?: AbortSignal) => Promise<boolean>;
}

export const PLAYER_OPS: PlayerOps = { createPlayer, setPlayerBounds, raisePlayer };

export interface ApplyCounts {
  created: number;
  positioned: number;
  raised: number;
  createFailed: number;
  positionFailed: number;
}

export async function applyPlan(
  plan: Pick<Plan, "matches" | "creates">,
  raise: boolean,
  signal?: AbortSignal,
  ops: PlayerOps = PLAYER_OPS,
): Promise<ApplyCounts> {
  const createdIds: string[] = [];
  let createFailed = 0;
  for (const create of plan.creates) {
    const id = await ops.createPlayer(create.input, signal);
    if (id === null) createFailed++;
    else createdIds.push(id);
  }
  if (createdIds.length > 0) await sleep(AFTER_CREATE_PAUSE_MS);
  const moves = await Promise.all(
    plan.matches.map((m) => ops.setPlayerBounds(m.playerId, m.bounds, signal)),
  );
  const positioned = moves.filter(Boolean).length;
  let raised = 0;
  if (raise) {
    for (const id of createdIds) {
      if (await untilAccepted(() => ops.raisePlayer(id, signal), signal)) raised++;
    }
    for (const m of plan.matches) if (await ops.raisePlayer(m.playerId, signal)) raised++;
  }
  return {
    created: createdIds.length,
    positioned,
    raised,
    createFailed,
    positionFailed: moves.length - positioned,
  };
}

export async function repositionPlayers(
  entries: readonly { playerId: string; bounds: Rectangle }[],
  raise: boolean,
  signal?: AbortSignal,
  ops: PlayerOps = PLAYER_OPS,
): Promise<{ ok: number; failed: number }> {
  const results = await Promise.all(
    entries.map((e) => ops.setPlayerBounds(e.playerId, e.bounds, signal)),
  );
  const ok = results.filter(Boolean).length;
  if (raise && ok > 0) for (const e of entries) await ops.raisePlayer(e.playerId, signal);
  return { ok, failed: results.length - ok };
}

// ---------------------------------------------------------------------------
// The runs behind the controls.

/** What the runs read from the page, MultiViewer and the stores (replaceable in tests). */
export interface LayoutEnv {
  dashboardRect: (templateId: string) => Rectangle | null;
  tileRect: (slotId: string, fallback: Rectangle) => Rectangle;
  listPlayers: (signal?: AbortSignal) => Promise<Player[]>;
  listMonitors: () => Promise<Rectangle[]>;
  favorites: () => number[];
  focal: (templateId: string) => number | null;
  ops: PlayerOps;
}

/**
 * The open players the layout may use: the battle cam's own windows are left to it,
 * or one showing a favourite's car would be taken for that favourite's onboard.
 */
export async function layoutPlayers(signal?: AbortSignal): Promise<Player[]> {
  return (await listPlayers(signal)).filter((p) => !isBattlePlayer(p.id));
}

export const PAGE_ENV: LayoutEnv = {
  dashboardRect: dashboardScreenRect,
  tileRect: slotScreenRect,
  listPlayers: layoutPlayers,
  listMonitors,
  favorites: () => readFavorites().driverNumbers,
  focal: (templateId) => readFocalDriver(templateId).number,
  ops: PLAYER_OPS,
};

interface Prepared {
  plan: Plan;
  players: Player[];
  contentId: string | null;
}

/** Measures the dashboard, lists what is open and plans; null without a dashboard. */
async function prepare(
  template: Template,
  env: LayoutEnv,
  withContent: boolean,
  signal?: AbortSignal,
): Promise<Prepared | null> {
  const dashboard = env.dashboardRect(template.id);
  if (!dashboard) return null;
  const [players, favorites, monitors] = await Promise.all([
    env.listPlayers(signal),
    Promise.resolve(env.favorites()),
    env.listMonitors(),
  ]);
  const contentId = withContent ? firstContentId(players) : null;
  const plan = planVideoLayout({
    template,
    players,
    favoriteDriverNumbers: favorites,
    focalDriverNumber: env.focal(template.id),
    dashboard,
    extraScreens: extraScreens(monitors),
    contentId,
  });
  return { plan, players, contentId };
}

export const NOT_READY = "Dashboard not ready — try again in a moment.";

function countParts(counts: ApplyCounts, unmatched: number | null): string {
  const failures = counts.createFailed + counts.positionFailed;
  const parts: string[] = [];
  if (counts.created) parts.push(`${counts.created} opened`);
  if (counts.positioned) parts.push(`${counts.positioned} positioned`);
  if (failures) parts.push(`${failures} failed`);
  if (unmatched) parts.push(`${unmatched} unmatched`);
  return parts.length > 0 ? parts.join("; ") : "nothing to do";
}

export interface RunOutcome<S extends string> {
  state: S;
  message: string;
}

/** The Layout button: open what is missing, move what is open, raise everything. */
export async function runApplyLayout(
  template: Template,
  env: LayoutEnv = PAGE_ENV,
): Promise<RunOutcome<"ok" | "partial" | "error">> {
  const prepared = await prepare(template, env, true);
  if (!prepared) return { state: "error", message: NOT_READY };
  const { plan, contentId } = prepared;
  if (plan.matches.length === 0 && plan.creates.length === 0) {
    const message =
      contentId === null
        ? "Open at least one MV stream first so Vantor can spawn the rest."
        : "No video slots to position.";
    return { state: "error", message };
  }
  const matches = refineMatchBounds(plan.matches, env.tileRect);
  const counts = await applyPlan({ matches, creates: plan.creates }, true, undefined, env.ops);
  const failures = counts.createFailed + counts.positionFailed;
  const unmatched = plan.unmatched.filter((u) => !u.feedId.startsWith("auto-battle-")).length;
  return {
    state: failures === 0 && unmatched === 0 ? "ok" : "partial",
    message: countParts(counts, unmatched),
  };
}

/** The stream Race Ready makes heard: the world feed, else a channel, else the first. */
export function pickAnchorStream(entries: readonly AudioEntry[]): AudioEntry | undefined {
  return (
    entries.find((e) => /world|international/i.test(e.title)) ??
    entries.find((e) => e.driverNumber === null) ??
    entries[0]
  );
}

export interface RaceReadyEnv extends LayoutEnv {
  listAudioPlayers: () => Promise<AudioEntry[]>;
  setAudioAnchor: (chosenId: string, ids: readonly string[]) => Promise<boolean>;
}

export const RACE_READY_ENV: RaceReadyEnv = { ...PAGE_ENV, listAudioPlayers, setAudioAnchor };

/** The Go button: the layout, the world feed as the heard stream, and the sync loop on. */
export async function runRaceReady(
  template: Template,
  env: RaceReadyEnv = RACE_READY_ENV,
): Promise<RunOutcome<"done" | "error">> {
  const prepared = await prepare(template, env, true);
  if (!prepared) return { state: "error", message: NOT_READY };
  const { plan, contentId } = prepared;
  let layout: string;
  if (plan.matches.length === 0 && plan.creates.length === 0) {
    layout = contentId === null ? "open one stream first" : "no video slots";
  } else {
    const matches = refineMatchBounds(plan.matches, env.tileRect);
    const counts = await applyPlan({ matches, creates: plan.creates }, true, undefined, env.ops);
    layout = countParts(counts, null);
  }
  const streams = await env.listAudioPlayers();
  const anchor = pickAnchorStream(streams);
  let audio = "no streams";
  if (anchor) {
    await env.setAudioAnchor(
      anchor.id,
      streams.map((s) => s.id),
    );
    audio = `audio → ${anchor.title}`;
  }
  const settings = readSettings();
  if (!settings.audioAnchor) {
    writeSettings({ ...settings, audioAnchor: true });
    notifySettingsChanged();
  }
  return { state: "done", message: `${layout} · ${audio} · sync on` };
}

/** How far a window may sit from its place before Pin moves it back. */
export const PIN_TOLERANCE_PX = 2;

function offTarget(current: Rectangle | null, target: Rectangle): boolean {
  if (!current) return true;
  return (
    Math.abs(current.x - target.x) > PIN_TOLERANCE_PX ||
    Math.abs(current.y - target.y) > PIN_TOLERANCE_PX ||
    Math.abs(current.width - target.width) > PIN_TOLERANCE_PX ||
    Math.abs(current.height - target.height) > PIN_TOLERANCE_PX
  );
}

/**
 * One round of Pin: moves back (and raises) the open players that left their
 * slots. Answers how many were moved, or null when the round was skipped.
 */
export async function runPinRound(
  template: Template,
  env: LayoutEnv = PAGE_ENV,
  signal?: AbortSignal,
): Promise<number | null> {
  const prepared = await prepare(template, env, false, signal);
  if (!prepared || prepared.plan.matches.length === 0) return null;
  const current = new Map(prepared.players.map((p) => [p.id, p.bounds]));
  const drifted = refineMatchBounds(prepared.plan.matches, env.tileRect).filter((m) =>
    offTarget(current.get(m.playerId) ?? null, m.bounds),
  );
  if (drifted.length === 0) return 0;
  await repositionPlayers(drifted, true, signal, env.ops);
  return drifted.length;
}

/** Lays the open players over the slots again after the dashboard moved; opens nothing. */
export async function replaceOpenPlayers(
  template: Template,
  env: LayoutEnv = PAGE_ENV,
): Promise<void> {
  const dashboard = env.dashboardRect(template.id);
  if (!dashboard) return;
  const players = await env.listPlayers();
  if (players.length === 0) return;
  const prepared = await prepare(
    template,
    { ...env, listPlayers: () => Promise.resolve(players) },
    false,
  );
  if (!prepared || prepared.plan.matches.length === 0) return;
  await repositionPlayers(
    refineMatchBounds(prepared.plan.matches, env.tileRect),
    true,
    undefined,
    env.ops,
  );
}
