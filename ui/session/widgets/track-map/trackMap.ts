/**
 * What the track map shows besides the outline: the cars as dots, the track's flag
 * and the marshal sectors under yellow. No React here.
 */
import type { CarPlace, PositionSample } from "../../../lib/mv/position";
import type { FlagState, LiveTimingState, RaceControlMessage } from "../../../lib/mv/snapshot";
import { carCode, teamColor } from "../timing/timing";

export interface CarDot {
  number: number;
  code: string;
  color: string;
  x: number;
  y: number;
  inPit: boolean;
  focal: boolean;
  favorite: boolean;
  /** Whether its code is written beside it: not where it would cover another car's. */
  labelled: boolean;
}

/**
 * The newest place of every car the map should draw, from the answer's samples (a
 * car missing from the last sample keeps its place in an earlier one). Cars the feed
 * reports off the track, and retired cars, are not drawn.
 */
export function carDots(
  samples: readonly PositionSample[],
  state: Pick<LiveTimingState, "drivers" | "liveDrivers">,
  focal: number | null,
  favorites: readonly number[],
): CarDot[] {
  const newest = new Map<number, CarPlace>();
  for (const sample of samples) for (const [car, place] of sample.cars) newest.set(car, place);
  const lines = new Map(state.liveDrivers.map((d) => [d.number, d]));
  const dots: CarDot[] = [];
  for (const [number, place] of newest) {
    const line = lines.get(number);
    if (!place.onTrack || line?.retired === true) continue;
    dots.push({
      number,
      code: carCode(state.drivers, number),
      color: teamColor(state.drivers[number]),
      x: place.x,
      y: place.y,
      inPit: line?.inPit === true,
      focal: number === focal,
      favorite: favorites.includes(number),
      labelled: true,
    });
  }
  // Highlighted cars last, so that they are drawn on top of the others.
  const rank = (d: CarDot) => (d.focal ? 2 : d.favorite ? 1 : 0);
  return dots.sort((a, b) => rank(a) - rank(b) || b.number - a.number);
}

/** Cars whose samples are no part of the circuit: in the pit lane or retired. */
export function offCircuitCars(state: Pick<LiveTimingState, "liveDrivers">): Set<number> {
  return new Set(state.liveDrivers.filter((d) => d.inPit || d.retired).map((d) => d.number));
}

export interface SectorFlag {
  sector: number;
  double: boolean;
}

const SECTOR_YELLOW = /^(DOUBLE )?YELLOW IN TRACK SECTOR (\d+)$/;
const SECTOR_CLEAR = /^CLEAR IN TRACK SECTOR (\d+)$/;
/** Messages that end every local flag at once. */
const ALL_CLEAR = /^(TRACK CLEAR|CHEQUERED FLAG|RED FLAG)\b/;

/** The marshal sectors under yellow after the messages so far, by sector number. */
export function yellowSectors(messages: readonly RaceControlMessage[]): SectorFlag[] {
  const flags = new Map<number, boolean>();
  for (const message of messages) {
    const text = message.text.toUpperCase().trim();
    const yellow = SECTOR_YELLOW.exec(text);
    if (yellow !== null) {
      flags.set(Number(yellow[2]), yellow[1] !== undefined);
      continue;
    }
    const clear = SECTOR_CLEAR.exec(text);
    if (clear !== null) flags.delete(Number(clear[1]));
    else if (ALL_CLEAR.test(text)) flags.clear();
  }
  return [...flags]
    .map(([sector, double]) => ({ sector, double }))
    .sort((a, b) => a.sector - b.sector);
}

export interface TrackFlagView {
  /** The outline's colour class: the whole track's flag. */
  tone: "clear" | "yellow" | "neutralised" | "red";
  /** Said over the map while the flag holds. */
  label: string | undefined;
}

export function trackFlag(flag: FlagState): TrackFlagView {
  switch (flag) {
    case "yellow":
      return { tone: "yellow", label: "YELLOW FLAG" };
    case "safety_car":
      return { tone: "neutralised", label: "SAFETY CAR" };
    case "virtual_safety_car":
      return { tone: "neutralised", label: "VIRTUAL SAFETY CAR" };
    case "red":
      return { tone: "red", label: "RED FLAG" };
    default:
      return { tone: "clear", label: undefined };
  }
}

/**
 * Which codes to write when cars run close together: each label is a box to the right
 * of its dot (`labelWidth` by `labelHeight`, in the drawing's units, Y upwards), and a
 * label that would overlap one already written is left out. The focal car and the
 * favourites are written first, so theirs always show. `dots` are in drawing order.
 */
export function placeLabels(
  dots: readonly CarDot[],
  labelWidth: number,
  labelHeight: number,
): CarDot[] {
  const boxes: { x: number; y: number }[] = [];
  const labelled = new Set<number>();
  for (const dot of [...dots].reverse()) {
    const x = dot.x;
    const y = dot.y;
    const clash = boxes.some(
      (b) => Math.abs(b.x - x) < labelWidth && Math.abs(b.y - y) < labelHeight,
    );
    if (clash) continue;
    boxes.push({ x, y });
    labelled.add(dot.number);
  }
  return dots.map((d) => ({ ...d, labelled: labelled.has(d.number) }));
}
