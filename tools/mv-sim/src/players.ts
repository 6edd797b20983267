import { isObject, type Json, type TopicState } from './merge.js';
import { Rng } from './rng.js';

export interface Rectangle {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** A rectangle as a client may send it: members left out keep their value. */
export interface RectangleInput {
  x?: number | null;
  y?: number | null;
  width?: number | null;
  height?: number | null;
}

export interface PlayerCreateInput {
  contentId: string;
  channelId?: number | null;
  driverTla?: string | null;
  driverNumber?: number | null;
  streamTitle?: string | null;
  bounds?: RectangleInput | null;
  fullscreen?: boolean | null;
  alwaysOnTop?: boolean | null;
  maintainAspectRatio?: boolean | null;
}

interface DriverData {
  driverNumber: number;
  tla: string | null;
  firstName: string | null;
  lastName: string | null;
  teamName: string;
}

interface Stream {
  type: 'ADDITIONAL' | 'OBC';
  channelId: number;
  title: string;
  driver: DriverData | null;
}

export type DriverHeaderMode = 'DRIVER_HEADER' | 'NONE' | 'OBC_LIVE_TIMING';

interface PlayerRecord {
  id: string;
  /** Wall-clock time from which the window exists; MultiViewer opens windows asynchronously. */
  readyAt: number;
  stream: Stream;
  bounds: Rectangle;
  fullscreen: boolean;
  alwaysOnTop: boolean;
  alwaysOnTopLevel: string | null;
  maintainAspectRatio: boolean;
  speedometerVisible: boolean;
  driverHeaderMode: DriverHeaderMode;
  muted: boolean;
  volume: number;
  /** Paused on its own, independently of the session's playback. */
  selfPaused: boolean;
  /** Milliseconds this player's picture is ahead (+) or behind (-) the session clock. */
  driftMs: number;
  /** How fast the drift grows, in milliseconds per second of playback. */
  driftRate: number;
}

/** Channel feeds every session offers, with the titles MultiViewer gives them. */
const CHANNELS: readonly { channelId: number; title: string }[] = [
  { channelId: 1025, title: 'INTERNATIONAL' },
  { channelId: 1031, title: 'PIT LANE' },
  { channelId: 1033, title: 'TRACKER' },
  { channelId: 1034, title: 'DATA' },
];
const ONBOARD_CHANNEL_BASE = 4100;
const MAX_DRIFT_MS = 10_000;
const DEFAULT_BOUNDS: Rectangle = { x: 100, y: 100, width: 960, height: 540 };

/** What the player table needs to know about the playback at the moment of a request. */
export interface PlaybackView {
  offsetMs: number;
  paused: boolean;
  liveEdgeMs: number;
  state: TopicState;
}

function text(value: Json | undefined): string | null {
  if (typeof value === 'string' && value !== '') return value;
  if (typeof value === 'number') return String(value);
  return null;
}

export function sessionKeys(state: TopicState): {
  meetingKey: string | null;
  sessionKey: string | null;
  contentId: string;
} {
  const info = isObject(state.SessionInfo) ? state.SessionInfo : {};
  const meeting = isObject(info.Meeting) ? info.Meeting : {};
  const sessionKey = text(info.Key);
  const meetingKey = text(meeting.Key);
  const numeric = Number(sessionKey ?? meetingKey ?? 0);
  return {
    meetingKey,
    sessionKey,
    contentId: String(1_000_000_000 + (Number.isFinite(numeric) ? numeric : 0)),
  };
}

function driversOf(state: TopicState): DriverData[] {
  const list = isObject(state.DriverList) ? state.DriverList : {};
  const out: DriverData[] = [];
  for (const [key, value] of Object.entries(list)) {
    const number = Number(key);
    if (!/^\d+$/.test(key) || !isObject(value)) continue;
    out.push({
      driverNumber: number,
      tla: text(value.Tla),
      firstName: text(value.FirstName),
      lastName: text(value.LastName),
      teamName: text(value.TeamName) ?? '',
    });
  }
  return out;
}

function onboard(driver: DriverData): Stream {
  return {
    type: 'OBC',
    channelId: ONBOARD_CHANNEL_BASE + driver.driverNumber,
    title: driver.tla ?? String(driver.driverNumber),
    driver,
  };
}

/** Validation failures of player operations, reported to the client as GraphQL errors. */
export class PlayerError extends Error {}

/** The rectangle `input` makes of `base`: members not given keep the base's value. */
function applyRectangle(base: Rectangle, input: RectangleInput): Rectangle {
  const bounds = {
    x: input.x ?? base.x,
    y: input.y ?? base.y,
    width: input.width ?? base.width,
    height: input.height ?? base.height,
  };
  if (bounds.width <= 0 || bounds.height <= 0) {
    throw new PlayerError('bounds width and height must be positive');
  }
  return bounds;
}

/** How long MultiViewer takes to open a window after answering its id, in milliseconds. */
export interface CreateDelay {
  minMs: number;
  maxMs: number;
}

export const DEFAULT_CREATE_DELAY: CreateDelay = { minMs: 200, maxMs: 800 };

export interface PlayerTableOptions {
  seed: number;
  createDelay?: CreateDelay;
  now?: () => number;
}

/**
 * MultiViewer's player windows: which stream each shows, where it sits,
 * its audio and its playback position, which wanders off the session clock
 * a little over time until it is synchronised again.
 */
export class PlayerTable {
  private readonly players = new Map<string, PlayerRecord>();
  private nextId = 1;
  private lastOffsetMs: number | null = null;
  private readonly rng: Rng;
  private readonly delayRng: Rng;
  private readonly createDelay: CreateDelay;
  private readonly now: () => number;

