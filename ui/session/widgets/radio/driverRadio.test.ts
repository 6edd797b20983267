import { describe, expect, it } from "vitest";
import type { RadioTranscript } from "../../../lib/radioTranscripts";
import { clockTime, shownTranscripts } from "./driverRadio";

const T = Date.UTC(2026, 4, 3, 14, 0, 0);
const t = (
  offsetS: number,
  driverNumber: number | null,
  text = `t${offsetS}`,
): RadioTranscript => ({
  capturedStartedAtMs: T + offsetS * 1000,
  capturedEndedAtMs: T + offsetS * 1000 + 5000,
  text,
  confidence: 0.8,
  driverNumber,
});
const LIVE = { spoilerMode: "live" as const, currentLap: 30, sessionLap: 30 };

describe("shownTranscripts", () => {
  it("a fixed car shows only its own transcripts; following shows every one", () => {
    const list = [t(0, 44), t(10, 16), t(20, null), t(30, 44)];
    expect(shownTranscripts(list, 44, LIVE).map((x) => x.text)).toEqual(["t30", "t0"]);
    expect(shownTranscripts(list, null, LIVE).map((x) => x.text)).toEqual([
      "t30",
      "t20",
      "t10",
      "t0",
    ]);
  });

  it("shows the newest 8, newest first", () => {
    const list = Array.from({ length: 12 }, (_, i) => t(i, 44));
    expect(shownTranscripts(list, null, LIVE).map((x) => x.text)).toEqual([
      "t11",
      "t10",
      "t9",
      "t8",
      "t7",
      "t6",
      "t5",
      "t4",
    ]);
  });

  it("three laps behind in delayed mode hides the last 270 s before the newest", () => {
    const list = [t(0, 44), t(29, 44), t(30, 44), t(100, 44), t(300, 44)];
    const delayed = { spoilerMode: "delayed" as const, currentLap: 27, sessionLap: 30 };
    expect(shownTranscripts(list, null, delayed).map((x) => x.text)).toEqual(["t30", "t29", "t0"]);
    // The same lap gap in live mode hides nothing; being ahead of the session never does.
    expect(shownTranscripts(list, null, { ...delayed, spoilerMode: "live" })).toHaveLength(5);
    expect(shownTranscripts(list, null, { ...delayed, currentLap: 31 })).toHaveLength(5);
  });

  it("the cut-off follows the newest of the fixed car's own transcripts", () => {
    const list = [t(0, 44), t(100, 44), t(500, 16)];
    const oneLap = { spoilerMode: "delayed" as const, currentLap: 29, sessionLap: 30 };
    expect(shownTranscripts(list, 44, oneLap).map((x) => x.text)).toEqual(["t0"]);
  });
});

describe("clockTime", () => {
  it("writes local hours, minutes and seconds with two digits each", () => {
    const local = new Date(2026, 4, 3, 9, 5, 7, 999).getTime();
    expect(clockTime(local)).toBe("09:05:07");
  });
});
