import { useEffect, useRef } from "react";
import { fetchTrackPositions, type PositionOutcome } from "../../../lib/mv/position";

/**
 * While `enabled`, asks MultiViewer for the car positions at once and then every
 * `periodMs`, and hands each answer to `onAnswer`. Unlike the snapshot poll, a
 * request still in flight is never joined by another: a period without an answer is
 * simply skipped, so a slow MultiViewer is not asked twice for the same busy topic.
 * Turning it off (or unmounting) aborts the request in flight and drops its answer.
 */
export function useTrackPositions(
  enabled: boolean,
  periodMs: number,
  onAnswer: (outcome: PositionOutcome) => void,
): void {
  const latest = useRef(onAnswer);
  useEffect(() => {
    latest.current = onAnswer;
  });

  useEffect(() => {
    if (!enabled) return;
    const controller = new AbortController();
    let inFlight = false;
    const poll = async () => {
      if (inFlight) return;
      inFlight = true;
      try {
        const outcome = await fetchTrackPositions(controller.signal);
        if (!controller.signal.aborted) latest.current(outcome);
      } finally {
        inFlight = false;
      }
    };
    void poll();
    const timer = setInterval(() => void poll(), periodMs);
    return () => {
      clearInterval(timer);
      controller.abort();
    };
  }, [enabled, periodMs]);
}
