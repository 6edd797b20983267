import { describe, expect, it } from "vitest";
import type { CarTelemetry } from "../../../lib/mv/snapshot";
import {
  carAtPlace,
  candidateOptions,
  gearText,
  rpmBarPercent,
  telemetryCandidates,
  telemetryReadout,
} from "./telemetry";
import { driver, driversOf, line } from "../../../test/timingLines";

const sample = (fields: Partial<CarTelemetry> = {}): CarTelemetry => ({
  rpm: 11_234,
  speedKph: 301,
  gear: 7,
  throttlePct: 98,
  brakePct: 0,
  drs: true,
  ...fields,
});

describe("telemetryCandidates", () => {
  const state = {
    drivers: driversOf(driver(1, "VER"), driver(4, "NOR"), driver(16, "LEC"), driver(44, "HAM")),
    liveDrivers: [
      line(4, { position: 1 }),
      line(1, { position: 2 }),
      line(44, { position: 3 }),
      line(16, { position: 0 }),
    ],
    telemetry: { 1: sample(), 4: sample(), 99: sample() },
  };

  it.each<[string, number[], number[]]>([
    ["no favourites: the running order, a car without position first", [], [16, 4, 1, 44]],
    ["known favourites first in stored order", [44, 99, 1], [44, 99, 1, 16, 4]],
    ["a favourite the session does not know is left out", [77, 4], [4, 16, 1, 44]],
  ])("%s", (_name, favorites, expected) => {
    expect(telemetryCandidates(favorites, state)).toEqual(expected);
  });

  it("falls back to the cars sending telemetry", () => {
    const bare = { drivers: {}, liveDrivers: [], telemetry: { 44: sample(), 4: sample() } };
    expect(telemetryCandidates([], bare)).toEqual([4, 44]);
    expect(telemetryCandidates([], { ...bare, telemetry: {} })).toEqual([]);
  });

  it("labels candidates by code, or by number when unknown", () => {
    expect(candidateOptions([44, 99], state.drivers)).toEqual([
      { place: 0, label: "HAM" },
      { place: 1, label: "#99" },
    ]);
  });
});

describe("carAtPlace", () => {
  it.each<[number[], number, number | undefined]>([
    [[4, 1, 44], 0, 4],
    [[4, 1, 44], 2, 44],
    [[4, 1, 44], 3, 4],
    [[4, 1], 5, 1],
    [[], 0, undefined],
  ])("%j at place %d is %s", (list, place, car) => {
    expect(carAtPlace(list, place)).toBe(car);
  });

  it("follows the place, not the car, when the order changes", () => {
    const place = 1;
    expect(carAtPlace([4, 1, 44], place)).toBe(1);
    expect(carAtPlace([4, 44, 1], place)).toBe(44);
  });
});

describe("telemetry figures", () => {
  it.each<[number, string]>([
    [0, "N"],
    [1, "1"],
    [8, "8"],
  ])("gear %d shows %s", (gear, text) => {
    expect(gearText(gear)).toBe(text);
  });

  it.each<[number, number]>([
    [0, 0],
    [6_250, 50],
    [12_500, 100],
    [15_000, 100],
  ])("%d rpm fills %d %% of the bar", (rpm, percent) => {
    expect(rpmBarPercent(rpm)).toBe(percent);
  });

  it("reads a car's channels", () => {
    expect(telemetryReadout(sample(), false)).toEqual({
      speed: "301",
      gear: "7",
      throttle: "98%",
      throttleBar: 98,
      brake: "0%",
      brakeBar: 0,
      rpm: (11_234).toLocaleString(),
      rpmBar: (11_234 / 12_500) * 100,
      overtake: "ACTIVE",
      overtakeActive: true,
    });
    expect(telemetryReadout(sample({ drs: false }), false)).toMatchObject({
      overtake: "OFF",
      overtakeActive: false,
    });
  });

  it("hides every value and empties every bar when redacted", () => {
    expect(telemetryReadout(sample({ brakePct: 40 }), true)).toEqual({
      speed: "—",
      gear: "—",
      throttle: "—",
      throttleBar: 0,
      brake: "—",
      brakeBar: 0,
      rpm: "—",
      rpmBar: 0,
      overtake: "—",
      overtakeActive: false,
    });
  });
});
