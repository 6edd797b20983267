import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { EMPTY_GAP_HISTORY, GAP_HISTORY, gapChartView } from "./gapChart";
import { useFavoritesOnce, useSessionHistory } from "./hooks";
import { chartLapLimit, favoritesFirst } from "./timing";
import "./timing.css";

/** The `gap-chart` widget: each chosen car's gap to the leader, lap by lap, as polled. */
export function GapChart({ state, currentLap, spoilerMode }: WidgetProps) {
  const favorites = useFavoritesOnce();
  const history = useSessionHistory(GAP_HISTORY, state, EMPTY_GAP_HISTORY);
  const live = state ?? OFFLINE_STATE;
  const selection = favoritesFirst(favorites, live.liveDrivers);
  const view = gapChartView(
    history,
    selection,
    live.drivers,
    chartLapLimit(currentLap, spoilerMode),
  );

  return (
    <WidgetFrame label="Gap chart" title="Gap to leader" meta={view.range} empty={view.message}>
      <div className="tm-chart">
        <div className="tm-plot-area">
          <div className="tm-axis-y" aria-hidden="true">
            {view.gapTicks.map((tick) => (
              <span key={tick.at} className="tm-tick num" style={{ top: `${tick.at}%` }}>
                {tick.label}
              </span>
            ))}
          </div>
          <svg
            className="tm-plot"
            viewBox="0 0 100 100"
            preserveAspectRatio="none"
            role="img"
            aria-label={`Gap to leader, ${view.range}`}
          >
            {[25, 50, 75].map((y) => (
              <line key={y} className="tm-grid" x1="0" x2="100" y1={y} y2={y} />
            ))}
            {view.lines.map((line) => (
              <polyline
                key={line.number}
                points={line.points}
                fill="none"
                stroke={line.color}
                strokeWidth="2"
                strokeLinejoin="round"
                strokeDasharray={line.dashed ? "5 4" : undefined}
                vectorEffect="non-scaling-stroke"
              />
            ))}
          </svg>
          <div className="tm-axis-x" aria-hidden="true">
            {view.lapTicks.map((tick) => (
              <span key={tick.at} className="tm-tick num" style={{ left: `${tick.at}%` }}>
                {tick.label}
              </span>
            ))}
          </div>
        </div>
        <ul className="tm-legend">
          {view.lines.map((line) => (
            <li key={line.number}>
              <span
                className={line.dashed ? "tm-swatch tm-swatch-dashed" : "tm-swatch"}
                style={line.dashed ? { color: line.color } : { background: line.color }}
                aria-hidden="true"
              />
              {line.code}
            </li>
          ))}
        </ul>
      </div>
    </WidgetFrame>
  );
}
