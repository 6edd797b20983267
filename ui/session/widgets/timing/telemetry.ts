/** The telemetry panel: whose car it shows and how its channels read. No React here. */
import type { CarTelemetry, LiveTimingState } from "../../../lib/mv/snapshot";
import { VALUE_MASK, byPosition, carCode } from "./timing";

/** The engine speed that fills the RPM bar. */
export const RPM_FULL_SCALE = 12_500;

export const WAITING_FOR_CAR_DATA =
  "Waiting for car data — MV streams telemetry only during live sessions.";

/**
 * The cars the selector offers: favourites the session knows, in stored order, then
 * the rest of the field in running order; with neither, whatever cars send telemetry.
 */
export function telemetryCandidates(
  favorites: readonly number[],
  state: Pick<LiveTimingState, "drivers" | "liveDrivers" | "telemetry">,
): number[] {
  const out: number[] = [];
  for (const n of favorites) {
    const known = state.telemetry[n] !== undefined || state.drivers[n] !== undefined;
    if (known && !out.includes(n)) out.push(n);
  }
  for (const d of byPosition(state.liveDrivers)) if (!out.includes(d.number)) out.push(d.number);
  if (out.length === 0) return Object.keys(state.telemetry).map(Number);
  return out;
}

/**
 * The car at a place of the list. The panel keeps the place, not the car, so a chosen
 * non-favourite follows that place in the running order.
 */
export function carAtPlace(candidates: readonly number[], place: number): number | undefined {
  if (candidates.length === 0) return undefined;
  const len = candidates.length;
  return candidates[((place % len) + len) % len];
}

export interface CandidateOption {
  place: number;
  label: string;
}

export function candidateOptions(
  candidates: readonly number[],
  drivers: LiveTimingState["drivers"],
): CandidateOption[] {
  return candidates.map((n, place) => ({ place, label: carCode(drivers, n) }));
}

export function gearText(gear: number): string {
  return gear === 0 ? "N" : String(gear);
}

/** The RPM bar's width in percent of the full scale, at most 100. */
export function rpmBarPercent(rpm: number): number {
  return Math.min(100, Math.max(0, (rpm / RPM_FULL_SCALE) * 100));
}

export interface TelemetryReadout {
  speed: string;
  gear: string;
  throttle: string;
  throttleBar: number;
  brake: string;
  brakeBar: number;
  rpm: string;
  rpmBar: number;
  overtake: "ACTIVE" | "OFF" | typeof VALUE_MASK;
  overtakeActive: boolean;
}

export function telemetryReadout(t: CarTelemetry, redacted: boolean): TelemetryReadout {
  if (redacted) {
    return {
      speed: VALUE_MASK,
      gear: VALUE_MASK,
      throttle: VALUE_MASK,
      throttleBar: 0,
      brake: VALUE_MASK,
      brakeBar: 0,
      rpm: VALUE_MASK,
      rpmBar: 0,
      overtake: VALUE_MASK,
      overtakeActive: false,
    };
  }
  const pct = (n: number) => Math.min(100, Math.max(0, n));
  return {
    speed: String(t.speedKph),
    gear: gearText(t.gear),
    throttle: `${t.throttlePct}%`,
    throttleBar: pct(t.throttlePct),
    brake: `${t.brakePct}%`,
    brakeBar: pct(t.brakePct),
    rpm: t.rpm.toLocaleString(),
    rpmBar: rpmBarPercent(t.rpm),
    overtake: t.drs ? "ACTIVE" : "OFF",
    overtakeActive: t.drs,
  };
}
