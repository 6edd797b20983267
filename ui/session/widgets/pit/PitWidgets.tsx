import { memo, useMemo, type ReactNode } from "react";
import { useShared } from "../../../lib/live/shareUnchanged";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { useElementWidth } from "../useElementWidth";
import type { RowDim } from "./display";
import { pitHistoryView } from "./pitHistoryView";
import { pitWindowView, type StatusCell } from "./pitWindowView";
import "./pit.css";

const ROW_CLASS: Readonly<Record<RowDim, string>> = {
  none: "pit-row",
  pit: "pit-row pit-in-lane",
  retired: "pit-row pit-retired",
};

interface CarRow {
  number: number;
  dim: RowDim;
  position: string;
  teamColor: string;
  code: string;
}

/** One table for both pit widgets: position and car first, then each widget's own cells. */
function PitTable<R extends CarRow>({
  rows,
  cells,
}: {
  rows: readonly R[];
  cells: (row: R) => ReactNode;
}) {
  return (
    <div className="pit-scroll">
      <table className="pit-table">
        <tbody>
          {rows.map((row) => (
            <tr key={row.number} className={ROW_CLASS[row.dim]}>
              <td className="pit-pos num">{row.position}</td>
              <td className="pit-car">
                <span
                  className="pit-bar"
                  style={{ background: row.teamColor }}
                  aria-hidden="true"
                />
                <span className="pit-code">{row.code}</span>
              </td>
              {cells(row)}
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

const Status = memo(function Status({ cell }: { cell: StatusCell }) {
  switch (cell.tone) {
    case "wet-risk":
    case "cheap-stop":
    case "overdue":
      return (
        <span className={`pit-badge pit-badge-${cell.tone}`} title={cell.tooltip}>
          {cell.text}
        </span>
      );
    case "in-window":
      return <span className="pit-open">{cell.text}</span>;
    case "plain":
      return <span className="pit-plain">{cell.text}</span>;
  }
});

/** The `pit-window` widget: when each car's next stop is due, most urgent first. */
export function PitWindowWidget({ state, currentLap, spoilerMode, hiddenTires }: WidgetProps) {
  // The view is shared from render to render, so the table is drawn again only when
  // a row's figures change (a stint ages by a lap, a car pits).
  const view = useShared(pitWindowView(state, currentLap, spoilerMode, hiddenTires));
  return useMemo(
    () => (
      <WidgetFrame
        label={view.title}
        title={view.title}
        meta={view.modeText}
        metaTitle={view.modeTooltip}
        metaClassName="pit-mode"
        empty={view.emptyText}
      >
        <PitTable
          rows={view.rows}
          cells={(row) => (
            <>
              <td className="pit-tire num">
                <span
                  className="pit-compound"
                  style={{ color: row.compound.color }}
                  title={row.compound.label}
                >
                  {row.compound.letter}
                </span>
                <span className="pit-age">{row.age}</span>
              </td>
              <td className="pit-status num">
                <Status cell={row.status} />
              </td>
            </>
          )}
        />
      </WidgetFrame>
    ),
    [view],
  );
}

/** Below this width "Last stop · lap 12" is cut; the short form fits. */
const PIT_HISTORY_SHORT_BELOW_PX = 260;

/** The `pit-history` widget: how often each car has stopped, most stops first. */
export function PitHistoryWidget({ state, currentLap, spoilerMode }: WidgetProps) {
  const view = useShared(pitHistoryView(state, currentLap, spoilerMode));
  const [ref, width] = useElementWidth<HTMLElement>();
  const short = width > 0 && width < PIT_HISTORY_SHORT_BELOW_PX;
  return useMemo(
    () => (
      <WidgetFrame ref={ref} label={view.title} title={view.title} meta={view.total}>
        <PitTable
          rows={view.rows}
          cells={(row) => (
            <>
              <td className="pit-last num" title={short ? row.status : undefined}>
                {short ? row.shortStatus : row.status}
              </td>
              <td className="pit-count num">{row.count}</td>
            </>
          )}
        />
      </WidgetFrame>
    ),
    [view, ref, short],
  );
}
