import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import {
  execute,
  getOperationAST,
  GraphQLError,
  parse,
  validate,
  type DocumentNode,
  type ExecutionResult,
  type GraphQLSchema,
} from 'graphql';
import { isObject, type Json } from './merge.js';
import { Playback } from './playback.js';
import {
  PlayerTable,
  sessionKeys,
  type CreateDelay,
  type PlaybackView,
  type Rectangle,
} from './players.js';
import { createSchema, type Backend, type Clock, type SchemaOptions } from './schema.js';
import { ReplayCursor, type Session } from './session.js';

export const GRAPHQL_PATH = '/api/graphql';
export const DEFAULT_VERSION = '2.7.3';
const MAX_BODY_BYTES = 1 << 20;

/** Faults a test can switch on to see how a client copes with a misbehaving MultiViewer. */
export interface Fault {
  latencyMs?: number;
  status?: number;
  graphqlErrors?: boolean;
  malformedBody?: boolean;
  dropConnection?: boolean;
  noSession?: boolean;
}

export interface MutationLogEntry {
  seq: number;
  receivedAt: string;
  offsetMs: number;
  operationName: string | null;
  fields: string[];
  variables: Json;
  /** False when a fault kept the mutation from being carried out. */
  applied: boolean;
}

export interface SimulatorOptions {
  session: Session;
  speed?: number;
  startMs?: number;
  paused?: boolean;
  seed?: number;
  withPlayer?: boolean;
  version?: string;
  now?: () => number;
  /** How long a created player takes to appear (default 200 to 800 ms). */
  createDelay?: CreateDelay;
  schema?: SchemaOptions['schema'];
  bigintAsText?: boolean;
}

export interface SimulatorStatus {
  offsetMs: number;
  durationMs: number;
  paused: boolean;
  speed: number;
  source: string;
}

interface Prepared {
  document: DocumentNode;
  operationName: string | null;
  variables: Record<string, unknown> | undefined;
  mutation: { operationName: string | null; fields: string[] } | null;
}

interface Rejected {
  rejected: { status: number; body: unknown };
}

class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

function checkFault(value: unknown): Fault | null {
  if (value === null) return null;
  if (!isObject(value as Json)) throw new HttpError(400, 'fault must be an object or null');
  const input = value as Record<string, unknown>;
  const fault: Fault = {};
  for (const [key, member] of Object.entries(input)) {
    switch (key) {
      case 'latencyMs':
        if (typeof member !== 'number' || !(member >= 0) || member > 600_000) {
          throw new HttpError(400, 'fault.latencyMs must be a number from 0 to 600000');
        }
        fault.latencyMs = member;
        break;
      case 'status':
        if (!Number.isInteger(member) || (member as number) < 100 || (member as number) > 599) {
          throw new HttpError(400, 'fault.status must be an HTTP status code');
        }
        fault.status = member as number;
        break;
      case 'graphqlErrors':
      case 'malformedBody':
      case 'dropConnection':
      case 'noSession':
        if (typeof member !== 'boolean') throw new HttpError(400, `fault.${key} must be a boolean`);
        fault[key] = member;
        break;
      default:
        throw new HttpError(400, `unknown fault member ${key}`);
    }
  }
  return fault;
}

interface Disturbance {
  id: string;
  bounds?: Rectangle;
  driftMs?: number;
}

/** A player change made behind the API's back: a window dragged, a stream stalling. */
function checkDisturbance(value: unknown): Disturbance {
  if (!isObject(value as Json)) throw new HttpError(400, 'player must be an object');
  const input = value as Record<string, unknown>;
  if (typeof input.id !== 'string') throw new HttpError(400, 'player.id must be a string');
  const out: Disturbance = { id: input.id };
  for (const key of Object.keys(input)) {
    if (!['id', 'bounds', 'driftMs'].includes(key)) {
      throw new HttpError(400, `unknown player member ${key}`);
    }
  }
  if ('driftMs' in input) {
    if (typeof input.driftMs !== 'number' || !Number.isFinite(input.driftMs)) {
      throw new HttpError(400, 'player.driftMs must be a number');
    }
    out.driftMs = input.driftMs;
  }
  if ('bounds' in input) {
    const b = input.bounds as Record<string, unknown> | null;
    const keys = ['x', 'y', 'width', 'height'] as const;
    if (!isObject(b as Json) || !keys.every((k) => Number.isInteger(b![k]))) {
      throw new HttpError(400, 'player.bounds must have integer x, y, width and height');
    }
    out.bounds = {
      x: b!.x as number,
      y: b!.y as number,
      width: b!.width as number,
      height: b!.height as number,
    };
    if (out.bounds.width <= 0 || out.bounds.height <= 0) {
      throw new HttpError(400, 'player.bounds width and height must be positive');
    }
  }
  return out;
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    req.on('data', (chunk: Buffer) => {
      size += chunk.length;
      if (size > MAX_BODY_BYTES) {
        reject(new HttpError(413, 'request body too large'));
        req.destroy();
        return;
      }
      chunks.push(chunk);
    });
    req.on('end', () => resolve(Buffer.concat(chunks).toString('utf8')));
    req.on('error', reject);
  });
}

