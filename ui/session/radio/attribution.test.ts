import { describe, expect, it } from "vitest";
import { attributeTranscript, type AudioSample } from "./attribution";

const T0 = Date.UTC(2026, 4, 3, 10, 0, 0); // 10:00:00.000
const segment = { capturedStartedAtMs: T0, capturedEndedAtMs: T0 + 4000 };
const at = (offsetMs: number, driverNumber: number | null): AudioSample => ({
  tMs: T0 + offsetMs,
  driverNumber,
});

describe("attributeTranscript", () => {
  it.each([
    ["the car heard most often in the window", [at(500, 44), at(2000, 44), at(3500, 16)], 44],
    ["on a tie, the car heard first", [at(500, 16), at(2000, 44)], 16],
    ["on a tie, first by time even when listed later", [at(2000, 44), at(500, 16)], 16],
    ["the window's ends count", [at(0, 1), at(4000, 1), at(2000, 63)], 1],
    ["samples outside the window are not counted", [at(-1, 44), at(-2, 44), at(2000, 16)], 16],
    ["cars beat samples without a car", [at(500, null), at(1000, null), at(2000, 81)], 81],
  ])("%s", (_, samples, car) => {
    expect(attributeTranscript(segment, samples)).toBe(car);
  });

  it.each([
    ["nearest sample 29 s from the midpoint", [at(2000 + 29_000, 55)], 55],
    ["nearest sample 31 s from the midpoint", [at(2000 + 31_000, 55)], null],
    ["exactly 30 s away still counts", [at(2000 - 30_000, 4)], 4],
    ["the nearer of two", [at(-20_000, 10), at(15_000, 11)], 11],
    ["equally near: the earlier-taken sample", [at(12_000, 11), at(-8_000, 10)], 10],
    [
      "in-window samples all without a car give no car",
      [at(1000, null), at(3000, null), at(-9000, 44)],
      null,
    ],
    ["no samples at all", [], null],
  ])("falls back to the nearest sample: %s", (_, samples, car) => {
    expect(attributeTranscript(segment, samples)).toBe(car);
  });

  it("rounds the midpoint to the nearest millisecond", () => {
    const odd = { capturedStartedAtMs: 0, capturedEndedAtMs: 1 }; // midpoint 0.5 rounds to 1
    expect(attributeTranscript(odd, [{ tMs: 30_001, driverNumber: 7 }])).toBe(7);
    expect(attributeTranscript(odd, [{ tMs: -29_999, driverNumber: 7 }])).toBe(7);
    expect(attributeTranscript(odd, [{ tMs: -30_000, driverNumber: 7 }])).toBeNull();
  });
});
