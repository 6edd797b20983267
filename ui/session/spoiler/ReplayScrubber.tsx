import { useState } from "react";
import { useLiveState } from "../../lib/live/LiveStateProvider";
import { clampLap, scrubberModel } from "./replay";
import { useSpoilerStore } from "./spoilerStore";
import { useViewerLap } from "./useViewerLap";
import "./spoiler.css";

/**
 * The lap field: shows the lap on display and takes a typed one on Enter or when it
 * loses focus, so that typing "38" never stops at lap 3 on the way.
 */
function LapField({
  shown,
  total,
  onPick,
}: {
  shown: number;
  total: number;
  onPick: (lap: number) => void;
}) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    const lap = clampLap(draft, total);
    setDraft(null);
    if (lap !== null) onPick(lap);
  };
  return (
    <input
      className="scrubber-input num"
      type="text"
      inputMode="numeric"
      aria-label="Go to lap"
      title="Type a lap and press Enter"
      value={draft ?? String(shown)}
      size={3}
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={commit}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
        if (e.key === "Escape") setDraft(null);
      }}
    />
  );
}

/**
 * Header control for choosing the viewer's lap by hand in delayed mode: step, drag or
 * type. Shown whenever the mode is delayed, also while MultiViewer's clock is live (a
 * stream paused on another screen, a recording started late); hidden in live mode,
 * where there is nothing to hold back.
 */
export function ReplayScrubber() {
  const estimate = useViewerLap();
  const viewerLap = useSpoilerStore((s) => s.viewerLap);
  const mode = useSpoilerStore((s) => s.spoilerMode);
  const setViewerLap = useSpoilerStore((s) => s.setViewerLap);
  const session = useLiveState().session;

  if (mode !== "delayed") return null;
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
      {total > 0 && (
        <input
          className="scrubber-range"
          type="range"
          min={0}
          max={total}
          step={1}
          value={Math.min(shown, total)}
          aria-label="Viewer lap"
          aria-valuetext={`Lap ${shown} of ${total}`}
          title="Drag to a lap"
          onChange={(e) => setViewerLap(Number(e.target.value))}
        />
      )}
      <span className="scrubber-label num">
        <span className="scrubber-kind">{manual ? "Lap" : "Auto"}</span>{" "}
        <LapField shown={shown} total={total} onPick={setViewerLap} />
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
