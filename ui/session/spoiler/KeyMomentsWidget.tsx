import type { WidgetProps } from "../widgetTypes";
import { CategoryBadge } from "../widgets/race-control/CategoryBadge";
import { lapTag } from "../widgets/race-control/raceControl";
import { eventCount, selectKeyMoments } from "./keyMoments";
import { useSpoilerStore } from "./spoilerStore";
import { WidgetFrame } from "../widgets/WidgetFrame";
import "../widgets/race-control/raceControl.css";

/**
 * The `key-moments` widget. Jumping to a moment picks that lap for the spoiler gate
 * without changing the mode.
 */
export function KeyMomentsWidget({ state, currentLap, spoilerMode }: WidgetProps) {
  const setViewerLap = useSpoilerStore((s) => s.setViewerLap);
  const moments = selectKeyMoments(state?.raceControl ?? [], spoilerMode, currentLap);

  return (
    <WidgetFrame
      label="Key Moments"
      title="Key Moments"
      meta={eventCount(moments.length)}
      empty={
        moments.length > 0
          ? undefined
          : spoilerMode === "delayed"
            ? "No key moments yet at this point in the race."
            : "No key moments yet."
      }
    >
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
    </WidgetFrame>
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
