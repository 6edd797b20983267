/** What the driver-radio widget shows, as pure functions of the transcript list. */
import type { RadioTranscript } from "../../../lib/radioTranscripts";
import type { SpoilerMode } from "../../widgetTypes";

export const SHOWN_TRANSCRIPTS = 8;
/** Radio hidden per lap the viewer is behind, in delayed mode. */
export const DELAY_PER_LAP_MS = 90_000;

/**
 * The cards to show, newest first: the fixed car's transcripts (all when following
 * the audio), cut back in delayed mode by 90 s per lap behind the session.
 */
export function shownTranscripts(
  transcripts: readonly RadioTranscript[],
  fixedCar: number | null,
  spoiler: { spoilerMode: SpoilerMode; currentLap: number; sessionLap: number },
): RadioTranscript[] {
  let rows =
    fixedCar === null ? [...transcripts] : transcripts.filter((t) => t.driverNumber === fixedCar);
  const lapsBehind =
    spoiler.spoilerMode === "delayed" ? Math.max(0, spoiler.sessionLap - spoiler.currentLap) : 0;
  if (lapsBehind > 0 && rows.length > 0) {
    const newest = rows[rows.length - 1]!.capturedStartedAtMs;
    const cutOff = newest - DELAY_PER_LAP_MS * lapsBehind;
    rows = rows.filter((t) => t.capturedStartedAtMs <= cutOff);
  }
  return rows.slice(-SHOWN_TRANSCRIPTS).reverse();
}

/** Local wall-clock time as HH:MM:SS. */
export function clockTime(ms: number): string {
  const d = new Date(ms);
  const two = (n: number) => String(n).padStart(2, "0");
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}
