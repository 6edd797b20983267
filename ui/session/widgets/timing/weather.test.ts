import { describe, expect, it } from "vitest";
import type { SessionWeather } from "../../../lib/mv/snapshot";
import { weatherView } from "./weather";

const weather = (fields: Partial<SessionWeather>): SessionWeather => ({
  airTempC: 21.6,
  trackTempC: 38.4,
  humidity: 54.5,
  windKph: 11.49,
  condition: "dry",
  ...fields,
});

describe("weatherView", () => {
  it("rounds every figure to whole units", () => {
    expect(weatherView(weather({}))).toEqual({
      condition: "DRY",
      tone: "neutral",
      airTrack: "22° / 38°",
      humidity: "55%",
      wind: "11",
    });
  });

  it.each<[SessionWeather["condition"], string, string]>([
    ["dry", "DRY", "neutral"],
    ["damp", "DAMP", "amber"],
    ["wet", "WET", "strong-amber"],
  ])("%s shows %s with a %s badge", (condition, word, tone) => {
    expect(weatherView(weather({ condition }))).toMatchObject({ condition: word, tone });
  });

  it("shows zeros and sub-zero temperatures without a minus zero", () => {
    const view = weatherView(
      weather({ airTempC: -0.4, trackTempC: -3.6, humidity: 0, windKph: 0 }),
    );
    expect([view.airTrack, view.humidity, view.wind]).toEqual(["0° / -4°", "0%", "0"]);
  });
});