  constructor(options: PlayerTableOptions) {
    this.rng = new Rng(options.seed ^ 0x5eed);
    // A generator of its own, so that the delays do not shift the players' drift.
    this.delayRng = new Rng(options.seed ^ 0xde1a);
    this.createDelay = options.createDelay ?? DEFAULT_CREATE_DELAY;
    this.now = options.now ?? Date.now;
  }

  private resolveStream(input: PlayerCreateInput, state: TopicState): Stream {
    const drivers = driversOf(state);
    if (input.driverNumber !== undefined && input.driverNumber !== null) {
      const driver = drivers.find((d) => d.driverNumber === input.driverNumber);
      if (!driver) throw new PlayerError(`No onboard stream for driver #${input.driverNumber}`);
      return onboard(driver);
    }
    if (input.driverTla) {
      const tla = input.driverTla.toUpperCase();
      const driver = drivers.find((d) => d.tla?.toUpperCase() === tla);
      if (!driver) throw new PlayerError(`No onboard stream for driver ${input.driverTla}`);
      return onboard(driver);
    }
    if (input.channelId !== undefined && input.channelId !== null) {
      const channel = CHANNELS.find((c) => c.channelId === input.channelId);
      if (channel) return { type: 'ADDITIONAL', ...channel, driver: null };
      const driver = drivers.find((d) => ONBOARD_CHANNEL_BASE + d.driverNumber === input.channelId);
      if (driver) return onboard(driver);
      throw new PlayerError(`No stream with channel id ${input.channelId}`);
    }
    if (input.streamTitle) {
      const title = input.streamTitle.toUpperCase();
      const channel = CHANNELS.find((c) => c.title === title);
      if (channel) return { type: 'ADDITIONAL', ...channel, driver: null };
      const driver = drivers.find((d) => d.tla?.toUpperCase() === title);
      if (driver) return onboard(driver);
      throw new PlayerError(`No stream titled "${input.streamTitle}"`);
    }
    // With nothing else named, MultiViewer opens the session's main feed.
    return { type: 'ADDITIONAL', ...CHANNELS[0]!, driver: null };
  }

