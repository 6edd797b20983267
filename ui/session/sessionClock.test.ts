import { describe, expect, it } from "vitest";
import type { LiveSession } from "../lib/mv/snapshot";
import { feedNow, formatRemaining, partLabel, remainingAt, sessionClockView } from "./sessionClock";

const T = Date.UTC(2024, 4, 18, 14, 25, 1);

describe("the session clock", () => {
  it.each<[LiveSession["type"], number | undefined, string]>([
    ["qualifying", 2, "Q2"],
    ["sprint_qualifying", 3, "SQ3"],
    ["qualifying", undefined, "Quali"],
    ["sprint_qualifying", undefined, "SQ"],
    ["practice_1", undefined, "FP1"],
    ["practice_3", undefined, "FP3"],
  ])("%s in part %s is called %s", (type, part, label) => {
    expect(partLabel({ type, ...(part ? { part: { number: part, entries: [] } } : {}) })).toBe(
      label,
    );
  });

  it.each([
    // running: counts down from the moment the feed gave
    [{ remainingMs: 899_000, atMs: T, running: true }, T + 60_000, 839_000],
    // before that moment (a late replay clock) nothing is added
    [{ remainingMs: 899_000, atMs: T, running: true }, T - 5_000, 899_000],
    // standing: the time stays
    [{ remainingMs: 900_000, atMs: T, running: false }, T + 60_000, 900_000],
    // never below zero
    [{ remainingMs: 5_000, atMs: T, running: true }, T + 60_000, 0],
  ])("%j at %i leaves %i ms", (clock, now, left) => {
    expect(remainingAt(clock, now)).toBe(left);
  });

  it.each([
    [0, "0:00"],
    [999, "0:01"],
    [59_001, "1:00"],
    [899_000, "14:59"],
    [3_600_000, "1:00:00"],
    [3_725_000, "1:02:05"],
    [-50, "0:00"],
  ])("%i ms reads %s", (ms, text) => {
    expect(formatRemaining(ms)).toBe(text);
  });

  it.each([
    // no playback clock: the wall clock
    [null, null, T, T],
    // a live clock moves on by the time since the poll
    [
      { trackTime: T - 30_000, systemTime: T, liveTimingStartTime: 0, paused: false },
      T - 2_000,
      T,
      T - 28_000,
    ],
    // a paused replay stands still
    [
      { trackTime: T - 30_000, systemTime: T, liveTimingStartTime: 0, paused: true },
      T - 2_000,
      T,
      T - 30_000,
    ],
  ])("feed time for clock %j polled at %s, now %i, is %i", (clock, polledAt, now, expected) => {
    expect(feedNow(clock, polledAt, now)).toBe(expected);
  });

  it("shows the part and the time left in practice and qualifying, nothing in a race", () => {
    const clock = { remainingMs: 600_000, atMs: T, running: true };
    const part = { number: 2, entries: [20, 15, 10] };
    expect(sessionClockView({ type: "qualifying", part, clock }, T + 1_000)).toEqual({
      label: "Q2",
      remaining: "9:59",
    });
    expect(sessionClockView({ type: "practice_2" }, T)).toEqual({
      label: "FP2",
      remaining: undefined,
    });
    expect(sessionClockView({ type: "race", clock }, T)).toBeUndefined();
    expect(sessionClockView({ type: "sprint", clock }, T)).toBeUndefined();
  });
});
