// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { getRadioStatusSnapshot, resetRadioStatus } from "../../lib/radioStatusStore";
import { clearRadioTranscripts, recentRadioTranscripts } from "../../lib/radioTranscripts";
import { DEFAULT_SETTINGS, notifySettingsChanged, writeSettings } from "../../lib/stores";
import { installFakeHost } from "../../test/fakeHost";
import { beginRadioRun } from "./radioSession";
import { useRadioSession } from "./useRadioSession";

const T = Date.UTC(2026, 4, 3, 14, 0, 0);
const models = [
  {
    label: "tiny.en",
    path: "/d/whisper/ggml-tiny.en.bin",
    size_bytes: 77_691_713,
    installed: true,
  },
  { label: "base.en", path: "/d/whisper/ggml-base.en.bin", size_bytes: null, installed: false },
  { label: "small.en", path: "/d/whisper/ggml-small.en.bin", size_bytes: null, installed: false },
];
const IDLE = { running: false, active_model: null, installed_models: models };
const RUNNING = { running: true, active_model: "tiny.en", installed_models: models };

/** Lets the bridge's lazy import and the run's awaits settle. */
async function settle() {
  for (let i = 0; i < 10; i += 1) await new Promise((resolve) => setTimeout(resolve, 0));
}

function radioHost(answers: Record<string, () => Promise<unknown>> = {}) {
  return installFakeHost({
    invoke: (cmd) => {
      const answer = answers[cmd];
      if (answer) return answer();
      if (cmd === "radio_status") return Promise.resolve(IDLE);
      if (cmd === "radio_start") return Promise.resolve(RUNNING);
      if (cmd === "radio_stop") return Promise.resolve(IDLE);
      return Promise.reject("unknown command");
    },
  });
}

const transcript = (startMs: number, confidence = 0.9, text = "Box box") => ({
  captured_started_at_ms: startMs,
  captured_ended_at_ms: startMs + 5000,
  text,
  confidence,
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  vi.setSystemTime(T);
});

afterEach(() => {
  vi.useRealTimers();
  resetRadioStatus();
  clearRadioTranscripts();
});

