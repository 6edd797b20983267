import type { WidgetProps } from "../widgetTypes";
import { CategoryBadge } from "../widgets/race-control/CategoryBadge";
import { lapTag } from "../widgets/race-control/raceControl";
import { eventCount, selectKeyMoments } from "./keyMoments";
import { useSpoilerStore } from "./spoilerStore";
import "../widgets/panel.css";
import "../widgets/race-control/raceControl.css";

/**
 * The `key-moments` widget. Jumping to a moment picks that lap for the spoiler gate
 * without changing the mode.
 */
export function KeyMomentsWidget({ state, currentLap, spoilerMode }: WidgetProps) {
  const setViewerLap = useSpoilerStore((s) => s.setViewerLap);
  const moments = selectKeyMoments(state?.raceControl ?? [], spoilerMode, currentLap);

  return (
    <section className="widget-panel" aria-label="Key Moments">
      <header className="widget-head">
        <h2 className="widget-title">Key Moments</h2>
        <span className="widget-meta num">{eventCount(moments.length)}</span>
      </header>
      {moments.length === 0 ? (
        <p className="widget-empty">
          {spoilerMode === "delayed"
            ? "No key moments yet at this point in the race."
            : "No key moments yet."}
        </p>
      ) : (
        <ol className="rc-list">
          {moments.map((message, index) => (
            <li key={`${message.utc}|${index}`} className="rc-row">
              <CategoryBadge category={message.category} />
              <span className="rc-lap num">{lapTag(message)}</span>
              <span className="rc-text">{message.text}</span>
              {message.lap !== undefined && <JumpButton lap={message.lap} onJump={setViewerLap} />}
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}

function JumpButton({ lap, onJump }: { lap: number; onJump: (lap: number) => void }) {
  const label = `Jump replay to lap ${lap}`;
  return (
    <button
      type="button"
      className="rc-jump"
      aria-label={label}
      title={label}
      onClick={() => onJump(lap)}
    >
      ↦
    </button>
  );
}
