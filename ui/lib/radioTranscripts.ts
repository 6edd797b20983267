/**
 * The transcripts heard during this page's life, oldest first, each attributed to
 * a car when the audible stream was an onboard. Kept in memory only (a reload
 * starts empty) and capped, so a long race cannot grow it without bound.
 */
import { create } from "zustand";

export interface RadioTranscript {
  capturedStartedAtMs: number;
  capturedEndedAtMs: number;
  text: string;
  confidence: number;
  driverNumber: number | null;
}

export const MAX_RADIO_TRANSCRIPTS = 600;

const EMPTY: readonly RadioTranscript[] = Object.freeze([]);

const useStore = create<{ transcripts: readonly RadioTranscript[] }>()(() => ({
  transcripts: EMPTY,
}));

export function addRadioTranscript(transcript: RadioTranscript): void {
  useStore.setState(({ transcripts }) => {
    const next = [...transcripts, transcript];
    return {
      transcripts: next.length > MAX_RADIO_TRANSCRIPTS ? next.slice(-MAX_RADIO_TRANSCRIPTS) : next,
    };
  });
}

/** The whole list, oldest first; re-renders when an entry is added. */
export function useRadioTranscripts(): readonly RadioTranscript[] {
  return useStore((s) => s.transcripts);
}

/** The newest `count` transcripts, oldest first; none when count is 0 or less. */
export function recentRadioTranscripts(count: number): RadioTranscript[] {
  const n = Math.floor(count);
  if (!(n > 0)) return [];
  return useStore.getState().transcripts.slice(-n);
}

/** For tests: the page-load value. */
export function clearRadioTranscripts(): void {
  useStore.setState({ transcripts: EMPTY });
}
