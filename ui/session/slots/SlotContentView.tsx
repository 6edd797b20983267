import { useMemo } from "react";
import { ChatPanel } from "../../ai/ChatPanel";
import { useLiveState } from "../../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../../lib/live/offlineState";
import { BATTLE_FEED_OF } from "../battle/autoswitch";
import { BattleCamTile } from "../battle/BattleCamTile";
import { recentRadioTranscripts } from "../../lib/radioTranscripts";
import { gateState } from "../spoiler/gate";
import { useSessionLapHistory } from "../spoiler/lapHistoryStore";
import { useHandedLap } from "../spoiler/useViewerLap";
import { useSpoilerStore } from "../spoiler/spoilerStore";
import type { SlotContent, WidgetId } from "../templates";
import { widgetEntry } from "../widgetRegistry";
import { feedLabel, propsDriverNumber } from "./contentLabels";
import { WIDGET_VIEWS } from "./widgetViews";

export function WidgetPlaceholder({ widgetId }: { widgetId: string }) {
  const entry = widgetEntry(widgetId);
  const name = entry?.displayName ?? widgetId;
  return (
    <section className="tile-placeholder" aria-label={`${name} (placeholder)`}>
      <header className="tile-head">
        <h2 className="tile-title">{name}</h2>
        <span className="tile-tag">v1</span>
      </header>
      <p className="tile-body muted">
        {entry?.description ?? "Widget shell — content arrives in a later phase."}
      </p>
    </section>
  );
}

export function VideoTile({ feedId }: { feedId: string }) {
  return (
    <div className="tile-video">
      <span className="tile-video-caption">MV video</span>
      <span className="tile-video-label">{feedLabel(feedId)}</span>
      <span className="tile-video-note">MultiViewer positions this stream at apply time.</span>
    </div>
  );
}

/** Widgets that take nothing from the live timing: the gate's notices mean nothing there. */
const UNGATED_WIDGETS: ReadonlySet<WidgetId> = new Set(["weather-snapshot", "glossary-quick"]);

/** Widgets that list cars in running order: they say when that order is not known. */
const CAR_LISTS: ReadonlySet<WidgetId> = new Set([
  "timing-tower",
  "tire-table",
  "lap-times-list",
  "pit-window",
  "pit-history",
]);

function WidgetSlot({ widgetId, props }: { widgetId: WidgetId; props?: Record<string, unknown> }) {
  const state = useLiveState();
  const currentLap = useHandedLap();
  const spoilerMode = useSpoilerStore((s) => s.spoilerMode);
  const history = useSessionLapHistory(state.session.id);
  // Every widget draws the state as of the viewer's lap: none can give the race away.
  const gated = useMemo(
    () => gateState(state, history, currentLap, spoilerMode),
    [state, history, currentLap, spoilerMode],
  );
  const View = WIDGET_VIEWS[widgetId];
  if (View === undefined) return <WidgetPlaceholder widgetId={widgetId} />;
  const driverNumber = widgetId === "driver-radio" ? propsDriverNumber(props) : undefined;
  const concerned =
    gated.noticeScope === "all" ? !UNGATED_WIDGETS.has(widgetId) : CAR_LISTS.has(widgetId);
  const notice = concerned ? gated.notice : undefined;
  // One shape with or without the notice, so that its coming and going never
  // re-creates the widget (and drops its column choice or its chart history).
  return (
    <div className="widget-gated">
      {notice !== undefined && (
        <p className="spoiler-notice" role="note">
          {notice}
        </p>
      )}
      <div className="widget-gated-body">
        <View
          // Before MultiViewer first answers there is no session to show.
          state={state === OFFLINE_STATE ? null : gated.state}
          currentLap={currentLap}
          spoilerMode={spoilerMode}
          hiddenTires={gated.hiddenTires}
          {...(driverNumber !== undefined && { driverNumber })}
        />
      </div>
    </div>
  );
}

/** Draws what a slot holds. */
export function SlotContentView({ content }: { content: SlotContent }) {
  switch (content.kind) {
    case "widget":
      return <WidgetSlot widgetId={content.widgetId} props={content.props} />;
    case "mv_video":
      if (content.feedId === BATTLE_FEED_OF.lead) return <BattleCamTile role="lead" />;
      if (content.feedId === BATTLE_FEED_OF.chase) return <BattleCamTile role="chase" />;
      return <VideoTile feedId={content.feedId} />;
    case "ai_chat":
      return <ChatPanel recentRadio={recentRadioTranscripts} />;
    case "empty":
      return <div className="tile-empty">Empty slot</div>;
  }
}
