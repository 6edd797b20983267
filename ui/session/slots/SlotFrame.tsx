import { useCallback, useRef, useState, type CSSProperties, type ReactNode } from "react";
import type { Slot, SlotContent } from "../templates";
import { SlotEditor } from "./SlotEditor";

interface SlotFrameProps {
  slot: Slot;
  onSave: (slotId: string, content: SlotContent) => void;
  className?: string;
  style?: CSSProperties;
  /** False for a tile drawn away from the slot's own rectangle, which is tagged elsewhere. */
  tagged?: boolean;
  children: ReactNode;
}

/**
 * One tile of the grid: the slot's content with a pin marker and a settings button
 * that appear on hover. The tile is tagged with the slot id so that MultiViewer's
 * player windows can be laid exactly over it.
 */
export function SlotFrame({
  slot,
  onSave,
  className,
  style,
  tagged = true,
  children,
}: SlotFrameProps) {
  const [editing, setEditing] = useState(false);
  const settingsRef = useRef<HTMLButtonElement>(null);
  const close = useCallback(() => setEditing(false), []);
  const pinLabel = slot.pinned ? "Unpin slot" : "Pin slot";

  return (
    <section
      className={`slot slot-${slot.type}${editing ? " slot-editing" : ""}${className ? ` ${className}` : ""}`}
      style={style}
      aria-label={`Slot: ${slot.id}`}
      data-slot-id={tagged ? slot.id : undefined}
    >
      <div className="slot-body">{children}</div>
      {/* Pinning has no effect yet; the marker only shows the stored flag. */}
      <button
        type="button"
        className={`slot-pin${slot.pinned ? " slot-pin-on" : ""}`}
        aria-label={pinLabel}
        title={pinLabel}
      >
        <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
          <path d="M6 1h4l-1 5 3 3H9l-1 6-1-6H4l3-3z" fill="currentColor" />
        </svg>
      </button>
      <button
        ref={settingsRef}
        type="button"
        className="slot-settings"
        aria-label="Slot settings"
        aria-expanded={editing}
        title="Slot settings"
        onClick={() => setEditing((was) => !was)}
      >
        <svg viewBox="0 0 16 16" width="12" height="12" aria-hidden="true">
          <path
            d="M8 5.5a2.5 2.5 0 1 0 0 5 2.5 2.5 0 0 0 0-5zm6 3.3V7.2l-1.7-.4-.4-1 .9-1.5-1.1-1.1-1.5.9-1-.4L8.8 2H7.2l-.4 1.7-1 .4-1.5-.9-1.1 1.1.9 1.5-.4 1L2 7.2v1.6l1.7.4.4 1-.9 1.5 1.1 1.1 1.5-.9 1 .4.4 1.7h1.6l.4-1.7 1-.4 1.5.9 1.1-1.1-.9-1.5.4-1z"
            fill="currentColor"
          />
        </svg>
      </button>
      {editing && (
        <SlotEditor
          slot={slot}
          anchorRef={settingsRef}
          onSave={(content) => onSave(slot.id, content)}
          onClose={close}
        />
      )}
    </section>
  );
}
