import { useEffect, useRef, useState } from "react";
import { usePolling } from "../usePolling";
import {
  INITIAL_CONNECTION,
  PING_INTERVAL_MS,
  applyPingResult,
  fetchMvFacts,
  pingMv,
  type ConnectionState,
  type ConnectionStatus,
} from "./health";

export interface MvConnection extends ConnectionState {
  /** Runs one ping now and applies its result like a timed one. */
  ping: () => Promise<void>;
}

/**
 * Pings MultiViewer at once and then every 5 s while the calling view is shown.
 * Each use runs a monitor of its own.
 */
export function useMvConnection(): MvConnection {
  const [state, setState] = useState<ConnectionState>(INITIAL_CONNECTION);
  const mounted = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const { pollNow: ping } = usePolling(
    pingMv,
    (result) => setState((prev) => applyPingResult(prev, result)),
    PING_INTERVAL_MS,
  );

  // The facts are asked once per stretch of "connected"; an answer that arrives after
  // the status moved on belongs to a stretch that has ended and is dropped.
  const stretch = useRef(0);
  const seenStatus = useRef<ConnectionStatus | null>(null);
  const factsAsked = useRef(false);
  const { status, about } = state;
  useEffect(() => {
    // Compared, not just counted: effects also re-run when a view is re-mounted.
    if (seenStatus.current === status) return;
    seenStatus.current = status;
    stretch.current += 1;
    if (status !== "connected") factsAsked.current = false;
  }, [status]);
  useEffect(() => {
    if (status !== "connected" || about !== null || factsAsked.current) return;
    factsAsked.current = true;
    const asked = stretch.current;
    void fetchMvFacts().then((facts) => {
      if (!mounted.current || facts === null || stretch.current !== asked) return;
      setState((prev) => (prev.status === "connected" ? { ...prev, about: facts } : prev));
    });
  }, [status, about]);

  return { ...state, ping };
}
