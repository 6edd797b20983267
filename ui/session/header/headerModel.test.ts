import { describe, expect, it } from "vitest";
import type { DriverInfo, LiveDriver, LiveSession } from "../../lib/mv/snapshot";
import {
  flagBanner,
  flagPill,
  formatAge,
  lapText,
  pickerDrivers,
  sourcePill,
  weatherText,
} from "./headerModel";

describe("formatAge", () => {
  it.each([
    [-5000, "just now"],
    [-1, "just now"],
    [0, "just now"],
    [499, "just now"],
    [500, "1s ago"],
    [59_499, "59s ago"],
    [59_500, "1m ago"],
    [89_000, "1m ago"],
    [90_000, "2m ago"],
    [3_569_000, "59m ago"],
    // 3570 s is 59.5 minutes, which rounds to 60 and so reads as an hour.
    [3_570_000, "1h ago"],
    [5_400_000, "2h ago"],
    [86_400_000, "24h ago"],
  ])("%i ms reads %s", (ms, text) => {
    expect(formatAge(ms)).toBe(text);
  });
});

describe("flagPill", () => {
  it.each<[LiveSession["status"], LiveSession["flagState"], string, string]>([
    ["live", "green", "Green flag", "GRN"],
    ["live", "yellow", "Yellow flag", "YEL"],
    ["live", "red", "Red flag", "RED"],
    ["live", "safety_car", "Safety car", "SC"],
    ["live", "virtual_safety_car", "Virtual safety car", "VSC"],
    ["live", "chequered", "Chequered flag", "CHQ"],
    ["finished", "red", "Session finished", "FIN"],
    ["inactive", "yellow", "No session loaded", "—"],
  ])("%s with %s reads %s / %s", (status, flagState, long, short) => {
    expect(flagPill({ status, flagState })).toMatchObject({ long, short });
  });

  it.each<[LiveSession["status"], string]>([
    ["live", "Flag hidden in delayed mode"],
    // That a replay is over is no news; which flag flies at its newest lap may be.
    ["finished", "Session finished"],
    ["inactive", "No session loaded"],
  ])("a %s session behind the viewer's lap reads %s", (status, long) => {
    expect(flagPill({ status, flagState: "red" }, true).long).toBe(long);
  });
});

describe("flagBanner", () => {
  it.each<[LiveSession["status"], LiveSession["flagState"], boolean, string | undefined]>([
    ["live", "safety_car", false, "Safety car"],
    ["live", "virtual_safety_car", false, "Virtual safety car"],
    ["live", "red", false, "Red flag"],
    ["live", "green", false, undefined],
    ["live", "yellow", false, undefined],
    ["live", "chequered", false, undefined],
    // Behind the newest lap the flag is news, and a frozen or empty session flies none.
    ["live", "red", true, undefined],
    ["finished", "red", false, undefined],
    ["inactive", "safety_car", false, undefined],
  ])("%s with %s (hidden %s) shows %s", (status, flagState, hidden, title) => {
    expect(flagBanner({ status, flagState }, hidden)?.title).toBe(title);
  });
});

describe("sourcePill", () => {
  it.each<[string, LiveSession["status"], string]>([
    ["live", "live", "LIVE"],
    ["live", "finished", "REPLAY"],
    ["stale", "finished", "STALE"],
    ["fixture", "finished", "DEMO"],
    ["unreachable", "inactive", "OFFLINE"],
    ["no-session", "inactive", "NO SESSION"],
    ["no-session", "finished", "NO SESSION"],
    ["unreadable", "live", "UNREADABLE"],
    ["recording", "live", "RECORDING"],
    ["constructor", "live", "CONSTRUCTOR"],
  ])("%s with a %s session reads %s", (source, status, label) => {
    expect(sourcePill(source, status).label).toBe(label);
  });
});

it.each([
  [{ currentLap: 12, totalLaps: 57 }, "12 / 57"],
  [{ currentLap: 0 }, "0"],
])("lapText %j", (session, text) => {
  expect(lapText(session)).toBe(text);
});

it.each([
  [{ airTempC: 24.5, trackTempC: 38.4, condition: "dry" as const }, "25° / 38° dry"],
  [{ airTempC: -0.4, trackTempC: 9.5, condition: "wet" as const }, "0° / 10° wet"],
])("weatherText %j", (weather, text) => {
  expect(weatherText({ humidity: 50, windKph: 3, ...weather })).toBe(text);
});

describe("pickerDrivers", () => {
  const driver = (number: number): DriverInfo => ({
    number,
    code: `D${number}`,
    fullName: `Driver ${number}`,
    team: "Team",
    teamColor: "#888888",
    countryCode: "GBR",
  });
  const line = (number: number) => ({ number }) as LiveDriver;
  const drivers = Object.fromEntries([81, 4, 44, 16, 1].map((n) => [n, driver(n)]));

  it.each([
    ["running order, cars without a line last by number", [44, 4, 81], [44, 4, 81, 1, 16]],
    ["car number before timing lines arrive", [], [1, 4, 16, 44, 81]],
    ["running order, ignoring lines of unknown cars", [99, 16, 1], [16, 1, 4, 44, 81]],
  ])("orders by %s", (_case, order, expected) => {
    const result = pickerDrivers({ drivers, liveDrivers: order.map(line) });
    expect(result.map((d) => d.number)).toEqual(expected);
  });
});
