import { useState } from "react";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { useElementWidth } from "./hooks";
import { ROW_CLASS, CarLabel, TireBadge } from "./parts";
import { isRedacted } from "./timing";
import {
  DEFAULT_GAP_COLUMN,
  GAP_COLUMN_OPTIONS,
  isGapColumn,
  lapCounter,
  showsLastLap,
  towerRows,
  type GapColumn,
} from "./timingTower";
import "../panel.css";
import "./timing.css";

/** The `timing-tower` widget: the running order with gaps, last laps and tires. */
export function TimingTower({ state, currentLap, spoilerMode, hiddenTires }: WidgetProps) {
  const live = state ?? OFFLINE_STATE;
  const [column, setColumn] = useState<GapColumn>(DEFAULT_GAP_COLUMN);
  const [ref, width] = useElementWidth<HTMLElement>();
  const redacted = isRedacted(live.session, currentLap, spoilerMode);
  const rows = towerRows(live, column, redacted, hiddenTires);
  // In delayed mode the counter follows the viewer, like the header's lap chip.
  const counterLap = spoilerMode === "delayed" ? currentLap : live.session.currentLap;
  const withLastLap = showsLastLap(width);

  return (
    <section ref={ref} className="widget-panel" aria-label="Timing tower">
      <header className="widget-head">
        <h2 className="widget-title">Timing</h2>
        <select
          className="tm-select"
          aria-label="Timing column data"
          title="Switch what the gap column shows"
          value={column}
          onChange={(e) => {
            if (isGapColumn(e.target.value)) setColumn(e.target.value);
          }}
        >
          {GAP_COLUMN_OPTIONS.map((o) => (
            <option key={o.value} value={o.value} title={o.name}>
              {o.label}
            </option>
          ))}
        </select>
        <span className="widget-meta num">{lapCounter(live.session, counterLap)}</span>
      </header>
      <div className="tm-scroll">
        <table className="tm-table">
          <tbody>
            {rows.map((row) => (
              <tr key={row.number} className={ROW_CLASS[row.state]}>
                <td className="tm-pos num">{row.position}</td>
                <td className="tm-car">
                  <CarLabel color={row.color} code={row.code} />
                </td>
                <td className={row.gapDimmed ? "tm-time num tm-dim" : "tm-time num"}>{row.gap}</td>
                {withLastLap && <td className="tm-time num tm-soft">{row.lastLap}</td>}
                <td className="tm-tire-cell">
                  <TireBadge compound={row.compound} />
                </td>
                <td className="tm-age num">{row.tireAge}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </section>
  );
}