  /**
   * Opens a player and answers its id. The window appears only after the create
   * delay; until then the id is unknown to every other operation, as in MultiViewer.
   * `immediate` opens it at once (a window that was already there at start).
   */
  create(input: PlayerCreateInput, view: PlaybackView, immediate = false): string {
    const keys = sessionKeys(view.state);
    if (String(input.contentId) !== keys.contentId) {
      throw new PlayerError(`Unknown content id ${input.contentId}`);
    }
    const stream = this.resolveStream(input, view.state);
    this.advance(view);
    const id = String(this.nextId++);
    const first = this.players.size === 0;
    const { minMs, maxMs } = this.createDelay;
    const delay = immediate ? 0 : Math.round(this.delayRng.range(minMs, maxMs));
    this.players.set(id, {
      id,
      readyAt: this.now() + delay,
      stream,
      bounds: applyRectangle(DEFAULT_BOUNDS, input.bounds ?? {}),
      fullscreen: input.fullscreen ?? false,
      alwaysOnTop: input.alwaysOnTop ?? false,
      alwaysOnTopLevel: null,
      maintainAspectRatio: input.maintainAspectRatio ?? true,
      speedometerVisible: true,
      driverHeaderMode: 'DRIVER_HEADER',
      // The first window is the one heard; later ones open muted so that
      // streams do not talk over each other.
      muted: !first,
      volume: 100,
      selfPaused: false,
      // A new stream starts a little behind while it buffers.
      driftMs: first ? 0 : -Math.round(this.rng.range(400, 2500)),
      driftRate: this.newDriftRate(),
    });
    return id;
  }

  private newDriftRate(): number {
    return this.rng.range(-12, 12);
  }

  private ready(player: PlayerRecord): boolean {
    return this.now() >= player.readyAt;
  }

  private get(id: string): PlayerRecord {
    const player = this.players.get(String(id));
    if (!player || !this.ready(player)) throw new PlayerError(`No player with id ${id}`);
    return player;
  }

  delete(id: string): boolean {
    this.get(id);
    return this.players.delete(String(id));
  }

  setBounds(id: string, bounds: RectangleInput): Rectangle {
    const player = this.get(id);
    player.bounds = applyRectangle(player.bounds, bounds);
    return { ...player.bounds };
  }

  /** Answers the new state; without a value the state toggles. */
  setAlwaysOnTop(id: string, alwaysOnTop: boolean | null, level: string | null): boolean {
    const player = this.get(id);
    player.alwaysOnTop = alwaysOnTop ?? !player.alwaysOnTop;
    player.alwaysOnTopLevel = level;
    return player.alwaysOnTop;
  }

  /** Answers the new visibility; without a value it toggles. */
  setSpeedometerVisibility(id: string, visible: boolean | null): boolean {
    const player = this.get(id);
    player.speedometerVisible = visible ?? !player.speedometerVisible;
    return player.speedometerVisible;
  }

  setDriverHeaderMode(id: string, mode: DriverHeaderMode): DriverHeaderMode {
    const player = this.get(id);
    player.driverHeaderMode = mode;
    return mode;
  }

  /**
   * What a person does to a window outside the API: drags it, or a stream stalls
   * and falls behind. Answers false for an unknown id.
   */
  disturb(
    id: string,
    change: { bounds?: Rectangle; driftMs?: number },
    view: PlaybackView,
  ): boolean {
    this.advance(view);
    const player = this.players.get(id);
    if (!player || !this.ready(player)) return false;
    if (change.bounds) player.bounds = applyRectangle(player.bounds, change.bounds);
    if (change.driftMs !== undefined) player.driftMs = change.driftMs;
    return true;
  }

  setMuted(id: string, muted: boolean | null): boolean {
    const player = this.get(id);
    player.muted = muted ?? !player.muted;
    return player.muted;
  }

  setVolume(id: string, volume: number): number {
    if (!Number.isFinite(volume) || volume < 0 || volume > 100) {
      throw new PlayerError('volume must be between 0 and 100');
    }
    const player = this.get(id);
    player.volume = volume;
    return player.volume;
  }

