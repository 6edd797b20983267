import { memo } from "react";
import { useShared } from "../../../lib/live/shareUnchanged";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { baselineRound, standingsSeason } from "./standings";
import { useStandings } from "./useStandings";
import {
  combinedView,
  constructorsPanelView,
  driversPanelView,
  type ChampionshipViewInput,
  type ColumnBody,
  type CombinedView,
  type MovementMark,
  type PanelView,
  type StandingRow,
} from "./view";
import "./championship.css";

/** The page hands none of the optional ones; they let a widget show another season. */
export interface ChampionshipWidgetProps extends WidgetProps {
  /** The season to show; the live session's, else this year's. */
  year?: number;
  /** Rows per table; 10 unless given. */
  limit?: number;
  /** The round whose standings the projection starts from. */
  round?: number;
}

/** Fetches the baseline standings for the shown season and gathers the view's inputs. */
function useChampionshipInput({
  state,
  currentLap,
  spoilerMode,
  year,
  limit,
  round,
}: ChampionshipWidgetProps): ChampionshipViewInput {
  const season = standingsSeason(year, state?.session.year);
  const baseline = baselineRound(round, state?.session.round);
  const fetched = useStandings(season, baseline);
  return {
    driverStandings: fetched.drivers,
    constructorStandings: fetched.constructors,
    state,
    lap: currentLap,
    spoilerMode,
    season,
    limit,
  };
}

function Mark({ mark }: { mark: MovementMark }) {
  return (
    <span
      className={`ch-mark ch-mark-${mark.tone}`}
      role="img"
      aria-label={mark.label}
      title={mark.tooltip}
    >
      {mark.symbol}
    </span>
  );
}

const TeamBar = memo(function TeamBar({ color }: { color: string }) {
  return <span className="ch-bar" style={{ background: color }} aria-hidden="true" />;
});

// Rows, bodies and panels are memoised on view models shared from render to render:
// the tables move only when a position or a projected total does.
const Row = memo(function Row({ row }: { row: StandingRow }) {
  const { breakdown } = row;
  return (
    <tr className="ch-row" title={row.tooltip}>
      <td className="ch-mark-cell">
        <Mark mark={row.mark} />
      </td>
      <td className="ch-bar-cell">
        <TeamBar color={row.teamColor} />
      </td>
      <td className="ch-pos num">{row.position}</td>
      <td className="ch-label">{row.label}</td>
      {breakdown !== undefined && (
        <>
          <td className="ch-num num">{breakdown.currentPoints}</td>
          <td className={`ch-num ch-delta num${breakdown.deltaPositive ? " ch-gain" : ""}`}>
            {breakdown.delta}
          </td>
        </>
      )}
      <td className={`ch-num num${breakdown !== undefined ? " ch-fin" : ""}`}>
        {row.projectedPoints}
      </td>
    </tr>
  );
});

const Body = memo(function Body({
  body,
  head,
}: {
  body: ColumnBody;
  head?: readonly string[] | undefined;
}) {
  if (body.kind !== "rows") return <p className="widget-empty">{body.text}</p>;
  return (
    <div className="ch-scroll">
      <table className="ch-table">
        {head !== undefined && (
          <thead>
            <tr>
              <td colSpan={4} />
              {head.map((label) => (
                <th key={label} scope="col" className="ch-num">
                  {label}
                </th>
              ))}
            </tr>
          </thead>
        )}
        <tbody>
          {body.rows.map((row) => (
            <Row key={row.key} row={row} />
          ))}
        </tbody>
      </table>
    </div>
  );
});

const Panel = memo(function Panel({ view }: { view: PanelView }) {
  return (
    <WidgetFrame label={view.ariaLabel} title={view.title} meta={view.status}>
      <Body body={view.body} head={view.columnHead} />
    </WidgetFrame>
  );
});

/** The `championship-panel` widget: the drivers' table as it would stand after this session. */
export function DriversChampionshipPanel(props: ChampionshipWidgetProps) {
  return <Panel view={useShared(driversPanelView(useChampionshipInput(props)))} />;
}

/** The `constructors-panel` widget: both cars of a team folded into the team's row. */
export function ConstructorsChampionshipPanel(props: ChampionshipWidgetProps) {
  return <Panel view={useShared(constructorsPanelView(useChampionshipInput(props)))} />;
}

/** The `championships-combined` widget: both tables side by side in compact form. */
export function ChampionshipsCombined(props: ChampionshipWidgetProps) {
  return <Combined view={useShared(combinedView(useChampionshipInput(props)))} />;
}

const Combined = memo(function Combined({ view }: { view: CombinedView }) {
  return (
    <WidgetFrame
      label={view.ariaLabel}
      title={view.title}
      meta={view.status}
      className="ch-combined"
    >
      <div className="ch-columns">
        {view.columns.map((column) => (
          <div key={column.heading} className="ch-column" role="group" aria-label={column.heading}>
            <h3 className="ch-subtitle">{column.heading}</h3>
            <Body body={column.body} />
          </div>
        ))}
      </div>
    </WidgetFrame>
  );
});
