/**
 * Hands-free questions through the web view's speech recognition. Two ways of
 * listening: with a wake phrase the recogniser listens continuously and captures what
 * follows the phrase until a quiet pause; without one it takes a single utterance and
 * can send it after a pause. Nothing is recorded here; recognition is the web view's,
 * or inside the desktop app the host's (see hostRecognition).
 */
import { useCallback, useEffect, useRef, useState } from "react";
import { voiceAvailable } from "../lib/voice";
import { HostSpeechRecognition } from "./hostRecognition";

export const WAKE_WORD = "Hey Vantor";

/** The parts of the recognition interface this hook uses. */
export interface SpeechRecognitionLike {
  lang: string;
  continuous: boolean;
  interimResults: boolean;
  maxAlternatives: number;
  start(): void;
  stop(): void;
  abort(): void;
  onstart: (() => void) | null;
  onend: (() => void) | null;
  onerror: ((event: { error: string; message?: string }) => void) | null;
  onresult: ((event: SpeechResultEvent) => void) | null;
}

export interface SpeechResultEvent {
  resultIndex: number;
  results: ArrayLike<{ isFinal: boolean; 0?: { transcript: string } | undefined }>;
}

type RecognitionConstructor = new () => SpeechRecognitionLike;

function recognitionConstructor(): RecognitionConstructor | undefined {
  if (typeof window === "undefined") return undefined;
  // The desktop app listens natively with the installed speech model, on every
  // platform alike and without sending the voice anywhere.
  if (voiceAvailable()) return HostSpeechRecognition;
  const found: unknown =
    Reflect.get(window, "SpeechRecognition") ?? Reflect.get(window, "webkitSpeechRecognition");
  return typeof found === "function" ? (found as RecognitionConstructor) : undefined;
}

export interface SpeechOptions {
  lang?: string;
  /** A non-empty phrase selects wake-word mode. */
  wakeWord?: string;
  wakeQuietWindowMs?: number;
  /** Plain mode: delay from a final transcript to the automatic send; 0 never sends. */
  autoSendSilenceMs?: number;
  onFinalTranscript?: (text: string) => void;
  onAutoSend?: (text: string) => void;
  onInterim?: (text: string) => void;
  onError?: (error: string, message: string) => void;
  /** Any change rebuilds the recogniser. */
  retryCount?: number;
}

export interface SpeechRecognitionApi {
  isSupported: boolean;
  isListening: boolean;
  interim: string;
  wakeWordHeard: boolean;
  error: string | null;
  start: () => void;
  stop: () => void;
  abort: () => void;
  cancelPendingSend: () => void;
}

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");

/**
 * The text with every occurrence of the phrase (at the start or after white space)
 * removed together with the blanks and punctuation that follow it.
 */
export function stripWakePhrase(text: string, phrase: string): string {
  // The blank before an occurrence stays, so the words around it stay apart.
  const pattern = new RegExp(`(?<=^|\\s)${escapeRegExp(phrase)}[\\s,.;:!?-]*`, "gi");
  return text.replace(pattern, "").trim();
}

const joinNonEmpty = (...parts: string[]) => parts.filter((p) => p !== "").join(" ");

function quietly(action: () => void): void {
  try {
    action();
  } catch {
    // The interface throws when it is already in the asked-for state.
  }
}