describe("a radio run", () => {
  it("when enabled: reads the status, listens, starts the chosen model and follows status events", async () => {
    const host = radioHost();
    const end = beginRadioRun({ enabled: true, model: "base.en" });
    await settle();
    expect(host.invoke.mock.calls).toEqual([
      ["radio_status"],
      ["radio_start", { modelLabel: "base.en" }],
    ]);
    expect(getRadioStatusSnapshot()).toEqual(RUNNING);
    host.emit("radio:status", IDLE);
    expect(getRadioStatusSnapshot()).toEqual(IDLE);
    end();
    expect(host.listenerCount("radio:status")).toBe(0);
    expect(host.listenerCount("radio:transcript")).toBe(0);
  });

  it("when disabled: stops the service and never listens to transcripts", async () => {
    const host = radioHost({ radio_status: () => Promise.resolve(RUNNING) });
    const end = beginRadioRun({ enabled: false, model: "tiny.en" });
    await settle();
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(["radio_status", "radio_stop"]);
    expect(getRadioStatusSnapshot()).toEqual(IDLE);
    expect(host.listenerCount("radio:transcript")).toBe(0);
    end();
  });

  it("keeps a confidence of 0.35 and drops 0.3499", async () => {
    const host = radioHost();
    const end = beginRadioRun({ enabled: true, model: "tiny.en" });
    await settle();
    host.emit("radio:transcript", transcript(T, 0.35, "kept"));
    host.emit("radio:transcript", transcript(T, 0.3499, "dropped"));
    expect(recentRadioTranscripts(10).map((t) => t.text)).toEqual(["kept"]);
    end();
  });

  it("attributes transcripts to the car sampled every 1.5 s while they were captured", async () => {
    const host = radioHost();
    const cars = [44, 44, 16, 16, 16, 16];
    const sampler = vi.fn(() => Promise.resolve(cars.shift() ?? null));
    const end = beginRadioRun({ enabled: true, model: "tiny.en", sampleAudibleCar: sampler });
    await settle();
    expect(sampler).toHaveBeenCalledTimes(1); // at once
    for (let i = 0; i < 5; i += 1) {
      vi.advanceTimersByTime(1500);
      await settle();
    }
    expect(sampler).toHaveBeenCalledTimes(6);
    // Samples at T (44), T+1.5 s (44), T+3 s (16), T+4.5 s (16), T+6 s, T+7.5 s (16).
    host.emit("radio:transcript", { ...transcript(T), captured_ended_at_ms: T + 4000 });
    expect(recentRadioTranscripts(1)[0]).toEqual({
      capturedStartedAtMs: T,
      capturedEndedAtMs: T + 4000,
      text: "Box box",
      confidence: 0.9,
      driverNumber: 44, // 44 twice, 16 once in the window; T+4.5 s lies outside it
    });
    end();
  });

  it("forgets samples older than 60 s and skips failed ones", async () => {
    const host = radioHost();
    let n = 0;
    const sampler = vi.fn(() => {
      n += 1;
      if (n === 1) return Promise.resolve(44);
      if (n === 3) return Promise.reject(new Error("MultiViewer is away"));
      return Promise.resolve(null);
    });
    const end = beginRadioRun({ enabled: true, model: "tiny.en", sampleAudibleCar: sampler });
    await settle();
    for (let i = 0; i < 41; i += 1) {
      vi.advanceTimersByTime(1500);
      await settle();
    }
    // Captured 9 to 10 s before the first sample: the 44 taken at T would be nearest, but it is gone.
    host.emit("radio:transcript", { ...transcript(T - 10_000), captured_ended_at_ms: T - 9000 });
    expect(recentRadioTranscripts(1)[0]!.driverNumber).toBeNull();
    end();
  });

  it("warns and stays without transcripts when the start fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const sampler = vi.fn(() => Promise.resolve(44));
    const host = radioHost({
      radio_start: () => Promise.reject("whisper model base.en not installed (download first)"),
    });
    const end = beginRadioRun({ enabled: true, model: "base.en", sampleAudibleCar: sampler });
    await settle();
    expect(warn).toHaveBeenCalledWith(
      "[Vantor radio] start failed:",
      new Error("whisper model base.en not installed (download first)"),
    );
    expect(host.listenerCount("radio:transcript")).toBe(0);
    expect(host.listenerCount("radio:status")).toBe(1); // kept until the next run
    expect(sampler).not.toHaveBeenCalled();
    expect(getRadioStatusSnapshot()).toEqual(IDLE);
    end();
  });

  it("an ended run sends no command and ignores late answers and events", async () => {
    let answerStatus: (s: unknown) => void = () => {};
    const host = radioHost({
      radio_status: () => new Promise((resolve) => (answerStatus = resolve)),
    });
    const end = beginRadioRun({ enabled: false, model: "tiny.en" });
    await settle();
    end();
    answerStatus(RUNNING);
    await settle();
    expect(host.invoke.mock.calls.map((c) => c[0])).toEqual(["radio_status"]); // no stop
    expect(getRadioStatusSnapshot().running).toBe(false);
    expect(host.listenerCount("radio:status")).toBe(0);
  });
});

describe("useRadioSession", () => {
  it("follows the settings: a newer run wins over an older one still waiting", async () => {
    writeSettings({ ...DEFAULT_SETTINGS, aiRadioEnabled: true, aiRadioModel: "tiny.en" });
    const host = radioHost();
    const { unmount } = renderHook(() => useRadioSession());
    await act(settle);
    expect(host.invoke.mock.calls).toContainEqual(["radio_start", { modelLabel: "tiny.en" }]);
    expect(host.listenerCount("radio:transcript")).toBe(1);

    act(() => {
      writeSettings({ ...DEFAULT_SETTINGS, aiRadioEnabled: false });
      notifySettingsChanged();
    });
    await act(settle);
    expect(host.invoke.mock.calls.at(-1)).toEqual(["radio_stop"]);
    expect(host.listenerCount("radio:transcript")).toBe(0);

    unmount();
    expect(host.listenerCount("radio:status")).toBe(0);
    // Leaving the page sends nothing to the service.
    expect(host.invoke.mock.calls.at(-1)).toEqual(["radio_stop"]);
  });

  it("does nothing in a plain browser", async () => {
    writeSettings({ ...DEFAULT_SETTINGS, aiRadioEnabled: true });
    const { unmount } = renderHook(() => useRadioSession());
    await act(settle);
    expect(getRadioStatusSnapshot()).toEqual({
      running: false,
      active_model: null,
      installed_models: [],
    });
    unmount();
  });
});
