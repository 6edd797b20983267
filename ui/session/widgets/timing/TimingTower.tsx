import { memo, useState, type CSSProperties } from "react";
import { useShared } from "../../../lib/live/shareUnchanged";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { useSessionClock } from "../../sessionClock";
import { useElementWidth } from "../useElementWidth";
import { useSessionHistory } from "./hooks";
import { ROW_CLASS, CarLabel, TireBadge } from "./parts";
import { isRedacted } from "./timing";
import {
  PART_LAPS_HISTORY,
  gapColumnOptions,
  isGapColumn,
  lapCounter,
  shownGapColumn,
  showsLastLap,
  towerRows,
  type GapColumn,
  type TowerRow,
} from "./timingTower";
import "./timing.css";

function rowClass(row: TowerRow): string {
  let name = ROW_CLASS[row.state];
  if (row.knockedOut) name += " tm-out";
  if (row.dropZone) name += " tm-drop";
  if (row.knockoutLine) name += " tm-cutline";
  return name;
}

/** One car's row; drawn again only when its own figures change. */
const TowerRowView = memo(function TowerRowView({
  row,
  withLastLap,
  lapsTitle,
}: {
  row: TowerRow;
  withLastLap: boolean;
  lapsTitle: string;
}) {
  return (
    <tr className={rowClass(row)}>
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
      {row.laps !== undefined && (
        <td className="tm-age num" title={lapsTitle}>
          {row.laps}
        </td>
      )}
      <td className="tm-tire-cell">
        <TireBadge compound={row.compound} />
      </td>
      {row.laps === undefined && <td className="tm-age num">{row.tireAge}</td>}
    </tr>
  );
});

/** The `timing-tower` widget: the running order with gaps, last laps and tires. */
export function TimingTower({ state, currentLap, spoilerMode, hiddenTires }: WidgetProps) {
  const live = state ?? OFFLINE_STATE;
  const [picked, setColumn] = useState<GapColumn | undefined>(undefined);
  const [ref, width] = useElementWidth<HTMLElement>();
  const redacted = isRedacted(live.session, currentLap, spoilerMode);
  const partLaps = useSessionHistory(PART_LAPS_HISTORY, state, PART_LAPS_HISTORY.get(""));
  const column = shownGapColumn(live.session, picked);
  const options = gapColumnOptions(live.session);
  const rows = useShared(towerRows(live, column, redacted, hiddenTires, partLaps));
  // In delayed mode the counter follows the viewer, like the header's lap chip.
  const counterLap = spoilerMode === "delayed" ? currentLap : live.session.currentLap;
  const clock = useSessionClock(live.session);
  const withLastLap = showsLastLap(width);
  const meta =
    clock === undefined
      ? lapCounter(live.session, counterLap)
      : `${clock.label} · ${clock.remaining ?? "—"}`;

  return (
    <WidgetFrame
      ref={ref}
      label="Timing tower"
      title="Timing"
      meta={meta}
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
          {options.map((o) => (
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
              <TowerRowView
                key={row.number}
                row={row}
                withLastLap={withLastLap}
                lapsTitle={`Laps in ${clock?.label ?? "the session"}`}
              />
            ))}
          </tbody>
        </table>
      </div>
    </WidgetFrame>
  );
}
