/** The weather snapshot's figures. Weather is never a spoiler, so nothing is masked. No React here. */
import { MISSING, type SessionWeather } from "../../../lib/mv/snapshot";

export type WeatherTone = "neutral" | "amber" | "strong-amber";

export interface WeatherView {
  /** "DRY", "DAMP" or "WET". */
  condition: string;
  tone: WeatherTone;
  /** "27° / 45°". */
  airTrack: string;
  /** "55%". */
  humidity: string;
  /** The wind figure; the unit "kph" is drawn beside it. */
  wind: string;
}

const TONES: Readonly<Record<SessionWeather["condition"], WeatherTone>> = {
  dry: "neutral",
  damp: "amber",
  wet: "strong-amber",
};

const whole = (n: number) => String(Math.round(n) + 0);

export function weatherView(weather: SessionWeather): WeatherView {
  return {
    condition: weather.condition.toUpperCase(),
    tone: TONES[weather.condition],
    airTrack: `${whole(weather.airTempC)}° / ${whole(weather.trackTempC)}°`,
    humidity: `${whole(weather.humidity)}%`,
    wind: whole(weather.windKph),
  };
}

/** Before MultiViewer has sent a session there is no weather: missing, never zeros. */
export const NO_WEATHER: WeatherView = Object.freeze({
  condition: MISSING,
  tone: "neutral",
  airTrack: MISSING,
  humidity: MISSING,
  wind: MISSING,
});
