import { useLiveState, useLiveStateMeta } from "../../lib/live/LiveStateProvider";
import { isReplayish, scrubberModel } from "./replay";
import { useSpoilerStore } from "./spoilerStore";
import { useViewerLap } from "./useViewerLap";
import "./spoiler.css";

/**
 * Header control for stepping the viewer's lap by hand while watching a replay in
 * delayed mode. Hidden otherwise: with live timing there is nothing to scrub.
 */
export function ReplayScrubber() {
  const estimate = useViewerLap();
  const viewerLap = useSpoilerStore((s) => s.viewerLap);
  const mode = useSpoilerStore((s) => s.spoilerMode);
  const setViewerLap = useSpoilerStore((s) => s.setViewerLap);
  const { clock } = useLiveStateMeta();
  const session = useLiveState().session;

  if (mode !== "delayed" || !isReplayish(clock, session.status)) return null;
  const { total, shown, manual, back, forward } = scrubberModel(estimate, viewerLap, session);

  return (
    <div
      role="group"
      aria-label="Replay lap scrubber"
      className={`scrubber${manual ? " scrubber-manual" : ""}`}
    >
      <button
        type="button"
        className="scrubber-step"
        aria-label="Step back one lap"
        title="Step back one lap"
        disabled={back === null}
        onClick={() => back !== null && setViewerLap(back)}
      >
        ‹
      </button>
      <span className="scrubber-label num">
        <span className="scrubber-kind">{manual ? "Lap" : "Auto"}</span> {shown}
        {total > 0 && <span className="scrubber-total"> / {total}</span>}
      </span>
      <button
        type="button"
        className="scrubber-step"
        aria-label="Step forward one lap"
        title="Step forward one lap"
        disabled={forward === null}
        onClick={() => forward !== null && setViewerLap(forward)}
      >
        ›
      </button>
      {manual && (
        <button
          type="button"
          className="scrubber-reset"
          aria-label="Clear manual scrub and follow MV clock"
          title="Follow MV clock again"
          onClick={() => setViewerLap(null)}
        >
          ⟲
        </button>
      )}
    </div>
  );
}
