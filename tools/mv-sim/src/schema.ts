import {
  buildSchema,
  type GraphQLFieldResolver,
  type GraphQLScalarType,
  type GraphQLSchema,
} from 'graphql';
import type { DriverHeaderMode, PlayerCreateInput, Rectangle, RectangleInput } from './players.js';
import type { Json } from './merge.js';

/** Live-timing topics MultiViewer keeps, each served as an untyped JSON object. */
export const TOPICS = [
  'ArchiveStatus',
  'AudioStreams',
  'CarData',
  'ChampionshipPrediction',
  'ContentStreams',
  'DriverList',
  'ExtrapolatedClock',
  'Heartbeat',
  'LapCount',
  'LapSeries',
  'PitLaneTimeCollection',
  'Position',
  'RaceControlMessages',
  'SessionData',
  'SessionInfo',
  'SessionStatus',
  'TeamRadio',
  'TimingAppData',
  'TimingData',
  'TimingStats',
  'TopThree',
  'TrackStatus',
  'WeatherData',
  'WeatherDataSeries',
] as const;

/** Which of MultiViewer's schemas to serve, and how to write its `BigInt` scalar. */
export interface SchemaOptions {
  /**
   * "full" keeps the older root fields beside the current ones (marked deprecated);
   * "current" serves only the current names, as newer MultiViewer releases do.
   */
  schema?: 'full' | 'current';
  /** Write `BigInt` values as base-10 text, as MultiViewer's schema describes them. */
  bigintAsText?: boolean;
}

const TOPIC_FIELDS = TOPICS.map((topic) => `  ${topic}: JSONObject`).join('\n');
const CLOCK_FIELDS = `  paused: Boolean!
  systemTime: BigInt!
  trackTime: BigInt!
  liveTimingStartTime: BigInt!`;

export function buildSdl(schema: 'full' | 'current' = 'full'): string {
  const legacy = schema === 'full';
  return `
"""Untyped JSON object (a live-timing topic as the feed delivers it)."""
scalar JSONObject

"""Integer represented as a base-10 string (milliseconds since the epoch)."""
scalar BigInt

type Query {
  version: String!
  systemInfo: SystemInfo!
  players: [Player!]!
  player(id: ID!): Player!
${
  legacy
    ? `  liveTimingState: LiveTimingState @deprecated(reason: "Use f1LiveTimingState")
  liveTimingClock: LiveTimingClock @deprecated(reason: "Use f1LiveTimingClock")
`
    : ''
}  f1LiveTimingState: F1LiveTimingState
  f1LiveTimingClock: F1LiveTimingClock
}

type SystemInfo {
  platform: String!
  arch: String!
}

type F1LiveTimingState {
${TOPIC_FIELDS}
}

type F1LiveTimingClock {
${CLOCK_FIELDS}
}
${
  legacy
    ? `
type LiveTimingState {
${TOPIC_FIELDS}
}

type LiveTimingClock {
${CLOCK_FIELDS}
}
`
    : ''
}
enum PlayerType {
  ADDITIONAL
  OBC
}

enum DriverHeaderMode {
  DRIVER_HEADER
  NONE
  OBC_LIVE_TIMING
}

type Player {
  id: ID!
  type: PlayerType!
  state: PlayerState
  driverData: PlayerDriverData
  streamData: PlayerStreamData
  bounds: Rectangle!
  fullscreen: Boolean!
  alwaysOnTop: Boolean!
  maintainAspectRatio: Boolean!
}

type PlayerState {
  ts: Float!
  paused: Boolean!
  muted: Boolean!
  live: Boolean!
  volume: Float!
  currentTime: Float
  interpolatedCurrentTime: Float
}

type PlayerDriverData {
  driverNumber: Int!
  tla: String
  firstName: String
  lastName: String
  teamName: String!
}

type PlayerStreamData {
  contentId: ID
  meetingKey: String
  sessionKey: String
  channelId: Int
  title: String
}

type Rectangle {
  x: Int!
  y: Int!
  width: Int!
  height: Int!
}

"""Members left out keep their current value."""
input RectangleInput {
  x: Int
  y: Int
  width: Int
  height: Int
}

input PlayerCreateInput {
  contentId: ID!
  channelId: Int
  driverTla: String
  driverNumber: Int
  streamTitle: String
  bounds: RectangleInput
  fullscreen: Boolean
  alwaysOnTop: Boolean
  maintainAspectRatio: Boolean
}

enum AlwaysOnTopLevel {
  NORMAL
  FLOATING
  TORN_OFF_MENU
  MODAL_PANEL
  MAIN_MENU
  STATUS
  POP_UP_MENU
  SCREEN_SAVER
}

type Mutation {
  version: String!
  playerCreate(input: PlayerCreateInput!): ID!
  playerDelete(id: ID!): Boolean!
  playerSetBounds(id: ID!, bounds: RectangleInput!): Rectangle!
  playerSetAlwaysOnTop(id: ID!, alwaysOnTop: Boolean, level: AlwaysOnTopLevel): Boolean!
  playerSetVolume(id: ID!, volume: Float!): Float!
  playerSetMuted(id: ID!, muted: Boolean): Boolean!
  playerSetPaused(id: ID!, paused: Boolean): Boolean!
  playerSeekTo(id: ID!, absolute: Float, relative: Float): Float!
  playerSync(id: ID!): Boolean!
  playerSetFullscreen(id: ID!, fullscreen: Boolean): Boolean!
  playerSetSpeedometerVisibility(id: ID!, visible: Boolean): Boolean!
  playerSetDriverHeaderMode(id: ID!, mode: DriverHeaderMode!): DriverHeaderMode!
}
`;
}

