// @vitest-environment happy-dom
// The desktop host's recogniser: the web view's recognition interface over the
// voice_start / voice_stop commands and the voice events, scripted here as the host
// would send them; then the voice hook on top of it in both of its modes.
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS, writeSettings } from "../lib/stores";
import { installFakeHost, removeFakeHost } from "../test/fakeHost";
import { HostSpeechRecognition, joinWakePhrase } from "./hostRecognition";
import {
  WAKE_WORD,
  useSpeechRecognition,
  type SpeechOptions,
  type SpeechRecognitionApi,
} from "./useSpeechRecognition";

type Invoke = (cmd: string, args?: Record<string, unknown>) => Promise<unknown>;

const listening = (session: number, continuous = true) => ({
  listening: true,
  session,
  model: "tiny.en",
  continuous,
});
const idle = { listening: false, session: null, model: null, continuous: false };

/** A host whose voice_start answers from `starts` in turn, and voice_stop idles. */
function hostWith(starts: Array<() => Promise<unknown>>) {
  const queue = [...starts];
  const invoke: Invoke = (cmd) => {
    if (cmd === "voice_start") return (queue.shift() ?? (() => Promise.reject("no more starts")))();
    if (cmd === "voice_stop") return Promise.resolve(idle);
    return Promise.reject(`unexpected command ${cmd}`);
  };
  return installFakeHost({ invoke });
}

function transcript(session: number, text: string) {
  return {
    session,
    text,
    final: true,
    confidence: 0.8,
    captured_started_at_ms: 1_700_000_000_000,
    captured_ended_at_ms: 1_700_000_002_000,
  };
}
function closing(session: number, error: string | null = null, message = "") {
  return { session, listening: false, error, message };
}

/** Records what the recogniser tells its user, in order. */
function observe(rec: HostSpeechRecognition) {
  const log: string[] = [];
  rec.onstart = () => log.push("start");
  rec.onend = () => log.push("end");
  rec.onerror = (e) => log.push(`error ${e.error}: ${e.message ?? ""}`);
  rec.onresult = (e) => {
    const r = e.results[e.resultIndex];
    log.push(`${r?.isFinal ? "final" : "interim"} ${r?.[0]?.transcript ?? ""}`);
  };
  return log;
}

const settle = () => act(async () => {});
const tick = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

afterEach(() => {
  removeFakeHost();
  localStorage.clear();
});

