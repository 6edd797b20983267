import { useMemo } from "react";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { CategoryBadge } from "./CategoryBadge";
import { feedMessages, lapTag } from "./raceControl";
import "./raceControl.css";

/** The `race-control-feed` widget: official race-control texts, newest first. */
export function RaceControlFeed({ state, currentLap, spoilerMode }: WidgetProps) {
  const messages = state?.raceControl;
  // The messages keep their identity from poll to poll until a new one arrives.
  return useMemo(() => {
    const rows = feedMessages(messages ?? [], spoilerMode, currentLap);
    return (
      <WidgetFrame
        label="Race Control"
        title="Race Control"
        meta={`${rows.length} msg`}
        empty={rows.length === 0 ? "No messages yet." : undefined}
      >
        <ol className="rc-list">
          {rows.map((message, index) => (
            // Messages carry no id; the same text may repeat at the same time.
            <li key={`${message.utc}|${index}`} className="rc-row">
              <CategoryBadge category={message.category} />
              <span
                className="rc-lap num"
                title={message.lap === undefined ? message.utc : undefined}
              >
                {lapTag(message)}
              </span>
              <span className="rc-text">{message.text}</span>
            </li>
          ))}
        </ol>
      </WidgetFrame>
    );
  }, [messages, spoilerMode, currentLap]);
}
