import { useId, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useRaiseWhileOpen } from "../../lib/connection/useRaiseWhileOpen";
import { useDismiss } from "../../lib/useDismiss";
import type { Slot, SlotContent, WidgetId } from "../templates";
import { widgetsForSlotType } from "../widgetRegistry";
import { CHANNEL_FEED_IDS, FEED_LABELS } from "./contentLabels";

type Kind = SlotContent["kind"];

const KINDS: { kind: Kind; label: string }[] = [
  { kind: "mv_video", label: "Video" },
  { kind: "widget", label: "Widget" },
  { kind: "ai_chat", label: "VantorChat" },
  { kind: "empty", label: "Empty" },
];

export const FEED_PRESETS: readonly { feedId: string; label: string }[] = [
  ...CHANNEL_FEED_IDS.map((feedId) => ({ feedId, label: FEED_LABELS[feedId].name })),
  ...[1, 2, 3, 4, 5].map((n) => ({ feedId: `onboard:fav${n}`, label: `Onboard · favorite #${n}` })),
];

const PRESET_IDS = new Set(FEED_PRESETS.map((p) => p.feedId));

interface SlotEditorProps {
  slot: Slot;
  /** The settings button: pressing it toggles the dialog, so it does not count as outside. */
  anchorRef: RefObject<HTMLElement | null>;
  onSave: (content: SlotContent) => void;
  onClose: () => void;
}

type Placement = { left: number; top: number } | { left: number; bottom: number };

/**
 * Where the dialog goes: under the settings button, or above it when the button sits
 * in the lower half of the window, so that the dialog can grow (its height changes
 * with the chosen kind) without leaving the window.
 */
function usePlacement(
  anchorRef: RefObject<HTMLElement | null>,
  dialogRef: RefObject<HTMLElement | null>,
): Placement | null {
  const [place, setPlace] = useState<Placement | null>(null);
  useLayoutEffect(() => {
    const anchor = anchorRef.current?.getBoundingClientRect();
    const dialog = dialogRef.current?.getBoundingClientRect();
    if (!anchor || !dialog) return;
    const margin = 8;
    const left = Math.max(
      margin,
      Math.min(anchor.right - dialog.width, window.innerWidth - dialog.width - margin),
    );
    const below = anchor.bottom + 4 < window.innerHeight / 2;
    setPlace(
      below
        ? { left, top: anchor.bottom + 4 }
        : { left, bottom: Math.max(margin, window.innerHeight - anchor.top + 4) },
    );
  }, [anchorRef, dialogRef]);
  return place;
}

/** The dialog that changes what one slot shows. */
export function SlotEditor({ slot, anchorRef, onSave, onClose }: SlotEditorProps) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const place = usePlacement(anchorRef, dialogRef);
  const ids = useId();
  useRaiseWhileOpen(true);

  const current = slot.content;
  const [kind, setKind] = useState<Kind>(current.kind);
  const [selectedFeed, setSelectedFeed] = useState(
    current.kind === "mv_video" ? current.feedId : "world-feed",
  );
  const [customFeed, setCustomFeed] = useState("");
  const fitting = widgetsForSlotType(slot.type);
  const [widgetId, setWidgetId] = useState<WidgetId>(() => {
    if (current.kind === "widget" && fitting.some((w) => w.id === current.widgetId)) {
      return current.widgetId;
    }
    return fitting[0]?.id ?? "timing-tower";
  });

  useDismiss(true, onClose, [dialogRef, anchorRef]);

  const canSave = kind !== "widget" || fitting.length > 0;

  const save = () => {
    if (!canSave) return;
    const typed = customFeed.trim();
    const content: SlotContent =
      kind === "mv_video"
        ? { kind, feedId: typed !== "" ? typed : selectedFeed }
        : kind === "widget"
          ? { kind, widgetId }
          : { kind };
    onSave(content);
    onClose();
  };

  // In the document's body: the dashboard contains its own layout and painting, which
  // would make it the frame of a fixed-position dialog and clip it.
  return createPortal(
    <div
      ref={dialogRef}
      className="slot-editor"
      role="dialog"
      aria-label={`Edit slot: ${slot.id}`}
      style={place ?? { top: 0, left: 0, visibility: "hidden" }}
    >
      <h3 className="slot-editor-title">Edit slot</h3>
      <div className="slot-editor-caption">Content</div>
      <div className="slot-editor-kinds" role="group" aria-label="Content">
        {KINDS.map((k) => (
          <button
            key={k.kind}
            type="button"
            className="slot-editor-kind"
            aria-pressed={kind === k.kind}
            onClick={() => setKind(k.kind)}
          >
            {k.label}
          </button>
        ))}
      </div>

      {kind === "mv_video" && (
        <div className="slot-editor-section">
          <label className="slot-editor-caption" htmlFor={`${ids}-feed`}>
            Stream
          </label>
          <select
            id={`${ids}-feed`}
            value={PRESET_IDS.has(selectedFeed) ? selectedFeed : ""}
            onChange={(event) => {
              setSelectedFeed(event.target.value);
              setCustomFeed("");
            }}
          >
            <option value="">— Custom —</option>
            {FEED_PRESETS.map((p) => (
              <option key={p.feedId} value={p.feedId}>
                {p.label}
              </option>
            ))}
          </select>
          <input
            type="text"
            aria-label="Custom feed id"
            placeholder="Custom feed id, e.g. onboard:44"
            value={customFeed}
            onChange={(event) => setCustomFeed(event.target.value)}
          />
          <p className="slot-editor-hint">
            <code>onboard:N</code> for a specific driver number, <code>onboard:favN</code> to follow
            your favorites list.
          </p>
        </div>
      )}

      {kind === "widget" && (
        <div className="slot-editor-section">
          <label className="slot-editor-caption" htmlFor={`${ids}-widget`}>
            Widget
          </label>
          {fitting.length === 0 ? (
            <p className="slot-editor-note">
              No widgets compatible with slot type <code>{slot.type}</code>.
            </p>
          ) : (
            <select
              id={`${ids}-widget`}
              value={widgetId}
              onChange={(event) => setWidgetId(event.target.value as WidgetId)}
            >
              {fitting.map((w) => (
                <option key={w.id} value={w.id}>
                  {w.experimental ? `${w.displayName} (experimental)` : w.displayName}
                </option>
              ))}
            </select>
          )}
        </div>
      )}

      {kind === "ai_chat" && (
        <p className="slot-editor-note">
          VantorChat — your in-dashboard race engineer. Configure your key in Settings → VantorChat
          first.
        </p>
      )}
      {kind === "empty" && (
        <p className="slot-editor-note">
          Empty slot — useful for hiding a tile without changing the grid layout.
        </p>
      )}

      <div className="slot-editor-actions">
        <button type="button" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="primary" disabled={!canSave} onClick={save}>
          Save
        </button>
      </div>
    </div>,
    document.body,
  );
}
