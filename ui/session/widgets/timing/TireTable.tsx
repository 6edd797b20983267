import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { ROW_CLASS, CarLabel, TireBadge } from "./parts";
import { isRedacted } from "./timing";
import { tireRows } from "./tireTable";
import "./timing.css";

/** The `tire-table` widget: compound, stops made and tire age for every car. */
export function TireTable({ state, currentLap, spoilerMode, hiddenTires }: WidgetProps) {
  const live = state ?? OFFLINE_STATE;
  const rows = tireRows(live, isRedacted(live.session, currentLap, spoilerMode), hiddenTires);
  return (
    <WidgetFrame label="Tire ages" title="Tires" meta="Stops · Age">
      <div className="tm-scroll">
        <table className="tm-table">
          <tbody>
            {rows.map((row) => (
              <tr key={row.number} className={ROW_CLASS[row.state]}>
                <td className="tm-pos num">{row.position}</td>
                <td className="tm-car">
                  <CarLabel color={row.color} code={row.code} />
                </td>
                <td className="tm-tire-cell">
                  <TireBadge compound={row.compound} />
                </td>
                <td className="tm-stops num tm-soft">{row.stops}</td>
                <td className="tm-age num">{row.age}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </WidgetFrame>
  );
}
