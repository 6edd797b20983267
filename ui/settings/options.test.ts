import { describe, expect, it } from "vitest";
import {
  acceptedNumber,
  downloadAmount,
  downloadPercent,
  lacksKeyPrefix,
  NUMBER_RANGES,
} from "./options";

describe("acceptedNumber", () => {
  const drift = NUMBER_RANGES.syncDriftThresholdMs;
  const autoSend = NUMBER_RANGES.aiVoiceAutoSendMs;
  it.each([
    ["20", drift, null],
    ["49", drift, null],
    ["50", drift, 50],
    ["2000", drift, 2000],
    ["2001", drift, null],
    ["", drift, null],
    ["  ", drift, null],
    ["", autoSend, 0],
    ["150.5", drift, null],
    ["1e3", drift, 1000],
    ["abc", drift, null],
    ["-0", autoSend, 0],
    [" 300 ", drift, 300],
  ] as const)("%j in %j gives %j", (text, range, expected) => {
    expect(acceptedNumber(text, range)).toBe(expected);
  });
});

describe("the download line", () => {
  it.each([
    [0, null, "0.0 MB", 40],
    [31_400_000, null, "31.4 MB", 40],
    [31_400_000, 77_700_000, "31.4 MB / 77.7 MB", (31_400_000 / 77_700_000) * 100],
    [77_700_000, 77_700_000, "77.7 MB / 77.7 MB", 100],
    // A server that sends more than it announced never overfills the bar.
    [90_000_000, 77_700_000, "90.0 MB / 77.7 MB", 100],
    [1_049_999, 0, "1.0 MB / 0.0 MB", 100],
  ] as const)("%d of %j bytes", (downloaded, total, amount, percent) => {
    expect(downloadAmount(downloaded, total)).toBe(amount);
    expect(downloadPercent(downloaded, total)).toBeCloseTo(percent, 6);
  });
});

describe("lacksKeyPrefix", () => {
  it.each([
    ["", false],
    ["   ", false],
    ["sk-ant-api03-abc", false],
    ["  sk-ant-api03-abc  ", false],
    ["sk-proj-abc", true],
    ["SK-ANT-abc", true],
  ])("%j → %j", (key, expected) => {
    expect(lacksKeyPrefix(key)).toBe(expected);
  });
});
