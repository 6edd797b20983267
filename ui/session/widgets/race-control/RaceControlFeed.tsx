import type { WidgetProps } from "../../widgetTypes";
import { CategoryBadge } from "./CategoryBadge";
import { feedMessages, lapTag } from "./raceControl";
import "../panel.css";
import "./raceControl.css";

/** The `race-control-feed` widget: official race-control texts, newest lap first. */
export function RaceControlFeed({ state, currentLap, spoilerMode }: WidgetProps) {
  const rows = feedMessages(state?.raceControl ?? [], spoilerMode, currentLap);
  return (
    <section className="widget-panel" aria-label="Race Control">
      <header className="widget-head">
        <h2 className="widget-title">Race Control</h2>
        <span className="widget-meta num">{rows.length} msg</span>
      </header>
      {rows.length === 0 ? (
        <p className="widget-empty">No messages yet.</p>
      ) : (
        <ol className="rc-list">
          {rows.map((message, index) => (
            // Messages carry no id; the same text may repeat at the same time.
            <li key={`${message.utc}|${index}`} className="rc-row">
              <CategoryBadge category={message.category} />
              <span className="rc-lap num">{lapTag(message)}</span>
              <span className="rc-text">{message.text}</span>
            </li>
          ))}
        </ol>
      )}
    </section>
  );
}