export function useSpeechRecognition(options: SpeechOptions = {}): SpeechRecognitionApi {
  const {
    lang = "en-US",
    wakeWord = "",
    wakeQuietWindowMs = 2000,
    autoSendSilenceMs = 0,
    retryCount = 0,
  } = options;
  const phrase = wakeWord.trim().toLowerCase();

  // Callbacks change on every render of the caller; the newest is used without
  // rebuilding the recogniser.
  const latest = useRef(options);
  useEffect(() => {
    latest.current = options;
  });
  const timing = useRef({ wakeQuietWindowMs, autoSendSilenceMs });
  useEffect(() => {
    timing.current = { wakeQuietWindowMs, autoSendSilenceMs };
  }, [wakeQuietWindowMs, autoSendSilenceMs]);

  const [isSupported] = useState(() => recognitionConstructor() !== undefined);
  const [isListening, setListening] = useState(false);
  const [interim, setInterim] = useState("");
  const [wakeWordHeard, setWakeWordHeard] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const recognition = useRef<SpeechRecognitionLike | null>(null);
  const buffer = useRef("");
  const heard = useRef(false);
  const quietTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const autoSendTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const clearTimers = useCallback(() => {
    clearTimeout(quietTimer.current);
    clearTimeout(autoSendTimer.current);
    quietTimer.current = undefined;
    autoSendTimer.current = undefined;
  }, []);

  const setHeard = useCallback((value: boolean) => {
    heard.current = value;
    setWakeWordHeard(value);
  }, []);

  useEffect(() => {
    const Recognition = recognitionConstructor();
    if (Recognition === undefined) return;
    const rec = new Recognition();
    rec.lang = lang;
    rec.continuous = phrase !== "";
    rec.interimResults = true;
    rec.maxAlternatives = 1;

    const display = (text: string) => {
      setInterim(text);
      latest.current.onInterim?.(text);
    };
    const restartQuietWindow = () => {
      clearTimeout(quietTimer.current);
      quietTimer.current = setTimeout(() => {
        quietTimer.current = undefined;
        const text = buffer.current.trim();
        buffer.current = "";
        setHeard(false);
        setInterim("");
        if (text === "") return;
        latest.current.onFinalTranscript?.(text);
        latest.current.onAutoSend?.(text);
      }, timing.current.wakeQuietWindowMs);
    };

    rec.onstart = () => setListening(true);
    rec.onend = () => {
      setListening(false);
      setInterim("");
    };
    rec.onerror = (event) => {
      if (event.error === "no-speech" || event.error === "aborted") return;
      setError(event.error);
      latest.current.onError?.(event.error, event.message ?? "");
    };
    rec.onresult = (event) => {
      let finalText = "";
      let interimText = "";
      for (let i = event.resultIndex; i < event.results.length; i++) {
        const result = event.results[i];
        const transcript = result?.[0]?.transcript ?? "";
        if (result?.isFinal) finalText += transcript;
        else interimText += transcript;
      }

      if (phrase === "") {
        if (interimText !== "") display(interimText);
        const text = finalText.trim();
        if (text === "") return;
        setInterim("");
        latest.current.onFinalTranscript?.(text);
        const delay = timing.current.autoSendSilenceMs;
        if (delay > 0) {
          clearTimeout(autoSendTimer.current);
          autoSendTimer.current = setTimeout(() => {
            autoSendTimer.current = undefined;
            latest.current.onAutoSend?.(text);
          }, delay);
        }
        return;
      }

      if ((interimText + finalText).toLowerCase().includes(phrase)) {
        const strippedFinal = stripWakePhrase(finalText, phrase);
        buffer.current = strippedFinal;
        setHeard(true);
        display(joinNonEmpty(strippedFinal, stripWakePhrase(interimText, phrase)));
        restartQuietWindow();
      } else if (heard.current) {
        // Speech after the phrase belongs to the same question, so a short pause
        // between "Hey Vantor" and the question loses nothing.
        buffer.current = joinNonEmpty(buffer.current.trim(), finalText.trim());
        display(joinNonEmpty(buffer.current, interimText.trim()));
        restartQuietWindow();
      } else {
        display(interimText.trim());
      }
    };

    recognition.current = rec;
    return () => {
      rec.onstart = rec.onend = rec.onerror = rec.onresult = null;
      quietly(() => rec.abort());
      if (recognition.current === rec) recognition.current = null;
      clearTimers();
      buffer.current = "";
      setHeard(false);
      setListening(false);
      setInterim("");
    };
  }, [lang, phrase, retryCount, clearTimers, setHeard]);

  const start = useCallback(() => {
    setError(null);
    const rec = recognition.current;
    if (rec !== null) quietly(() => rec.start());
  }, []);

  const stop = useCallback(() => {
    const rec = recognition.current;
    if (rec !== null) quietly(() => rec.stop());
  }, []);

  const abort = useCallback(() => {
    const rec = recognition.current;
    if (rec !== null) quietly(() => rec.abort());
    clearTimers();
    buffer.current = "";
    setHeard(false);
    setInterim("");
  }, [clearTimers, setHeard]);

  return {
    isSupported,
    isListening,
    interim,
    wakeWordHeard,
    error,
    start,
    stop,
    abort,
    cancelPendingSend: clearTimers,
  };
}