/** The full schema's text. */
export const SDL = buildSdl('full');

export interface Clock {
  paused: boolean;
  systemTime: number;
  trackTime: number;
  liveTimingStartTime: number;
}

/** What resolvers read and change; the server builds one per request. */
export interface Backend {
  version: string;
  platform: string;
  arch: string;
  /** Null when no session is loaded. */
  liveTimingState(): Record<string, Json> | null;
  clock(): Clock | null;
  players(): Json[];
  player(id: string): Json;
  createPlayer(input: PlayerCreateInput): string;
  deletePlayer(id: string): boolean;
  setBounds(id: string, bounds: RectangleInput): Rectangle;
  setAlwaysOnTop(id: string, alwaysOnTop: boolean | null, level: string | null): boolean;
  setVolume(id: string, volume: number): number;
  setMuted(id: string, muted: boolean | null): boolean;
  setPaused(id: string, paused: boolean | null): boolean;
  seekTo(id: string, absolute: number | null, relative: number | null): number;
  sync(id: string): boolean;
  setFullscreen(id: string, fullscreen: boolean | null): boolean;
  setSpeedometerVisibility(id: string, visible: boolean | null): boolean;
  setDriverHeaderMode(id: string, mode: DriverHeaderMode): DriverHeaderMode;
}

type Args = Record<string, unknown>;
type Resolver = GraphQLFieldResolver<unknown, Backend, Args>;

function str(value: unknown): string {
  return String(value);
}

function optBool(value: unknown): boolean | null {
  return typeof value === 'boolean' ? value : null;
}

function optNum(value: unknown): number | null {
  return typeof value === 'number' ? value : null;
}

/** Variables are validated against the schema before resolvers run, so these shapes hold. */
function rect(value: unknown): RectangleInput {
  const r = value as RectangleInput;
  return { x: r.x ?? null, y: r.y ?? null, width: r.width ?? null, height: r.height ?? null };
}

const queryResolvers: Record<string, Resolver> = {
  version: (_s, _a, backend) => backend.version,
  systemInfo: (_s, _a, backend) => ({ platform: backend.platform, arch: backend.arch }),
  players: (_s, _a, backend) => backend.players(),
  player: (_s, args, backend) => backend.player(str(args.id)),
  liveTimingState: (_s, _a, backend) => backend.liveTimingState(),
  liveTimingClock: (_s, _a, backend) => backend.clock(),
  f1LiveTimingState: (_s, _a, backend) => backend.liveTimingState(),
  f1LiveTimingClock: (_s, _a, backend) => backend.clock(),
};

const mutationResolvers: Record<string, Resolver> = {
  version: (_s, _a, backend) => backend.version,
  playerCreate: (_s, args, backend) => backend.createPlayer(args.input as PlayerCreateInput),
  playerDelete: (_s, args, backend) => backend.deletePlayer(str(args.id)),
  playerSetBounds: (_s, args, backend) => backend.setBounds(str(args.id), rect(args.bounds)),
  playerSetAlwaysOnTop: (_s, args, backend) =>
    backend.setAlwaysOnTop(
      str(args.id),
      optBool(args.alwaysOnTop),
      typeof args.level === 'string' ? args.level : null,
    ),
  playerSetVolume: (_s, args, backend) => backend.setVolume(str(args.id), Number(args.volume)),
  playerSetMuted: (_s, args, backend) => backend.setMuted(str(args.id), optBool(args.muted)),
  playerSetPaused: (_s, args, backend) => backend.setPaused(str(args.id), optBool(args.paused)),
  playerSeekTo: (_s, args, backend) =>
    backend.seekTo(str(args.id), optNum(args.absolute), optNum(args.relative)),
  playerSync: (_s, args, backend) => backend.sync(str(args.id)),
  playerSetFullscreen: (_s, args, backend) =>
    backend.setFullscreen(str(args.id), optBool(args.fullscreen)),
  playerSetSpeedometerVisibility: (_s, args, backend) =>
    backend.setSpeedometerVisibility(str(args.id), optBool(args.visible)),
  playerSetDriverHeaderMode: (_s, args, backend) =>
    backend.setDriverHeaderMode(str(args.id), args.mode as DriverHeaderMode),
};

export function createSchema(options: SchemaOptions = {}): GraphQLSchema {
  const schema = buildSchema(buildSdl(options.schema ?? 'full'));
  // The schema names the scalar as text, yet many servers and clients pass plain
  // numbers; both forms are served so clients can be tested against either.
  const asText = options.bigintAsText ?? false;
  (schema.getType('BigInt') as GraphQLScalarType).serialize = (value: unknown) => {
    const whole = Math.round(Number(value));
    return asText ? String(whole) : whole;
  };
  const query = schema.getQueryType()!.getFields();
  for (const [name, resolve] of Object.entries(queryResolvers)) {
    if (query[name]) query[name].resolve = resolve;
  }
  const mutation = schema.getMutationType()!.getFields();
  for (const [name, resolve] of Object.entries(mutationResolvers)) {
    mutation[name]!.resolve = resolve;
  }
  return schema;
}
