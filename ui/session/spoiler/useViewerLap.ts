import { useCallback } from "react";
import type { LiveStateMeta } from "../../lib/live/LiveStateProvider";
import { useLiveSelector } from "../../lib/live/LiveStateProvider";
import type { LiveTimingState } from "../../lib/mv/snapshot";
import { estimateViewerLap, handedLap } from "./replay";
import { useSpoilerStore } from "./spoilerStore";

/** The viewer's lap for the current live state, or null when it is the session's own lap. */
export function useViewerLap(): number | null {
  const viewerLap = useSpoilerStore((s) => s.viewerLap);
  const spoilerMode = useSpoilerStore((s) => s.spoilerMode);
  // Worked out inside the subscription: the clock moves on every poll, the lap seldom,
  // and every widget on the page is drawn again when the lap it is handed changes.
  const select = useCallback(
    (state: LiveTimingState, { clock }: LiveStateMeta) =>
      estimateViewerLap({ viewerLap, spoilerMode, clock, session: state.session }),
    [viewerLap, spoilerMode],
  );
  return useLiveSelector(select);
}

/** The lap the page hands every widget: the viewer's lap, else the session's current lap. */
export function useHandedLap(): number {
  const lap = useViewerLap();
  const select = useCallback(
    (state: LiveTimingState) => handedLap(lap, state.session.currentLap),
    [lap],
  );
  return useLiveSelector(select);
}
