import { useEffect, useState } from "react";
import { AppFrame } from "../common/AppFrame";
import { LiveStateProvider, useLiveState } from "../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../lib/live/offlineState";
import { onSettingsChanged, readSettings, type Settings } from "../lib/stores";
import { BattleAutoswitch } from "./battle/BattleAutoswitch";
import { BattleObserverProvider } from "./battle/BattleObserverProvider";
import { FlagBanner, SessionHeader } from "./header/SessionHeader";
import { RadioSession } from "./radio/RadioSession";
import { usePresentationMode } from "./header/usePresentationMode";
import { SlotContentView } from "./slots/SlotContentView";
import { useAutoReplace } from "./video/PlayerControls";
import { SlotFrame } from "./slots/SlotFrame";
import { feedLabel } from "./slots/contentLabels";
import { LapHistoryRecorder } from "./spoiler/lapHistoryStore";
import { SpoilerSession } from "./spoiler/SpoilerSession";
import type { Slot, SlotContent, Template } from "./templates";
import { useSessionTemplate } from "./useSessionTemplate";
import { RaceNotifications } from "./widgets/race-control/useRaceNotifications";
import { useRecordChartHistories } from "./widgets/timing/hooks";
import "./session.css";

/**
 * A video slot meant for another monitor. Drawn at its grid position it would cover
 * the dashboard (the multi-monitor world feed spans the whole grid), so the grid only
 * keeps an invisible marker of its rectangle and the tile itself sits in the title line.
 */
function isOffDashboard(slot: Slot): boolean {
  return (
    slot.content.kind === "mv_video" &&
    slot.screenIndex !== undefined &&
    slot.screenIndex >= 1 &&
    slot.screenIndex <= 7
  );
}

function gridArea(slot: Slot) {
  const { x, y, w, h } = slot.position;
  return { gridColumn: `${x + 1} / span ${w}`, gridRow: `${y + 1} / span ${h}` };
}

type EditSlot = (slotId: string, content: SlotContent) => void;

function TitleLine({ template, onSave }: { template: Template; onSave: EditSlot }) {
  const elsewhere = template.slots.filter(isOffDashboard);
  return (
    <div className="session-title">
      <div className="session-title-text">
        <h1 className="session-name">{template.name}</h1>
        {template.origin !== "starter" && <span className="tag">custom</span>}
        <p className="session-description">{template.description}</p>
      </div>
      {elsewhere.length > 0 && (
        <div className="offscreen-slots">
          {elsewhere.map((slot) => (
            <SlotFrame
              key={slot.id}
              slot={slot}
              onSave={onSave}
              className="slot-offscreen"
              tagged={false}
            >
              <span className="tile-video-caption">Screen {(slot.screenIndex ?? 0) + 1}</span>
              <span className="tile-video-label">
                {slot.content.kind === "mv_video" ? feedLabel(slot.content.feedId) : slot.id}
              </span>
            </SlotFrame>
          ))}
        </div>
      )}
    </div>
  );
}

function SlotGrid({ template, onSave }: { template: Template; onSave: EditSlot }) {
  const { cols, rows } = template.gridSize;
  return (
    <div
      className="slot-grid"
      // The player windows are laid over this element, found by the template id.
      data-template-id={template.id}
      style={{
        gridTemplateColumns: `repeat(${cols}, minmax(0, 1fr))`,
        gridTemplateRows: `repeat(${rows}, minmax(0, 1fr))`,
      }}
    >
      {template.slots.map((slot, index) =>
        isOffDashboard(slot) ? (
          <div
            key={`${slot.id}|${index}`}
            className="slot-marker"
            data-slot-id={slot.id}
            aria-hidden="true"
            style={gridArea(slot)}
          />
        ) : (
          // Slot ids are not unique by rule; the index keeps React's keys apart.
          <SlotFrame key={`${slot.id}|${index}`} slot={slot} onSave={onSave} style={gridArea(slot)}>
            <SlotContentView content={slot.content} />
          </SlotFrame>
        ),
      )}
    </div>
  );
}

/** The text size setting, followed as it changes in the settings page or another window. */
function useTextSize(): Settings["textSize"] {
  const [size, setSize] = useState(() => readSettings().textSize);
  useEffect(() => {
    const reread = () => setSize(readSettings().textSize);
    window.addEventListener("storage", reread);
    const off = onSettingsChanged(reread);
    return () => {
      window.removeEventListener("storage", reread);
      off();
    };
  }, []);
  return size;
}

/** Records the charts' histories whether or not a chart is on screen. Draws nothing. */
function ChartHistories() {
  const state = useLiveState();
  useRecordChartHistories(state === OFFLINE_STATE ? null : state);
  return null;
}

/** Everything inside the live state provider: title line, header and grid. */
export function SessionDashboard() {
  const { template, editSlot } = useSessionTemplate();
  const presenting = usePresentationMode();
  const textSize = useTextSize();
  useAutoReplace(template);
  return (
    <div
      className={`session-page${presenting ? " session-presenting" : ""}`}
      data-text-size={textSize}
    >
      <SpoilerSession />
      <LapHistoryRecorder />
      <RaceNotifications />
      <BattleAutoswitch template={template} />
      <ChartHistories />
      {!presenting && <TitleLine template={template} onSave={editSlot} />}
      <SessionHeader template={template} />
      <FlagBanner />
      <SlotGrid template={template} onSave={editSlot} />
    </div>
  );
}

export function SessionPage() {
  return (
    <AppFrame page="session">
      <LiveStateProvider>
        <RadioSession>
          <BattleObserverProvider>
            <SessionDashboard />
          </BattleObserverProvider>
        </RadioSession>
      </LiveStateProvider>
    </AppFrame>
  );
}
