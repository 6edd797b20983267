/**
 * Polls MultiViewer's snapshot for everything below it and publishes the newest good
 * state with its freshness. It keeps no history: each success replaces the state,
 * sharing the parts that did not change with the state it replaces.
 */
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import { appendDiagnostic } from "../diagnostics";
import type { LiveTimingClock, LiveTimingState } from "../mv/snapshot";
import { fetchLiveOutcome } from "../mv/snapshot";
import { readSettings } from "../stores";
import { usePolling } from "../usePolling";
import { OFFLINE_STATE } from "./offlineState";
import { shareUnchanged } from "./shareUnchanged";

/**
 * Where the shown state comes from. "no-session": MultiViewer answers but has no
 * session loaded; "unreadable": something answers, but not with a snapshot that can
 * be read. Both differ from "unreachable", where nothing answers at all.
 */
export type LiveStateSource =
  "live" | "stale" | "unreachable" | "no-session" | "unreadable" | "fixture" | (string & {});

export interface LiveStateValue {
  state: LiveTimingState;
  source: LiveStateSource;
  /** Arrival of the shown state, in ms since the epoch; only for polled states. */
  lastFetchAt: number | null;
  clock: LiveTimingClock | null;
}

export type LiveStateMeta = Omit<LiveStateValue, "state">;

/** Periods without a success after which the shown state counts as stale. */
const STALE_AFTER_PERIODS = 3;

/**
 * The newest value, handed down through a context that never changes. A context
 * whose value changed on every poll made React search the whole page below it for
 * readers each time, through every table row and chart that reads nothing from it;
 * readers subscribe here instead, and only they are told.
 */
interface LiveStateStore {
  set: (next: LiveStateValue) => void;
  subscribe: (listener: () => void) => () => void;
  // Readers of one identity for the store's life: React does extra work for every
  // reader whose read function changed since its last render.
  readState: () => LiveTimingState;
  /** The same object until the source, the poll time or the clock changes. */
  readMeta: () => LiveStateMeta;
}

function metaOf({ source, lastFetchAt, clock }: LiveStateValue): LiveStateMeta {
  return { source, lastFetchAt, clock };
}

