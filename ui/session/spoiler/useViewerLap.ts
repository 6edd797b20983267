import { useMemo } from "react";
import { useLiveState, useLiveStateMeta } from "../../lib/live/LiveStateProvider";
import { estimateViewerLap, handedLap } from "./replay";
import { useSpoilerStore } from "./spoilerStore";

/** The viewer's lap for the current live state, or null when it is the session's own lap. */
export function useViewerLap(): number | null {
  const viewerLap = useSpoilerStore((s) => s.viewerLap);
  const spoilerMode = useSpoilerStore((s) => s.spoilerMode);
  const { clock } = useLiveStateMeta();
  const { status, type, totalLaps, currentLap } = useLiveState().session;
  return useMemo(
    () =>
      estimateViewerLap({
        viewerLap,
        spoilerMode,
        clock,
        session: { status, type, totalLaps, currentLap },
      }),
    [viewerLap, spoilerMode, clock, status, type, totalLaps, currentLap],
  );
}

/** The lap the page hands every widget: the viewer's lap, else the session's current lap. */
export function useHandedLap(): number {
  const lap = useViewerLap();
  return handedLap(lap, useLiveState().session.currentLap);
}
