import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { useElementWidth } from "../useElementWidth";
import { useFavoritesOnce, useSessionHistory } from "./hooks";
import {
  EMPTY_PACE_HISTORY,
  PACE_HISTORY,
  heatmapColumnsThatFit,
  heatmapView,
} from "./paceHeatmap";
import { CarLabel } from "./parts";
import { chartLapLimit, favoritesFirst } from "./timing";
import "./timing.css";

/** The `pace-heatmap` widget: the chosen cars' last five laps against their own best. */
export function PaceHeatmap({ state, currentLap, spoilerMode }: WidgetProps) {
  const favorites = useFavoritesOnce();
  const history = useSessionHistory(PACE_HISTORY, state, EMPTY_PACE_HISTORY);
  const [ref, width] = useElementWidth<HTMLElement>();
  const live = state ?? OFFLINE_STATE;
  const view = heatmapView(
    history,
    favoritesFirst(favorites, live.liveDrivers),
    live,
    live.session.currentLap,
    chartLapLimit(currentLap, spoilerMode),
    heatmapColumnsThatFit(width),
  );

  return (
    <WidgetFrame ref={ref} label="Pace heatmap" title="Pace" meta={view.range} empty={view.message}>
      <div className="tm-scroll">
        <table className="tm-table tm-heat">
          <thead>
            <tr>
              <th scope="col">Drv</th>
              {view.columns.map((lap) => (
                <th key={lap} scope="col" className="num">
                  L{lap}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {view.rows.map((row) => (
              <tr key={row.number} className="tm-row">
                <th scope="row" className="tm-car">
                  <CarLabel color={row.color} code={row.code} />
                </th>
                {row.cells.map((cell) => (
                  <td
                    key={cell.lap}
                    className={`tm-cell tm-heat-${cell.tone} num`}
                    title={cell.title}
                  >
                    {cell.text}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </WidgetFrame>
  );
}
