/**
 * Runs the battle-cam observer over every live state the page receives and shares
 * its output with the views inside (the battle-cam tiles, the autoswitch).
 */
import {
  createContext,
  useContext,
  useEffect,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import { useLiveState, useOptionalLiveStateMeta } from "../../lib/live/LiveStateProvider";
import { isGated } from "../spoiler/gate";
import { useSpoilerStore } from "../spoiler/spoilerStore";
import { useHandedLap } from "../spoiler/useViewerLap";
import { OFFLINE_STATE } from "../../lib/live/offlineState";
import type { LiveTimingState } from "../../lib/mv/snapshot";
import { onSettingsChanged, readFavorites, readSettings } from "../../lib/stores";
import {
  INITIAL_OBSERVER_STATE,
  OBSERVER_OFF,
  updateObserver,
  type ObserverOutput,
  type ObserverState,
} from "./observer";

interface ObserverConfig {
  enabled: boolean;
  favorites: readonly number[];
}

function readConfig(): ObserverConfig {
  return {
    enabled: readSettings().aiBattleCamObserverEnabled,
    favorites: readFavorites().driverNumbers,
  };
}

function sameConfig(a: ObserverConfig, b: ObserverConfig): boolean {
  return (
    a.enabled === b.enabled &&
    a.favorites.length === b.favorites.length &&
    a.favorites.every((n, i) => n === b.favorites[i])
  );
}

/** The observer's state between updates, and its output for the views. */
class ObserverSession {
  private state: ObserverState = INITIAL_OBSERVER_STATE;
  private output: ObserverOutput = OBSERVER_OFF;
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  snapshot = () => this.output;

  private publish(output: ObserverOutput) {
    this.output = output;
    for (const listener of this.listeners) listener();
  }

  /** Switched off: forgets everything, so that switching on starts clean. */
  off() {
    this.state = INITIAL_OBSERVER_STATE;
    if (this.output !== OBSERVER_OFF) this.publish(OBSERVER_OFF);
  }

  /** On, with nothing observed yet. */
  waiting() {
    if (!this.output.enabled) this.publish({ ...OBSERVER_OFF, enabled: true });
  }

  update(live: LiveTimingState, now: number, favorites: readonly number[]) {
    const next = updateObserver(this.state, live, now, favorites);
    this.state = next.state;
    this.publish(next.output);
  }
}

// The session itself is handed down, never its output: an output changing on every
// poll would make React search the whole dashboard for its few readers each time.
const BattleContext = createContext<ObserverSession | null>(null);

const NO_SUBSCRIPTION = () => () => {};
const readOff = () => OBSERVER_OFF;

export function BattleObserverProvider({ children }: { children?: ReactNode }) {
  const live = useLiveState();
  // A poll that changed nothing gives the same state object; the observer still runs
  // on it, as its dwell and hold are measured in time, not in changes.
  const polledAt = useOptionalLiveStateMeta()?.lastFetchAt ?? null;
  const [config, setConfig] = useState(readConfig);
  const [session] = useState(() => new ObserverSession());

  useEffect(
    () =>
      onSettingsChanged(() => {
        const next = readConfig();
        // Only a change that matters re-runs the observer: every run adds a gap sample.
        setConfig((prev) => (sameConfig(prev, next) ? prev : next));
      }),
    [],
  );

  useEffect(() => {
    if (!config.enabled) session.off();
    // Before MultiViewer first answers there is nothing to observe.
    else if (live === OFFLINE_STATE) session.waiting();
    else session.update(live, Date.now(), config.favorites);
  }, [live, polledAt, config, session]);

  return <BattleContext.Provider value={session}>{children}</BattleContext.Provider>;
}

/** The observer's output: whether it runs, its pick and why it holds it. */
export function useBattlePick(): ObserverOutput {
  const session = useContext(BattleContext);
  const read = session?.snapshot ?? readOff;
  return useSyncExternalStore(session?.subscribe ?? NO_SUBSCRIPTION, read, read);
}

/**
 * Whether the viewer is held behind the newest lap. The observer follows the live
 * timing, so its pick (who fights whom, in which places) is then news from laps the
 * viewer has not seen: the tiles hide it and the autoswitch leaves the players alone.
 */
export function useBattleHidden(): boolean {
  const { session } = useLiveState();
  const lap = useHandedLap();
  const mode = useSpoilerStore((s) => s.spoilerMode);
  return isGated(session, lap, mode);
}
