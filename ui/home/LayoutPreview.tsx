import type { CSSProperties } from "react";
import type { Slot, SlotContent, SlotType, Template } from "../session/templates";
import { namedFeed } from "../session/slots/contentLabels";
import { WIDGET_REGISTRY } from "../session/widgetRegistry";

const TYPE_TAG: Readonly<Record<SlotType, string>> = {
  video_main: "MAIN",
  video_secondary: "CAM",
  data_panel: "DATA",
  data_strip: "STRIP",
  chat: "CHAT",
};

/** What a slot shows, in words short enough for a tile of the preview. */
export function slotContentLabel(content: SlotContent): string {
  switch (content.kind) {
    case "mv_video": {
      const { feedId } = content;
      const named = namedFeed(feedId);
      if (named !== undefined) return named.caption;
      if (feedId.startsWith("onboard:fav")) return `Onboard · favorite ${feedId.slice(11)}`;
      if (feedId.startsWith("onboard:")) return `Onboard #${feedId.slice(8)}`;
      return feedId;
    }
    case "widget":
      return WIDGET_REGISTRY[content.widgetId]?.displayName ?? content.widgetId;
    case "ai_chat":
      return "VantorChat";
    case "empty":
      return "Empty";
  }
}

/**
 * Slots bound for another monitor go beneath the dashboard's own: a full-grid world
 * feed sent to a second screen would otherwise hide the whole layout it belongs to.
 */
function drawingOrder(slots: readonly Slot[]): { slot: Slot; index: number }[] {
  const numbered = slots.map((slot, index) => ({ slot, index }));
  const elsewhere = (slot: Slot) => (slot.screenIndex ?? 0) > 0;
  return [
    ...numbered.filter(({ slot }) => elsewhere(slot)),
    ...numbered.filter(({ slot }) => !elsewhere(slot)),
  ];
}

function percent(part: number, whole: number): string {
  return `${(part / whole) * 100}%`;
}

interface LayoutPreviewProps {
  template: Pick<Template, "name" | "gridSize" | "slots">;
  /** The larger variant: each tile also names its slot type and content. */
  detailed?: boolean;
}

/** The template's grid in miniature, each slot a rectangle coloured by its type. */
export function LayoutPreview({ template, detailed = false }: LayoutPreviewProps) {
  const { cols, rows } = template.gridSize;
  return (
    <div
      className={detailed ? "layout-preview layout-preview-detailed" : "layout-preview"}
      role="img"
      aria-label={`${template.name} layout preview`}
    >
      {drawingOrder(template.slots).map(({ slot, index }) => {
        const { x, y, w, h } = slot.position;
        const style: CSSProperties = {
          left: percent(x, cols),
          top: percent(y, rows),
          width: percent(w, cols),
          height: percent(h, rows),
        };
        return (
          // Slot ids need not be unique, so the position in the list keys the tile.
          <div key={index} className={`preview-slot preview-${slot.type}`} style={style}>
            {detailed && (
              <>
                <span className="preview-tag">{TYPE_TAG[slot.type]}</span>
                <span className="preview-label">{slotContentLabel(slot.content)}</span>
              </>
            )}
          </div>
        );
      })}
    </div>
  );
}

/** Session types as the cards print them: "race · sprint". */
export function sessionsText(template: Pick<Template, "applicableSessions">): string {
  return template.applicableSessions.map((s) => s.replaceAll("_", " ")).join(" · ");
}
