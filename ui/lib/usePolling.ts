import { useCallback, useEffect, useRef } from "react";

export interface Polling {
  /** Sends one request now; resolves once its answer was delivered or dropped. */
  pollNow: () => Promise<void>;
}

/**
 * While `enabled`, sends `request` at once and then every `intervalMs`, and hands each
 * answer to `onAnswer`.
 *
 * Requests are not chained: a slow answer does not delay the next request. An answer
 * that arrives after the answer of a later request is dropped, so what the caller shows
 * never steps back in time; answers that arrive after unmounting (or after `enabled`
 * turned off) are dropped too, and the requests still in flight are aborted then.
 * The latest `request` and `onAnswer` are used without restarting the timer.
 * `request` should report failures in its answer; a rejection is logged and dropped.
 */
export function usePolling<T>(
  request: (signal: AbortSignal) => Promise<T>,
  onAnswer: (answer: T) => void,
  intervalMs: number,
  enabled = true,
): Polling {
  const latest = useRef({ request, onAnswer });
  useEffect(() => {
    latest.current = { request, onAnswer };
  });

  // One round per run of the effect: its abort signal, and the sequence numbers of the
  // newest request sent and the newest answer delivered.
  const round = useRef<{ controller: AbortController; sent: number; shown: number } | null>(null);

  const pollNow = useCallback(async () => {
    const current = round.current;
    if (current === null) return;
    const seq = ++current.sent;
    let answer: T;
    try {
      answer = await latest.current.request(current.controller.signal);
    } catch (error) {
      // Requests report failures in their answers; a rejection is a fault in one.
      if (!current.controller.signal.aborted) console.warn("[poll] request failed", error);
      return;
    }
    if (round.current !== current || current.controller.signal.aborted) return;
    if (seq < current.shown) return;
    current.shown = seq;
    latest.current.onAnswer(answer);
  }, []);

  useEffect(() => {
    if (!enabled) return;
    const current = { controller: new AbortController(), sent: 0, shown: 0 };
    round.current = current;
    void pollNow();
    const timer = setInterval(() => void pollNow(), intervalMs);
    return () => {
      clearInterval(timer);
      current.controller.abort();
      if (round.current === current) round.current = null;
    };
  }, [enabled, intervalMs, pollNow]);

  return { pollNow };
}
