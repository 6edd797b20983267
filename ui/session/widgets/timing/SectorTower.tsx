import type { CSSProperties } from "react";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { useElementWidth } from "../useElementWidth";
import { useSessionHistory } from "./hooks";
import { CarLabel } from "./parts";
import {
  SECTOR_HISTORY,
  bestLine,
  sectorRows,
  sectorVisibility,
  type SectorCell,
  type SectorRow,
} from "./sectorTower";
import "./timing.css";

const COLOUR_NAMES = {
  purple: "fastest overall",
  green: "personal best",
  yellow: "slower",
  none: "not timed",
} as const;

/** Narrower than this, the lap before shows as three colour marks without its times. */
const LAST_TIMES_MIN_WIDTH = 420;

function Segments({ cell }: { cell: SectorCell }) {
  if (cell.segments.length === 0) return null;
  return (
    <span className="st-segs" aria-hidden="true">
      {cell.segments.map((s, i) => (
        <span key={i} className={`st-seg st-seg-${s}`} />
      ))}
    </span>
  );
}

function CurrentCell({
  cell,
  sector,
  masked,
}: {
  cell: SectorCell;
  sector: number;
  masked: boolean;
}) {
  const shown = masked ? "—" : cell.time;
  return (
    <td
      className={`st-sector num st-${masked ? "none" : cell.colour}`}
      title={
        masked
          ? undefined
          : `S${sector}: ${cell.time || "not timed yet"} (${COLOUR_NAMES[cell.colour]})`
      }
    >
      <span className="st-time">{shown}</span>
      {!masked && <Segments cell={cell} />}
    </td>
  );
}

function LastCell({
  row,
  withTimes,
  masked,
}: {
  row: SectorRow;
  withTimes: boolean;
  masked: boolean;
}) {
  const last = masked ? undefined : row.last;
  const title =
    last === undefined
      ? undefined
      : `Lap before: ${last.map((c, i) => `S${i + 1} ${c.time || "—"}`).join(" · ")}`;
  return (
    <td className="st-last num" title={title}>
      {last === undefined ? (
        <span className="tm-soft">—</span>
      ) : (
        last.map((c, i) => (
          <span key={i} className={`st-mark st-${c.colour}`}>
            {withTimes ? c.time || "—" : ""}
          </span>
        ))
      )}
    </td>
  );
}

/** The `sector-tower` widget: sector times and colours of every car, with the session's best. */
export function SectorTower({ state, currentLap, spoilerMode }: WidgetProps) {
  const live = state ?? OFFLINE_STATE;
  const [ref, width] = useElementWidth<HTMLElement>();
  const history = useSessionHistory(SECTOR_HISTORY, state, SECTOR_HISTORY.get(""));
  const visibility = sectorVisibility(live.session, currentLap, spoilerMode);
  const masked = visibility !== "shown";
  const rows = sectorRows(live, history);
  const best = bestLine(history, live.drivers);
  const withTimes = width >= LAST_TIMES_MIN_WIDTH;

  let empty: string | undefined;
  if (visibility === "hidden") empty = "Sector times are hidden in delayed mode.";
  else if (rows.length === 0) empty = "Waiting for timing lines.";

  return (
    <WidgetFrame
      ref={ref}
      label="Sector tower"
      title="Sectors"
      meta={masked || best.ideal === undefined ? undefined : `IDEAL ${best.ideal}`}
      metaTitle="The session's three best sectors added up"
      empty={empty}
    >
      <div
        className="tm-scroll tm-fit"
        style={{ "--tm-rows": Math.max(rows.length + 1, 1) } as CSSProperties}
      >
        <table className="tm-table st-table">
          <thead>
            <tr>
              <th />
              <th>Best</th>
              {best.sectors.map((b, i) => (
                <th
                  key={i}
                  className="st-best num"
                  title={
                    b === undefined || masked
                      ? `S${i + 1}`
                      : `Best S${i + 1}: ${b.time} (${b.code})`
                  }
                >
                  {b === undefined || masked ? `S${i + 1}` : b.time}
                </th>
              ))}
              <th title="The lap before">Prev</th>
            </tr>
          </thead>
          <tbody>
            {rows.map((row) => (
              <tr
                key={row.number}
                className={`tm-row${row.inPit ? " tm-pit" : ""}${row.knockedOut ? " tm-out" : ""}`}
              >
                <td className="tm-pos num">{row.position}</td>
                <td className="tm-car">
                  <CarLabel color={row.color} code={row.code} />
                </td>
                {row.current.map((cell, i) => (
                  <CurrentCell key={i} cell={cell} sector={i + 1} masked={masked} />
                ))}
                <LastCell row={row} withTimes={withTimes} masked={masked} />
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </WidgetFrame>
  );
}
