// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeRecognition } from "../test/fakeSpeech";
import {
  stripWakePhrase,
  useSpeechRecognition,
  type SpeechOptions,
  type SpeechRecognitionApi,
} from "./useSpeechRecognition";

const latest = () => FakeRecognition.instances.at(-1)!;
const tick = (ms: number) =>
  act(() => {
    vi.advanceTimersByTime(ms);
  });

beforeEach(() => {
  FakeRecognition.instances = [];
  vi.stubGlobal("SpeechRecognition", FakeRecognition);
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

function listen(options: SpeechOptions) {
  const calls = {
    final: [] as string[],
    send: [] as string[],
    interim: [] as string[],
    errors: [] as string[][],
  };
  const hook = renderHook<SpeechRecognitionApi, SpeechOptions>((o) => useSpeechRecognition(o), {
    initialProps: {
      onFinalTranscript: (t: string) => calls.final.push(t),
      onAutoSend: (t: string) => calls.send.push(t),
      onInterim: (t: string) => calls.interim.push(t),
      onError: (e: string, m: string) => calls.errors.push([e, m]),
      ...options,
    },
  });
  act(() => hook.result.current.start());
  return { hook, calls };
}

describe("stripWakePhrase", () => {
  it.each([
    ["Hey Vantor, who is leading", "who is leading"],
    ["hey vantor: who is leading?", "who is leading?"],
    ["HEY VANTOR - who is leading", "who is leading"],
    ["Hey Vantor... who is leading", "who is leading"],
    ["so hey vantor, hey vantor what now", "so what now"],
    ["they vantor on", "they vantor on"],
    ["Hey Vantor!", ""],
  ])("%j gives %j", (text, stripped) => {
    expect(stripWakePhrase(text, "hey vantor")).toBe(stripped);
  });
});

describe("wake-word mode", () => {
  it("listens continuously and sends only the question 2 s after the last result with the phrase", () => {
    const { hook, calls } = listen({ wakeWord: "Hey Vantor" });
    const rec = latest();
    expect([rec.continuous, rec.interimResults, rec.maxAlternatives, rec.lang]).toEqual([
      true,
      true,
      1,
      "en-US",
    ]);
    expect(hook.result.current.isListening).toBe(true);

    act(() => rec.say(["hey Vantor who", false]));
    expect(hook.result.current.wakeWordHeard).toBe(true);
    expect(hook.result.current.interim).toBe("who");
    tick(1500);
    act(() => rec.say(["HEY VANTOR, who is leading?", true]));
    tick(1999);
    expect(calls.send).toEqual([]);
    tick(1);
    expect(calls.final).toEqual(["who is leading?"]);
    expect(calls.send).toEqual(["who is leading?"]);
    expect(hook.result.current.wakeWordHeard).toBe(false);
    expect(hook.result.current.interim).toBe("");
  });

  it("sends nothing when only the phrase was said", () => {
    const { calls } = listen({ wakeWord: "Hey Vantor" });
    act(() => latest().say(["Hey Vantor.", true]));
    tick(5000);
    expect(calls.send).toEqual([]);
    expect(calls.final).toEqual([]);
  });

  it("shows speech without the phrase but never captures it", () => {
    const { hook, calls } = listen({ wakeWord: "Hey Vantor" });
    act(() => latest().say([" and into turn one ", false]));
    expect(hook.result.current.interim).toBe("and into turn one");
    act(() => latest().say(["and into turn one", true]));
    tick(5000);
    expect(calls.send).toEqual([]);
    expect(hook.result.current.wakeWordHeard).toBe(false);
  });

  it("keeps a question that follows the phrase after a short pause", () => {
    const { calls } = listen({ wakeWord: "Hey Vantor" });
    act(() => latest().say(["Hey Vantor", true]));
    tick(1200);
    act(() => latest().say([" who pits next", true]));
    tick(2000);
    expect(calls.send).toEqual(["who pits next"]);
  });

  it("drops a pending capture on cancelPendingSend and on abort", () => {
    const { hook, calls } = listen({ wakeWord: "Hey Vantor" });
    act(() => latest().say(["Hey Vantor, gap to P2?", true]));
    act(() => hook.result.current.cancelPendingSend());
    tick(3000);
    act(() => latest().say(["Hey Vantor, who leads?", true]));
    act(() => hook.result.current.abort());
    expect(hook.result.current.wakeWordHeard).toBe(false);
    tick(3000);
    expect(calls.send).toEqual([]);
  });
});

describe("plain mode", () => {
  it("takes one utterance and auto-sends 1.5 s after the final text", () => {
    const { hook, calls } = listen({ autoSendSilenceMs: 1500 });
    expect(latest().continuous).toBe(false);
    act(() => latest().say(["box this", false]));
    expect(hook.result.current.interim).toBe("box this");
    act(() => latest().say([" box this lap ", true]));
    expect(calls.final).toEqual(["box this lap"]);
    expect(hook.result.current.interim).toBe("");
    tick(1499);
    expect(calls.send).toEqual([]);
    tick(1);
    expect(calls.send).toEqual(["box this lap"]);
  });

  it.each([
    ["a cancelled send", 1500, true],
    ["auto-send switched off", 0, false],
  ])("sends nothing with %s", (_name, delay, cancel) => {
    const { hook, calls } = listen({ autoSendSilenceMs: delay });
    act(() => latest().say(["stay out", true]));
    if (cancel) act(() => hook.result.current.cancelPendingSend());
    tick(10_000);
    expect(calls.final).toEqual(["stay out"]);
    expect(calls.send).toEqual([]);
  });
});

describe("errors and rebuilding", () => {
  it("stays quiet on no-speech and aborted, and reports other errors", () => {
    const { hook, calls } = listen({ wakeWord: "Hey Vantor" });
    act(() => latest().fail("no-speech"));
    act(() => latest().fail("aborted"));
    expect(hook.result.current.error).toBeNull();
    act(() => latest().fail("not-allowed", "Permission denied"));
    expect(hook.result.current.error).toBe("not-allowed");
    expect(calls.errors).toEqual([["not-allowed", "Permission denied"]]);
  });

  it("builds a new recogniser on a retry or a language change and aborts the old one", () => {
    const { hook } = listen({ wakeWord: "Hey Vantor" });
    const first = latest();
    hook.rerender({ wakeWord: "Hey Vantor", retryCount: 1 });
    expect(first.aborted).toBe(true);
    expect(FakeRecognition.instances).toHaveLength(2);
    hook.rerender({ wakeWord: "Hey Vantor", retryCount: 1, lang: "de-DE" });
    expect(latest().lang).toBe("de-DE");
    expect(FakeRecognition.instances).toHaveLength(3);
    // A callback change alone keeps the recogniser.
    hook.rerender({ wakeWord: "Hey Vantor", retryCount: 1, lang: "de-DE", onInterim: () => {} });
    expect(FakeRecognition.instances).toHaveLength(3);
    act(() => hook.result.current.start());
    expect(hook.result.current.isListening).toBe(true);
  });

  it("ignores a start while already listening", () => {
    const { hook } = listen({});
    expect(() => act(() => hook.result.current.start())).not.toThrow();
    expect(hook.result.current.isListening).toBe(true);
  });

  it("reports no support and does nothing without the interface", () => {
    vi.stubGlobal("SpeechRecognition", undefined);
    const { result } = renderHook(() => useSpeechRecognition({ wakeWord: "Hey Vantor" }));
    expect(result.current.isSupported).toBe(false);
    act(() => result.current.start());
    expect(result.current.isListening).toBe(false);
  });

  it("uses the vendor-prefixed interface", () => {
    vi.stubGlobal("SpeechRecognition", undefined);
    vi.stubGlobal("webkitSpeechRecognition", FakeRecognition);
    const { hook } = listen({});
    expect(hook.result.current.isSupported).toBe(true);
    expect(latest().running).toBe(true);
  });
});
