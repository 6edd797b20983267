/** The lap-times list: running cars with a best lap, fastest first. No React here. */
import type { LiveTimingState } from "../../../lib/mv/snapshot";
import { LAP_TIME_MASK, MISSING, formatLapTime, parseLapTime, teamColor } from "./timing";

export interface LapTimeRow {
  number: number;
  place: number;
  code: string;
  color: string;
  bestLap: string;
  lastLap: string;
  inPit: boolean;
}

export interface LapTimesView {
  /** "FL 1:29.876", the fastest best lap. */
  fastest: string;
  rows: LapTimeRow[];
}

export function lapTimesView(
  state: Pick<LiveTimingState, "drivers" | "liveDrivers">,
  redacted: boolean,
): LapTimesView {
  const timed: Array<{ best: number; index: number; row: Omit<LapTimeRow, "place"> }> = [];
  state.liveDrivers.forEach((d, index) => {
    if (d.retired) return;
    const driver = state.drivers[d.number];
    const best = parseLapTime(d.bestLap);
    if (driver === undefined || best === undefined) return;
    timed.push({
      best,
      index,
      row: {
        number: d.number,
        code: driver.code,
        color: teamColor(driver),
        bestLap: redacted ? LAP_TIME_MASK : formatLapTime(best),
        lastLap: redacted ? LAP_TIME_MASK : d.lastLap,
        inPit: d.inPit,
      },
    });
  });
  // Equal best laps keep the feed order. Behind live the best laps are today's, so
  // sorting by them would rank the cars by laps the viewer has not seen: the rows keep
  // the order they were handed (the order at the viewer's lap).
  if (!redacted) timed.sort((a, b) => a.best - b.best || a.index - b.index);
  const rows = timed.map((t, i) => ({ ...t.row, place: i + 1 }));
  const first = timed[0];
  let fastest: string;
  if (redacted) fastest = LAP_TIME_MASK;
  else fastest = first === undefined ? MISSING : formatLapTime(first.best);
  return { fastest: `FL ${fastest}`, rows };
}
