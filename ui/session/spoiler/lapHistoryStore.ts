/**
 * The page's lap history: read from storage once per page load, extended as cars
 * complete laps, and written back whenever a lap was added, so that a reload in the
 * middle of a race keeps what was seen.
 */
import { useEffect } from "react";
import { create } from "zustand";
import { useLiveState } from "../../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../../lib/live/offlineState";
import type { LiveTimingState } from "../../lib/mv/snapshot";
import {
  readLapHistory,
  writeLapHistory,
  type LapHistory,
  type SessionLapHistory,
} from "../../lib/stores";
import { EMPTY_MEMORY, recordSnapshot, sessionHistory, type RecorderMemory } from "./lapHistory";

interface LapHistoryStore {
  history: LapHistory;
  memory: RecorderMemory;
  /** Adds what a new snapshot shows; writes to storage when a lap was added. */
  record: (state: LiveTimingState, now?: number) => void;
  /** Reads storage again (another page load may have written it). */
  reload: () => void;
}

export const useLapHistoryStore = create<LapHistoryStore>()((set, get) => ({
  history: readLapHistory(),
  memory: EMPTY_MEMORY,
  record: (state, now = Date.now()) => {
    const { history, memory } = get();
    const next = recordSnapshot(history, memory, state, now);
    // A refused write is reported by the store; the laps stay in memory for this page
    // load and the next lap tries storage again.
    if (next.history !== history) writeLapHistory(next.history);
    set(next);
  },
  reload: () => set({ history: readLapHistory(), memory: EMPTY_MEMORY }),
}));

/** The recorded laps of one session, or undefined. */
export function useSessionLapHistory(sessionId: string): SessionLapHistory | undefined {
  return useLapHistoryStore((s) => sessionHistory(s.history, sessionId));
}

/** Records every new live state while the session page is open. */
export function useLapHistoryRecorder(): void {
  const state = useLiveState();
  const record = useLapHistoryStore((s) => s.record);
  useEffect(() => {
    if (state !== OFFLINE_STATE) record(state);
  }, [state, record]);
}

/** Mount once on the session page, inside the live state provider. */
export function LapHistoryRecorder() {
  useLapHistoryRecorder();
  return null;
}
