import { memo } from "react";
import type { TireCompound } from "../../../lib/mv/snapshot";
import { TIRE_BADGES, tireLabel, type RowState } from "./timing";
import "./timing.css";

export const UNKNOWN_TIRE_LABEL = "tire not known at this lap";

/**
 * A round badge in the compound's colour with its letter; a blank one when the tyre
 * at the viewer's lap is unknown (today's would give a stop away).
 */
export const TireBadge = memo(function TireBadge({
  compound,
}: {
  compound: TireCompound | undefined;
}) {
  if (compound === undefined) {
    return (
      <span
        className="tm-tire tm-tire-unknown"
        role="img"
        aria-label={UNKNOWN_TIRE_LABEL}
        title={UNKNOWN_TIRE_LABEL}
      />
    );
  }
  const look = TIRE_BADGES[compound];
  return (
    <span
      className={look.darkLetter ? "tm-tire tm-tire-dark" : "tm-tire"}
      style={{ background: look.color }}
      role="img"
      aria-label={tireLabel(compound)}
      title={tireLabel(compound)}
    >
      {look.letter}
    </span>
  );
});

/** The thin bar in the car's team colour that starts every row. */
export const TeamBar = memo(function TeamBar({ color }: { color: string }) {
  return <span className="tm-bar" style={{ background: color }} aria-hidden="true" />;
});

/** The car cell's content in every table: team-colour bar, then the three-letter code. */
export const CarLabel = memo(function CarLabel({ color, code }: { color: string; code: string }) {
  return (
    <>
      <TeamBar color={color} />
      <span className="tm-code">{code}</span>
    </>
  );
});

export const ROW_CLASS: Readonly<Record<RowState, string>> = {
  running: "tm-row",
  pit: "tm-row tm-pit",
  retired: "tm-row tm-retired",
};