function sendJson(res: ServerResponse, status: number, body: unknown): void {
  const text = JSON.stringify(body);
  res.writeHead(status, {
    'content-type': 'application/json; charset=utf-8',
    'content-length': Buffer.byteLength(text),
  });
  res.end(text);
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/**
 * A MultiViewer stand-in: the GraphQL endpoint over a replayed or synthetic
 * session, a player table, and the control endpoints tests drive it with.
 */
export class Simulator {
  readonly session: Session;
  readonly playback: Playback;
  private readonly cursor: ReplayCursor;
  private readonly players: PlayerTable;
  private readonly schema: GraphQLSchema;
  private readonly documents = new Map<string, DocumentNode | readonly GraphQLError[]>();
  private readonly version: string;
  private readonly log: MutationLogEntry[] = [];
  private fault: Fault | null = null;
  private server: Server | null = null;

  constructor(options: SimulatorOptions) {
    this.session = options.session;
    this.version = options.version ?? DEFAULT_VERSION;
    this.playback = new Playback({
      durationMs: options.session.durationMs,
      startMs: options.startMs ?? 0,
      speed: options.speed ?? 1,
      paused: options.paused ?? false,
      ...(options.now ? { now: options.now } : {}),
    });
    this.schema = createSchema({
      schema: options.schema ?? 'full',
      bigintAsText: options.bigintAsText ?? false,
    });
    this.cursor = new ReplayCursor(options.session);
    this.players = new PlayerTable({
      seed: options.seed ?? 1,
      ...(options.createDelay ? { createDelay: options.createDelay } : {}),
      ...(options.now ? { now: options.now } : {}),
    });
    if (options.withPlayer) {
      const view = this.view();
      this.players.create(
        {
          contentId: sessionKeys(view.state).contentId,
          streamTitle: 'INTERNATIONAL',
          bounds: { x: 0, y: 0, width: 1280, height: 720 },
        },
        view,
        true,
      );
    }
  }

  status(): SimulatorStatus {
    return {
      offsetMs: Math.round(this.playback.offsetMs),
      durationMs: this.session.durationMs,
      paused: this.playback.paused,
      speed: this.playback.speed,
      source: this.session.source,
    };
  }

  /** Applies a control request; every member is checked before any takes effect. */
  control(body: unknown): SimulatorStatus {
    if (!isObject(body as Json)) throw new HttpError(400, 'control body must be a JSON object');
    const input = body as Record<string, unknown>;
    const known = new Set(['seekMs', 'paused', 'speed', 'fault', 'player']);
    for (const key of Object.keys(input)) {
      if (!known.has(key)) throw new HttpError(400, `unknown control member ${key}`);
    }
    if ('seekMs' in input && (typeof input.seekMs !== 'number' || !Number.isFinite(input.seekMs))) {
      throw new HttpError(400, 'seekMs must be a number');
    }
    if ('paused' in input && typeof input.paused !== 'boolean') {
      throw new HttpError(400, 'paused must be a boolean');
    }
    if (
      'speed' in input &&
      (typeof input.speed !== 'number' || !(input.speed > 0) || input.speed > 1000)
    ) {
      throw new HttpError(400, 'speed must be a number above 0 and at most 1000');
    }
    const fault = 'fault' in input ? checkFault(input.fault) : undefined;
    const disturbance = 'player' in input ? checkDisturbance(input.player) : undefined;
    if (disturbance && !this.players.disturb(disturbance.id, disturbance, this.view())) {
      throw new HttpError(404, `no player with id ${disturbance.id}`);
    }
    if (typeof input.speed === 'number') this.playback.setSpeed(input.speed);
    if (typeof input.paused === 'boolean') this.playback.setPaused(input.paused);
    if (typeof input.seekMs === 'number') this.playback.seek(input.seekMs);
    if (fault !== undefined) this.fault = fault;
    return this.status();
  }

  mutationLog(): MutationLogEntry[] {
    return this.log.map((entry) => ({ ...entry }));
  }

  /**
   * The playback as one moment: every field of a request (the topics, the
   * clock, the players) is answered for the same offset.
   */
  private moment(): { offsetMs: number; liveEdgeMs: number; paused: boolean } {
    const { offsetMs, liveEdgeMs } = this.playback.position();
    return { offsetMs, liveEdgeMs, paused: this.playback.paused };
  }

  private view(moment = this.moment()): PlaybackView {
    return { ...moment, state: this.cursor.stateAt(moment.offsetMs) };
  }

  private clock(moment = this.moment()): Clock {
    const { epochMs, startEpochMs } = this.session;
    return {
      paused: moment.paused,
      trackTime: Math.round(epochMs + moment.offsetMs),
      systemTime: Math.round(epochMs + moment.liveEdgeMs),
      liveTimingStartTime: Math.round(startEpochMs),
    };
  }

  private backend(noSession: boolean): Backend {
    const players = this.players;
    let frozen: ReturnType<Simulator['moment']> | null = null;
    const moment = (): ReturnType<Simulator['moment']> => (frozen ??= this.moment());
    const view = (): PlaybackView => this.view(moment());
    const noSessionError = (): never => {
      throw new GraphQLError('No session is loaded');
    };
    return {
      version: this.version,
      platform: process.platform,
      arch: process.arch,
      liveTimingState: () => (noSession ? null : view().state),
      clock: () => (noSession ? null : this.clock(moment())),
      players: () => (noSession ? [] : players.list(view())),
      player: (id) => (noSession ? noSessionError() : players.one(id, view())),
      createPlayer: (input) => (noSession ? noSessionError() : players.create(input, view())),
      deletePlayer: (id) => players.delete(id),
      setBounds: (id, bounds) => players.setBounds(id, bounds),
      setAlwaysOnTop: (id, onTop, level) => players.setAlwaysOnTop(id, onTop, level),
      setVolume: (id, volume) => players.setVolume(id, volume),
      setMuted: (id, muted) => players.setMuted(id, muted),
      setPaused: (id, paused) => players.setPaused(id, paused, view()),
      seekTo: (id, absolute, relative) => players.seekTo(id, absolute, relative, view()),
      sync: (id) => players.sync(id, view()),
      setFullscreen: (id, fullscreen) => players.setFullscreen(id, fullscreen),
      setSpeedometerVisibility: (id, visible) => players.setSpeedometerVisibility(id, visible),
      setDriverHeaderMode: (id, mode) => players.setDriverHeaderMode(id, mode),
    };
  }

  /** Parses and validates a document once; clients send the same few texts over and over. */
  private document(query: string): DocumentNode | readonly GraphQLError[] {
    const cached = this.documents.get(query);
    if (cached) return cached;
    let result: DocumentNode | readonly GraphQLError[];
    try {
      const document = parse(query);
      const errors = validate(this.schema, document);
      result = errors.length > 0 ? errors : document;
    } catch (error) {
      result = [error instanceof GraphQLError ? error : new GraphQLError(String(error))];
    }
    if (this.documents.size > 200) this.documents.clear();
    this.documents.set(query, result);
    return result;
  }

  /** Checks a request body and finds the operation it asks for. */
  private prepare(body: unknown): Prepared | Rejected {
    const reject = (message: string): Rejected => ({
      rejected: { status: 400, body: { errors: [{ message }] } },
    });
    if (!isObject(body as Json)) return reject('Body must be a JSON object');
    const request = body as Record<string, unknown>;
    if (typeof request.query !== 'string') return reject('Must provide query string.');
    const variables = isObject(request.variables as Json)
      ? (request.variables as Record<string, unknown>)
      : undefined;
    if (request.variables !== undefined && request.variables !== null && !variables) {
      return reject('Variables must be an object.');
    }
    const operationName = typeof request.operationName === 'string' ? request.operationName : null;
    const document = this.document(request.query);
    if (!('kind' in document)) {
      return {
        rejected: { status: 400, body: { errors: document.map((error) => error.toJSON()) } },
      };
    }
    const operation = getOperationAST(document, operationName);
    const mutation =
      operation?.operation === 'mutation'
        ? {
            operationName: operation.name?.value ?? null,
            fields: operation.selectionSet.selections.flatMap((selection) =>
              selection.kind === 'Field' ? [selection.name.value] : [],
            ),
          }
        : null;
    return { document, operationName, variables, mutation };
  }

  private record(prepared: Prepared, applied: boolean): void {
    if (!prepared.mutation) return;
    this.log.push({
      seq: this.log.length + 1,
      receivedAt: new Date().toISOString(),
      offsetMs: Math.round(this.playback.offsetMs),
      operationName: prepared.mutation.operationName,
      fields: prepared.mutation.fields,
      variables: (prepared.variables ?? {}) as Json,
      applied,
    });
  }

  /**
   * Answers one GraphQL request body with an HTTP status and a JSON answer,
   * honouring the faults that concern the answer's content.
   */
  answer(body: unknown, fault: Fault | null = null): { status: number; body: unknown } {
    const prepared = this.prepare(body);
    if ('rejected' in prepared) return prepared.rejected;
    const injected = { message: 'Simulated MultiViewer error', extensions: { code: 'SIMULATED' } };
    if (prepared.mutation && fault?.graphqlErrors) {
      // A failing mutation changes nothing.
      this.record(prepared, false);
      return { status: 200, body: { data: null, errors: [injected] } };
    }
    const result = execute({
      schema: this.schema,
      document: prepared.document,
      variableValues: prepared.variables,
      operationName: prepared.operationName,
      contextValue: this.backend(fault?.noSession === true),
    }) as ExecutionResult;
    // Variables that do not fit their types stop the request before execution:
    // the answer then has no data member at all, and nothing was carried out.
    const executed = result.data !== undefined;
    this.record(prepared, executed);
    const answer: { data?: unknown; errors?: unknown[] } = executed ? { data: result.data } : {};
    const errors: unknown[] = (result.errors ?? []).map((error) => error.toJSON());
    if (fault?.graphqlErrors) errors.push(injected);
    if (errors.length > 0) answer.errors = errors;
    return { status: 200, body: answer };
  }

  private async handleGraphql(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (req.method !== 'POST') {
      res.setHeader('allow', 'POST');
      sendJson(res, 405, { errors: [{ message: 'Use POST with a JSON body' }] });
      return;
    }
    const text = await readBody(req);
    const fault = this.fault;
    if (fault?.latencyMs) await sleep(fault.latencyMs);
    let body: unknown = undefined;
    try {
      body = JSON.parse(text);
    } catch {
      // Left undefined: answered as a bad request unless the connection is dropped first.
    }
    const failStatus =
      fault?.status !== undefined && (fault.status < 200 || fault.status > 299)
        ? fault.status
        : null;
    if (fault?.dropConnection || failStatus !== null) {
      // The request reached MultiViewer, which then failed: it is logged but not carried out.
      const prepared = body === undefined ? null : this.prepare(body);
      if (prepared && !('rejected' in prepared)) this.record(prepared, false);
      if (fault?.dropConnection) {
        req.socket.destroy();
      } else {
        sendJson(res, failStatus!, { errors: [{ message: `Simulated HTTP ${failStatus}` }] });
      }
      return;
    }
    if (body === undefined) {
      sendJson(res, 400, { errors: [{ message: 'Body is not valid JSON' }] });
      return;
    }
    // Serialise at once: the answer refers to the replay's live working state.
    const result = this.answer(body, fault);
    if (fault?.malformedBody) {
      const whole = JSON.stringify(result.body);
      const broken = whole.slice(0, Math.max(1, Math.floor(whole.length / 2)));
      res.writeHead(fault.status ?? 200, { 'content-type': 'application/json; charset=utf-8' });
      res.end(broken);
      return;
    }
    sendJson(res, fault?.status ?? result.status, result.body);
  }

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const path = (req.url ?? '/').split('?')[0];
    try {
      if (path === GRAPHQL_PATH) {
        await this.handleGraphql(req, res);
      } else if (path === '/sim/status' && req.method === 'GET') {
        sendJson(res, 200, this.status());
      } else if (path === '/sim/log' && req.method === 'GET') {
        sendJson(res, 200, this.mutationLog());
      } else if (path === '/sim/control' && req.method === 'POST') {
        let body: unknown;
        try {
          body = JSON.parse(await readBody(req));
        } catch (error) {
          if (error instanceof HttpError) throw error;
          throw new HttpError(400, 'control body is not valid JSON');
        }
        sendJson(res, 200, this.control(body));
      } else {
        sendJson(res, 404, { error: `no route for ${req.method ?? ''} ${path}` });
      }
    } catch (error) {
      if (res.headersSent || res.destroyed) return;
      if (error instanceof HttpError) sendJson(res, error.status, { error: error.message });
      else sendJson(res, 500, { error: String(error) });
    }
  }

  /** Starts listening on the loopback address; port 0 picks a free one. */
  listen(port: number, host = '127.0.0.1'): Promise<number> {
    return new Promise((resolve, reject) => {
      const server = createServer((req, res) => {
        void this.handle(req, res);
      });
      server.once('error', reject);
      server.listen(port, host, () => {
        server.off('error', reject);
        this.server = server;
        resolve((server.address() as AddressInfo).port);
      });
    });
  }

  close(): Promise<void> {
    const server = this.server;
    this.server = null;
    if (!server) return Promise.resolve();
    return new Promise((resolve) => {
      server.close(() => resolve());
      server.closeAllConnections();
    });
  }
}