  setPaused(id: string, paused: boolean | null, view: PlaybackView): boolean {
    this.advance(view);
    const player = this.get(id);
    player.selfPaused = paused ?? !player.selfPaused;
    return player.selfPaused;
  }

  setFullscreen(id: string, fullscreen: boolean | null): boolean {
    const player = this.get(id);
    player.fullscreen = fullscreen ?? !player.fullscreen;
    return player.fullscreen;
  }

  seekTo(id: string, absolute: number | null, relative: number | null, view: PlaybackView): number {
    this.advance(view);
    const player = this.get(id);
    const position = this.position(player, view.offsetMs);
    const target = absolute ?? position + (relative ?? 0);
    player.driftMs = Math.round(target * 1000 - view.offsetMs);
    return this.position(player, view.offsetMs);
  }

  /**
   * Brings the player back in step with the others: with the one heard (the loudest
   * unmuted window that plays), or with the session clock when no other is heard.
   * Syncing to the clock alone would leave a player as far from a drifted window
   * that is heard as it was, and whoever syncs against that window would sync again
   * at every look.
   */
  sync(id: string, view: PlaybackView): boolean {
    this.advance(view);
    const player = this.get(id);
    let heard: PlayerRecord | null = null;
    for (const other of this.players.values()) {
      if (other === player || other.muted || other.volume <= 0 || other.selfPaused) continue;
      if (!this.ready(other)) continue;
      if (heard === null || other.volume > heard.volume) heard = other;
    }
    player.driftMs = heard?.driftMs ?? 0;
    player.driftRate = this.newDriftRate();
    player.selfPaused = false;
    return true;
  }

  /** Lets every player's drift grow by the playback that happened since the last look. */
  private advance(view: PlaybackView): void {
    const last = this.lastOffsetMs;
    this.lastOffsetMs = view.offsetMs;
    if (last === null) return;
    const played = view.offsetMs - last;
    if (played <= 0) return;
    for (const player of this.players.values()) {
      if (player.selfPaused) {
        // A paused window keeps its picture while the session moves on.
        player.driftMs -= played;
      } else {
        player.driftMs += (player.driftRate * played) / 1000;
      }
      player.driftMs = Math.max(-MAX_DRIFT_MS, Math.min(MAX_DRIFT_MS, player.driftMs));
    }
  }

  private position(player: PlayerRecord, offsetMs: number): number {
    return Math.max(0, (offsetMs + player.driftMs) / 1000);
  }

  /** The players as the GraphQL `Player` type presents them. */
  list(view: PlaybackView): Json[] {
    this.advance(view);
    return [...this.players.values()]
      .filter((player) => this.ready(player))
      .map((player) => this.present(player, view));
  }

  one(id: string, view: PlaybackView): Json {
    this.advance(view);
    return this.present(this.get(id), view);
  }

  private present(player: PlayerRecord, view: PlaybackView): Json {
    const keys = sessionKeys(view.state);
    const position = this.position(player, view.offsetMs);
    const paused = view.paused || player.selfPaused;
    return {
      id: player.id,
      type: player.stream.type,
      state: {
        ts: Date.now() / 1000,
        paused,
        muted: player.muted,
        volume: player.volume,
        live: !paused && view.liveEdgeMs - view.offsetMs < 5000 && Math.abs(player.driftMs) < 5000,
        // The last position the player reported; the interpolated one runs on from it.
        currentTime: Math.floor(position),
        interpolatedCurrentTime: position,
      },
      driverData: player.stream.driver ? { ...player.stream.driver } : null,
      streamData: {
        contentId: keys.contentId,
        meetingKey: keys.meetingKey,
        sessionKey: keys.sessionKey,
        channelId: player.stream.channelId,
        title: player.stream.title,
      },
      bounds: { ...player.bounds },
      fullscreen: player.fullscreen,
      alwaysOnTop: player.alwaysOnTop,
      maintainAspectRatio: player.maintainAspectRatio,
    };
  }
}
