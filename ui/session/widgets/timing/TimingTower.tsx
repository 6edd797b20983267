import { useState, type CSSProperties } from "react";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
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
    <WidgetFrame
      ref={ref}
      label="Timing tower"
      title="Timing"
      meta={lapCounter(live.session, counterLap)}
      controls={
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
      }
    >
      <div
        className="tm-scroll tm-fit"
        style={{ "--tm-rows": Math.max(rows.length, 1) } as CSSProperties}
      >
        <table className="tm-table">
          <tbody>
            {rows.map((row) => (
              <tr key={row.number} className={ROW_CLASS[row.state]}>
                <td className="tm-pos num">{row.position}</td>
                <td className="tm-car">
                  <CarLabel color={row.color} code={row.code} />
                </td>
                <td
                  className={`tm-time num${row.gapDimmed ? " tm-dim" : ""}${row.gapFastest ? " tm-fastest" : ""}`}
                >
                  {row.gap}
                </td>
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
    </WidgetFrame>
  );
}
