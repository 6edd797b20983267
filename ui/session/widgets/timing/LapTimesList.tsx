import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { lapTimesView } from "./lapTimes";
import { CarLabel } from "./parts";
import { isRedacted } from "./timing";
import "./timing.css";

/** The `lap-times-list` widget: best laps, fastest first, with each car's last lap. */
export function LapTimesList({ state, currentLap, spoilerMode }: WidgetProps) {
  const live = state ?? OFFLINE_STATE;
  const redacted = isRedacted(live.session, currentLap, spoilerMode);
  const view = lapTimesView(live, redacted);
  return (
    <WidgetFrame label="Lap times" title="Lap times" meta={view.fastest}>
      <div className="tm-scroll">
        <table className="tm-table">
          <tbody>
            {view.rows.map((row) => (
              <tr key={row.number} className={row.inPit ? "tm-row tm-pit" : "tm-row"}>
                <td className="tm-pos num">{row.place}</td>
                <td className="tm-car">
                  <CarLabel color={row.color} code={row.code} />
                </td>
                <td
                  className={
                    row.place === 1 && !redacted ? "tm-time num tm-fastest" : "tm-time num"
                  }
                >
                  {row.bestLap}
                </td>
                <td className="tm-time num tm-soft">{row.lastLap}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </WidgetFrame>
  );
}