function createLiveStateStore(initial: LiveStateValue): LiveStateStore {
  let current = initial;
  let meta = metaOf(initial);
  const listeners = new Set<() => void>();
  return {
    set: (next) => {
      if (next === current) return;
      current = next;
      if (
        next.source !== meta.source ||
        next.lastFetchAt !== meta.lastFetchAt ||
        next.clock !== meta.clock
      ) {
        meta = metaOf(next);
      }
      for (const listener of [...listeners]) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    readState: () => current.state,
    readMeta: () => meta,
  };
}

const LiveStateContext = createContext<LiveStateStore | null>(null);

interface Received {
  state: LiveTimingState;
  clock: LiveTimingClock | null;
  at: number;
}

/** Why the newest polls failed; cleared by the next success. */
type Failure = "no-session" | "unreadable" | "unreachable";

function usePolledSnapshot(enabled: boolean): {
  received: Received | null;
  stale: boolean;
  failure: Failure | null;
} {
  const [received, setReceived] = useState<Received | null>(null);
  const [stale, setStale] = useState(false);
  const [failure, setFailure] = useState<Failure | null>(null);
  // Read once: a new period takes effect on the next visit to the page.
  const [period] = useState(() => readSettings().syncCheckIntervalMs);
  const lastSuccess = useRef<number | null>(null);

  // The shown state never steps back in time (views that keep history would record
  // it going backwards), so a late answer is dropped by the polling itself; for the
  // same reason a failure only counts when it is newer than the shown state.
  usePolling(
    fetchLiveOutcome,
    (outcome) => {
      if (outcome.kind === "aborted") return;
      if (outcome.kind !== "ok") {
        setFailure(outcome.kind);
        return;
      }
      const now = Date.now();
      lastSuccess.current = now;
      // Parts that did not move keep their identity, so views drawn from them skip.
      setReceived((previous) => ({
        state: shareUnchanged(previous?.state, outcome.result.state),
        clock: shareUnchanged(previous?.clock, outcome.result.clock),
        at: now,
      }));
      setStale(false);
      setFailure(null);
    },
    period,
    enabled,
  );

  useEffect(() => {
    if (!enabled) return;
    let silenceLogged = false;
    const watch = () => {
      if (lastSuccess.current === null) return;
      const silentMs = Date.now() - lastSuccess.current;
      if (silentMs > STALE_AFTER_PERIODS * period) {
        setStale(true);
        if (!silenceLogged) {
          silenceLogged = true;
          appendDiagnostic(
            "mv-stale",
            `MV silent for ${Math.round(silentMs / 1000)}s (intervalMs=${period})`,
          );
        }
      } else {
        // Only a successful poll clears the stale flag; this just re-arms the log.
        silenceLogged = false;
      }
    };
    const watchTimer = setInterval(watch, period);
    return () => clearInterval(watchTimer);
  }, [enabled, period]);

  return { received, stale, failure };
}

/**
 * The source once a snapshot has been shown. MultiViewer saying it has no session
 * any more is said at once; an unreadable answer or silence only once the shown
 * state has gone stale, so that one bad poll does not flicker the header.
 */
function polledSource(stale: boolean, failure: Failure | null): LiveStateSource {
  if (failure === "no-session") return "no-session";
  if (!stale) return "live";
  return failure === "unreadable" ? "unreadable" : "stale";
}

interface LiveStateProviderProps {
  /** A fixed state to show instead of polling MultiViewer. */
  state?: LiveTimingState;
  /** The source reported with a fixed state; "fixture" when omitted. */
  source?: string;
  children?: ReactNode;
}

export function LiveStateProvider({ state, source, children }: LiveStateProviderProps) {
  const fixed = state !== undefined;
  const { received, stale, failure } = usePolledSnapshot(!fixed);

  const value = useMemo<LiveStateValue>(() => {
    if (state !== undefined) {
      return { state, source: source ?? "fixture", lastFetchAt: null, clock: null };
    }
    if (received !== null) {
      return {
        state: received.state,
        source: polledSource(stale, failure),
        lastFetchAt: received.at,
        clock: received.clock,
      };
    }
    return {
      state: OFFLINE_STATE,
      source: failure ?? "unreachable",
      lastFetchAt: null,
      clock: null,
    };
  }, [state, source, received, stale, failure]);

  const [store] = useState(() => createLiveStateStore(value));
  // Published once committed, so that readers never show a value the page dropped;
  // their renders then run before the browser paints.
  useLayoutEffect(() => store.set(value), [store, value]);

  return <LiveStateContext.Provider value={store}>{children}</LiveStateContext.Provider>;
}

const NO_STORE_SUBSCRIBE = () => () => {};
const readNothing = () => null;

export function useLiveState(): LiveTimingState {
  const store = useContext(LiveStateContext);
  const read = store?.readState ?? readNothing;
  // A page rendered to text reads the same value.
  const state = useSyncExternalStore(store?.subscribe ?? NO_STORE_SUBSCRIBE, read, read);
  if (state === null) {
    throw new Error("useLiveState must be used inside <LiveStateProvider>");
  }
  return state;
}

export function useLiveStateMeta(): LiveStateMeta {
  const meta = useOptionalLiveStateMeta();
  if (meta === null) {
    throw new Error("useLiveStateMeta must be used inside <LiveStateProvider>");
  }
  return meta;
}

/**
 * One value derived from the state and its metadata. The reader is drawn again only
 * when that value changes (compared with `Object.is`), not on every poll: the poll
 * time and the playback clock move each time, what most readers make of them seldom.
 * `select` must be pure and keep its identity while its own inputs stay the same.
 */
export function useLiveSelector<T>(select: (state: LiveTimingState, meta: LiveStateMeta) => T): T {
  const store = useContext(LiveStateContext);
  if (store === null) throw new Error("useLiveSelector must be used inside <LiveStateProvider>");
  const read = useCallback(() => select(store.readState(), store.readMeta()), [store, select]);
  return useSyncExternalStore(store.subscribe, read, read);
}

/** Where the shown state comes from, read without following every poll. */
export function useLiveSource(): LiveStateSource {
  return useLiveSelector(selectSource);
}

const selectSource = (_: LiveTimingState, meta: LiveStateMeta) => meta.source;

/**
 * The metadata, or null outside a provider: for views that are also drawn on their
 * own (a widget handed a state) and only refine what they show with it.
 */
export function useOptionalLiveStateMeta(): LiveStateMeta | null {
  const store = useContext(LiveStateContext);
  const read = store?.readMeta ?? readNothing;
  return useSyncExternalStore(store?.subscribe ?? NO_STORE_SUBSCRIBE, read, read);
}
