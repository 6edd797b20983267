import type { LiveTimingState } from "../../../lib/mv/snapshot";
import { WidgetFrame } from "../WidgetFrame";
import { NO_WEATHER, weatherView } from "./weather";
import "./timing.css";

/**
 * The `weather-snapshot` widget. Weather gives nothing away about the race, so it
 * ignores the spoiler inputs it may be handed.
 */
export function WeatherSnapshot({ state }: { state: LiveTimingState | null }) {
  const view = state === null ? NO_WEATHER : weatherView(state.session.weather);
  return (
    <WidgetFrame
      label="Weather snapshot"
      title="Weather"
      controls={<span className={`tm-badge tm-badge-${view.tone}`}>{view.condition}</span>}
    >
      <div className="tm-boxes">
        <div className="tm-box">
          <span className="tm-box-label">Air / Trk</span>
          <span className="tm-box-value num">{view.airTrack}</span>
        </div>
        <div className="tm-box">
          <span className="tm-box-label">Hum</span>
          <span className="tm-box-value num">{view.humidity}</span>
        </div>
        <div className="tm-box">
          <span className="tm-box-label">Wnd</span>
          <span className="tm-box-value num">
            {view.wind}
            {view !== NO_WEATHER && <span className="tm-unit">kph</span>}
          </span>
        </div>
      </div>
    </WidgetFrame>
  );
}
