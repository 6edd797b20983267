/**
 * Which car a radio transcript belongs to, judged by which MultiViewer stream was
 * audible while its audio was captured. Pure.
 */

export interface AudioSample {
  /** When the sample was taken, milliseconds since the epoch. */
  tMs: number;
  /** The audible onboard's car, or null when the audible stream is no onboard or nothing is audible. */
  driverNumber: number | null;
}

/** How far the nearest sample may lie from a transcript's midpoint and still count. */
export const NEAREST_SAMPLE_LIMIT_MS = 30_000;

export function attributeTranscript(
  transcript: { capturedStartedAtMs: number; capturedEndedAtMs: number },
  samples: readonly AudioSample[],
): number | null {
  const { capturedStartedAtMs: start, capturedEndedAtMs: end } = transcript;

  // The car heard most often during the capture; on a tie, the one heard first.
  // A Map iterates in insertion order, which is first-heard order here.
  const inWindow = samples
    .filter((s) => s.tMs >= start && s.tMs <= end)
    .sort((a, b) => a.tMs - b.tMs);
  const counts = new Map<number, number>();
  for (const s of inWindow) {
    if (s.driverNumber !== null) counts.set(s.driverNumber, (counts.get(s.driverNumber) ?? 0) + 1);
  }
  let best: number | null = null;
  let bestCount = 0;
  for (const [car, count] of counts) {
    if (count > bestCount) {
      best = car;
      bestCount = count;
    }
  }
  if (best !== null) return best;

  // Otherwise the sample nearest the middle of the capture, if near enough.
  const mid = Math.round((start + end) / 2);
  let nearest: AudioSample | null = null;
  for (const s of samples) {
    if (nearest === null) {
      nearest = s;
      continue;
    }
    const d = Math.abs(s.tMs - mid);
    const bestD = Math.abs(nearest.tMs - mid);
    if (d < bestD || (d === bestD && s.tMs < nearest.tMs)) nearest = s;
  }
  if (nearest === null || Math.abs(nearest.tMs - mid) > NEAREST_SAMPLE_LIMIT_MS) return null;
  return nearest.driverNumber;
}
