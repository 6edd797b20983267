/** Number formats of the timing feed. */

/** Lap time: "1:31.234" (or "58.901" under a minute). */
export function lapTime(seconds: number): string {
  const ms = Math.round(seconds * 1000);
  const minutes = Math.floor(ms / 60000);
  const rest = ms - minutes * 60000;
  const secs = (rest / 1000).toFixed(3);
  return minutes > 0 ? `${minutes}:${secs.padStart(6, '0')}` : secs;
}

/** Sector time: "29.123". */
export function sectorTime(seconds: number): string {
  return (Math.round(seconds * 1000) / 1000).toFixed(3);
}

/** Gap or interval: "+1.234"; whole laps behind: "1L". */
export function gap(seconds: number): string {
  return `+${(Math.round(Math.max(0, seconds) * 1000) / 1000).toFixed(3)}`;
}

export function lapsBehind(laps: number): string {
  return `${laps}L`;
}

/** ISO time with milliseconds and a Z, as the feed stamps car data. */
export function isoUtc(epochMs: number): string {
  return new Date(Math.round(epochMs)).toISOString();
}

/** Race-control stamps: whole seconds, no zone. */
export function controlUtc(epochMs: number): string {
  return new Date(Math.floor(epochMs / 1000) * 1000).toISOString().slice(0, 19);
}

/** Weather readings are sent as text with one decimal. */
export function reading(value: number): string {
  return value.toFixed(1);
}
