import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { EMPTY_GAP_HISTORY, gapChartView, recordGaps } from "./gapChart";
import { useFavoritesOnce, useHistory } from "./hooks";
import { chartLapLimit, favoritesFirst } from "./timing";
import "../panel.css";
import "./timing.css";

/** The `gap-chart` widget: each chosen car's gap to the leader, lap by lap, as polled. */
export function GapChart({ state, currentLap, spoilerMode }: WidgetProps) {
  const favorites = useFavoritesOnce();
  const history = useHistory(state, EMPTY_GAP_HISTORY, recordGaps);
  const live = state ?? OFFLINE_STATE;
  const selection = favoritesFirst(favorites, live.liveDrivers);
  const view = gapChartView(
    history,
    selection,
    live.drivers,
    chartLapLimit(currentLap, spoilerMode),
  );

  return (
    <section className="widget-panel" aria-label="Gap chart">
      <header className="widget-head">
        <h2 className="widget-title">Gap to leader</h2>
        <span className="widget-meta num">{view.range}</span>
      </header>
      {view.message !== undefined ? (
        <p className="widget-empty">{view.message}</p>
      ) : (
        <div className="tm-chart">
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
                vectorEffect="non-scaling-stroke"
              />
            ))}
          </svg>
          <ul className="tm-legend">
            {view.lines.map((line) => (
              <li key={line.number}>
                <span className="tm-swatch" style={{ background: line.color }} aria-hidden="true" />
                {line.code}
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
