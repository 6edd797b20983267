/** What the `pit-history` widget draws, as plain rows and texts. */
import { MISSING, type LiveDriver, type LiveTimingState } from "../../../lib/mv/snapshot";
import { isBehind, positionText, rowDim, type RowDim, type SpoilerMode } from "./display";

export interface PitHistoryRow {
  number: number;
  position: string;
  code: string;
  teamColor: string;
  /** "In pit lane", "Retired", "No stop" or "Last stop · lap N". */
  status: string;
  /** The same in a narrow tile: "In pit", "Retired", "No stop" or "Stop · L N". */
  shortStatus: string;
  /** The count and "×". */
  count: string;
  dim: RowDim;
}

export interface PitHistoryView {
  title: "Pit history";
  /** The total and " stops". */
  total: string;
  rows: PitHistoryRow[];
  redacted: boolean;
}

/**
 * The lap comes from the laps run on the earlier stints, which stay fixed once the
 * car is on new tyres; the current lap less the tyre age would move whenever the two
 * counters tick at different points of the lap.
 */
function statusText(car: LiveDriver): string {
  // A car that retired in the pits is still flagged in the pit lane; that it is out
  // says more.
  if (car.retired) return "Retired";
  if (car.inPit) return "In pit lane";
  if (car.pitStops === 0) return "No stop";
  return `Last stop · lap ${car.lastStopLap ?? MISSING}`;
}

const SHORT_STATUS: Record<string, string> = { "In pit lane": "In pit" };

function shortStatusText(car: LiveDriver, status: string): string {
  if (status.startsWith("Last stop")) return `Stop · L${car.lastStopLap ?? MISSING}`;
  return SHORT_STATUS[status] ?? status;
}

function compare(a: number, b: number): number {
  return a < b ? -1 : a > b ? 1 : 0;
}

const place = (p: number) => (p >= 1 ? p : Number.POSITIVE_INFINITY);

/**
 * Every car the live state knows, most stops first, then by race position (a car
 * without one last). Behind live every count and text is hidden; so that the order
 * does not give the counts away, the rows then keep race order.
 */
export function pitHistoryView(
  state: LiveTimingState | null | undefined,
  lap: number,
  spoilerMode: SpoilerMode,
): PitHistoryView {
  const currentLap = state?.session.currentLap ?? 0;
  const redacted = isBehind(spoilerMode, lap, currentLap);
  const cars = (state?.liveDrivers ?? [])
    .filter((car) => state?.drivers[car.number] !== undefined)
    .map((car, index) => ({ car, index }))
    .sort(
      (a, b) =>
        (redacted ? 0 : b.car.pitStops - a.car.pitStops) ||
        compare(place(a.car.position), place(b.car.position)) ||
        a.index - b.index,
    )
    .map(({ car }) => car);

  const total = cars.reduce((sum, car) => sum + car.pitStops, 0);
  return {
    title: "Pit history",
    total: redacted ? MISSING : `${total} stops`,
    rows: cars.map((car) => {
      const driver = state?.drivers[car.number];
      return {
        number: car.number,
        position: positionText(car.position),
        code: driver?.code ?? String(car.number),
        teamColor: driver?.teamColor ?? "#888",
        status: redacted ? MISSING : statusText(car),
        shortStatus: redacted ? MISSING : shortStatusText(car, statusText(car)),
        count: redacted ? MISSING : `${car.pitStops}×`,
        dim: rowDim(car),
      };
    }),
    redacted,
  };
}