describe("HostSpeechRecognition", () => {
  it("listens with the radio's model and hands over each utterance of its own session", async () => {
    expect(writeSettings({ ...DEFAULT_SETTINGS, aiRadioModel: "base.en" })).toBe(true);
    const host = hostWith([() => Promise.resolve(listening(3))]);
    const rec = new HostSpeechRecognition();
    rec.continuous = true;
    const log = observe(rec);
    rec.start();
    expect(host.invoke).toHaveBeenCalledWith("voice_start", {
      modelLabel: "base.en",
      continuous: true,
    });
    await settle();
    expect(log).toEqual(["start"]);

    host.emit("voice:transcript", transcript(3, " Who is leading? "));
    host.emit("voice:transcript", transcript(2, "an older session"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    host.emit("voice:transcript", { session: 3, text: 42 });
    expect(warn).toHaveBeenCalledWith("[voice] dropped malformed voice:transcript payload");
    warn.mockRestore();
    host.emit("voice:transcript", transcript(3, "And the gap?"));
    expect(log).toEqual(["start", "final Who is leading?", "final And the gap?"]);

    rec.stop();
    expect(host.invoke).toHaveBeenLastCalledWith("voice_stop", { session: 3, discard: false });
    await settle();
    // Results still arriving after a stop are handed over; the end comes with the closing.
    host.emit("voice:transcript", transcript(3, "box this lap"));
    host.emit("voice:state", closing(2));
    expect(log.at(-1)).toBe("final box this lap");
    host.emit("voice:state", closing(3));
    expect(log.slice(-1)).toEqual(["end"]);
    expect(host.listenerCount("voice:transcript")).toBe(0);
    expect(host.listenerCount("voice:state")).toBe(0);
  });

  it.each([
    [
      "speech model tiny.en is not downloaded — download it in Settings under AI Radio (Whisper) to ask by voice",
      "model-not-installed",
    ],
    ["no microphone — connect one and make it the default input device", "audio-capture"],
    ["loading whisper model: InitError", "recognizer-failed"],
  ])("a refused start (%s) is the error %s", async (reason, word) => {
    hostWith([() => Promise.reject(reason)]);
    const rec = new HostSpeechRecognition();
    const log = observe(rec);
    rec.start();
    await settle();
    expect(log).toEqual([`error ${word}: ${reason}`, "end"]);
    // A failed start leaves it ready for another.
    expect(() => rec.start()).not.toThrow();
  });

  it("a session the host closes with an error reports it, then ends", async () => {
    const host = hostWith([() => Promise.resolve(listening(1, false))]);
    const rec = new HostSpeechRecognition();
    const log = observe(rec);
    rec.start();
    await settle();
    host.emit("voice:state", closing(1, "no-speech", ""));
    expect(log).toEqual(["start", "error no-speech: ", "end"]);
  });

  it("refuses a second start while listening, as the web view's does", async () => {
    const host = hostWith([() => Promise.resolve(listening(1))]);
    const rec = new HostSpeechRecognition();
    rec.start();
    expect(() => rec.start()).toThrow(/already started/);
    await settle();
    expect(() => rec.start()).toThrow(/already started/);
    expect(host.invoke).toHaveBeenCalledTimes(1);
  });

  it("understands English only", async () => {
    const host = hostWith([]);
    const rec = new HostSpeechRecognition();
    rec.lang = "de-DE";
    const log = observe(rec);
    rec.start();
    await settle();
    expect(log).toEqual([
      "error language-not-supported: The desktop app's speech models understand English only.",
      "end",
    ]);
    expect(host.invoke).not.toHaveBeenCalled();
  });

  it("abort ends at once and drops the session a late answer started", async () => {
    let answer: (v: unknown) => void = () => {};
    const host = hostWith([() => new Promise((resolve) => (answer = resolve))]);
    const rec = new HostSpeechRecognition();
    const log = observe(rec);
    rec.start();
    rec.abort();
    expect(log).toEqual(["error aborted: ", "end"]);
    answer(listening(5));
    await settle();
    expect(host.invoke).toHaveBeenLastCalledWith("voice_stop", { session: 5, discard: true });
    host.emit("voice:transcript", transcript(5, "too late"));
    expect(log).toEqual(["error aborted: ", "end"]);
  });

  it("abort while listening discards what the host still recognises", async () => {
    const host = hostWith([() => Promise.resolve(listening(8))]);
    const rec = new HostSpeechRecognition();
    const log = observe(rec);
    rec.start();
    await settle();
    rec.abort();
    expect(host.invoke).toHaveBeenLastCalledWith("voice_stop", { session: 8, discard: true });
    host.emit("voice:transcript", transcript(8, "dropped"));
    host.emit("voice:state", closing(8, "aborted"));
    expect(log).toEqual(["start", "error aborted: ", "end"]);
    rec.abort(); // idle: nothing more
    expect(log).toHaveLength(3);
  });

  it("a session that closed before the host answered the start still starts, then ends", async () => {
    let answer: (v: unknown) => void = () => {};
    const host = hostWith([() => new Promise((resolve) => (answer = resolve))]);
    const rec = new HostSpeechRecognition();
    const log = observe(rec);
    rec.start();
    host.emit("voice:state", closing(4, "recognizer-failed", "InitError"));
    answer(listening(4));
    await settle();
    expect(log).toEqual(["start", "error recognizer-failed: InitError", "end"]);
  });

  it.each([
    ["Hey, Vantor. Who is leading?", "Hey Vantor. Who is leading?"],
    ["hey vantor who is leading", "Hey Vantor who is leading"],
    ["Hey - Vantor: gap to P2", "Hey Vantor: gap to P2"],
    ["they vantor", "they vantor"],
    ["Hey Vantorian", "Hey Vantorian"],
  ])("the wake phrase in %j reads %j", (heard, given) => {
    expect(joinWakePhrase(heard)).toBe(given);
  });
});

describe("useSpeechRecognition inside the desktop app", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  function listen(options: SpeechOptions, session: number, continuous: boolean) {
    const host = hostWith([() => Promise.resolve(listening(session, continuous))]);
    const calls = { final: [] as string[], send: [] as string[], interim: [] as string[] };
    const hook = renderHook<SpeechRecognitionApi, SpeechOptions>((o) => useSpeechRecognition(o), {
      initialProps: {
        onFinalTranscript: (t: string) => calls.final.push(t),
        onAutoSend: (t: string) => calls.send.push(t),
        onInterim: (t: string) => calls.interim.push(t),
        ...options,
      },
    });
    act(() => hook.result.current.start());
    return { host, hook, calls };
  }

  it("is supported, and asks in wake-word mode for continuous listening", async () => {
    const { host, hook, calls } = listen({ wakeWord: WAKE_WORD }, 1, true);
    expect(hook.result.current.isSupported).toBe(true);
    expect(host.invoke).toHaveBeenCalledWith("voice_start", {
      modelLabel: "tiny.en",
      continuous: true,
    });
    await settle();
    expect(hook.result.current.isListening).toBe(true);

    // The model punctuates the phrase; the question still goes out alone, 2 s later.
    act(() => host.emit("voice:transcript", transcript(1, "Hey, Vantor. Who is leading?")));
    expect(hook.result.current.wakeWordHeard).toBe(true);
    expect(calls.interim.at(-1)).toBe("Who is leading?");
    tick(1999);
    expect(calls.send).toEqual([]);
    tick(1);
    expect(calls.send).toEqual(["Who is leading?"]);

    // Speech without the phrase is not a question.
    act(() => host.emit("voice:transcript", transcript(1, "Box, box.")));
    tick(5000);
    expect(calls.send).toEqual(["Who is leading?"]);
    expect(hook.result.current.isListening).toBe(true);
  });

  it("takes one utterance in plain mode and auto-sends it after the pause", async () => {
    const { host, hook, calls } = listen({ autoSendSilenceMs: 1500 }, 2, false);
    expect(host.invoke).toHaveBeenCalledWith("voice_start", {
      modelLabel: "tiny.en",
      continuous: false,
    });
    await settle();
    act(() => host.emit("voice:transcript", transcript(2, "What tyres is Norris on?")));
    act(() => host.emit("voice:state", closing(2)));
    expect(hook.result.current.isListening).toBe(false);
    expect(calls.final).toEqual(["What tyres is Norris on?"]);
    tick(1500);
    expect(calls.send).toEqual(["What tyres is Norris on?"]);
  });

  it("shows no error for a single utterance that heard nothing", async () => {
    const { host, hook } = listen({}, 3, false);
    await settle();
    act(() => host.emit("voice:state", closing(3, "no-speech")));
    expect(hook.result.current.error).toBeNull();
    expect(hook.result.current.isListening).toBe(false);
  });

  it("rebuilding aborts the host's session", async () => {
    const { host, hook } = listen({ wakeWord: WAKE_WORD, retryCount: 0 }, 4, true);
    await settle();
    hook.rerender({ wakeWord: WAKE_WORD, retryCount: 1 });
    expect(host.invoke).toHaveBeenLastCalledWith("voice_stop", { session: 4, discard: true });
    expect(hook.result.current.isListening).toBe(false);
  });
});
