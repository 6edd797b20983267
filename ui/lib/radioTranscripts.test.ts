// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import {
  addRadioTranscript,
  clearRadioTranscripts,
  MAX_RADIO_TRANSCRIPTS,
  recentRadioTranscripts,
  useRadioTranscripts,
  type RadioTranscript,
} from "./radioTranscripts";

const entry = (n: number): RadioTranscript => ({
  capturedStartedAtMs: n * 1000,
  capturedEndedAtMs: n * 1000 + 5000,
  text: `call ${n}`,
  confidence: 0.8,
  driverNumber: n % 2 === 0 ? 44 : null,
});

afterEach(clearRadioTranscripts);

describe("the transcript list", () => {
  it("keeps the newest 600: the 601st pushes out the oldest", () => {
    for (let n = 1; n <= MAX_RADIO_TRANSCRIPTS + 1; n += 1) addRadioTranscript(entry(n));
    const all = recentRadioTranscripts(10_000);
    expect(all).toHaveLength(600);
    expect(all[0]!.text).toBe("call 2");
    expect(all[599]!.text).toBe("call 601");
  });

  it.each([
    [2, ["call 2", "call 3"]],
    [5, ["call 1", "call 2", "call 3"]],
    [0, []],
    [-3, []],
    [0.5, []],
    [2.9, ["call 2", "call 3"]],
  ])("recentRadioTranscripts(%s) gives the newest, oldest first", (count, texts) => {
    [1, 2, 3].forEach((n) => addRadioTranscript(entry(n)));
    expect(recentRadioTranscripts(count).map((t) => t.text)).toEqual(texts);
  });

  it("re-renders views when an entry is added", () => {
    const { result } = renderHook(() => useRadioTranscripts());
    expect(result.current).toEqual([]);
    act(() => addRadioTranscript(entry(1)));
    expect(result.current.map((t) => t.text)).toEqual(["call 1"]);
  });
});
