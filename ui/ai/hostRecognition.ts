/**
 * A speech recogniser with the web view's interface, backed by the desktop host:
 * the host records the microphone and recognises each utterance with the installed
 * speech model (the one chosen for the radio). Each result is one final utterance;
 * there are no interim results, since the model hears an utterance only once it ended.
 */
import { readSettings } from "../lib/stores";
import {
  onVoiceClosing,
  onVoiceTranscript,
  startVoice,
  stopVoice,
  voiceStartErrorWord,
  type VoiceClosing,
  type VoiceTranscript,
} from "../lib/voice";
import {
  WAKE_WORD,
  type SpeechRecognitionLike,
  type SpeechResultEvent,
} from "./useSpeechRecognition";

type Result = { isFinal: boolean; 0: { transcript: string } };
type HostEvent = { kind: "transcript"; t: VoiceTranscript } | { kind: "closing"; c: VoiceClosing };

/** The installed speech models are English only. */
const ENGLISH = /^en(-|$)/i;

/**
 * The speech model punctuates what it hears ("Hey, Vantor."); the wake phrase is
 * given back as one phrase so that it is still recognised as said.
 */
export function joinWakePhrase(text: string): string {
  const words = WAKE_WORD.split(" ").map((w) => w.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
  return text.replace(new RegExp(`\\b${words.join("[\\s,.;:!?-]+")}\\b`, "gi"), WAKE_WORD);
}

export class HostSpeechRecognition implements SpeechRecognitionLike {
  lang = "en-US";
  continuous = false;
  interimResults = false;
  maxAlternatives = 1;
  onstart: (() => void) | null = null;
  onend: (() => void) | null = null;
  onerror: ((event: { error: string; message?: string }) => void) | null = null;
  onresult: ((event: SpeechResultEvent) => void) | null = null;

  private phase: "idle" | "starting" | "listening" = "idle";
  private session: number | null = null;
  // Every start and every early end moves this on, so a late answer to an older
  // start is recognised and its session dropped.
  private attempt = 0;
  private results: Result[] = [];
  // Events that arrive before the host has answered which session is ours.
  private early: HostEvent[] = [];
  private unlisten: Array<() => void> = [];

  start(): void {
    if (this.phase !== "idle") {
      throw new DOMException("recognition has already started", "InvalidStateError");
    }
    this.phase = "starting";
    this.results = [];
    this.early = [];
    const attempt = ++this.attempt;
    if (!ENGLISH.test(this.lang)) {
      queueMicrotask(() => {
        if (attempt === this.attempt) {
          this.finish({
            error: "language-not-supported",
            message: "The desktop app's speech models understand English only.",
          });
        }
      });
      return;
    }
    this.unlisten = [
      onVoiceTranscript((t) => this.hostEvent({ kind: "transcript", t })),
      onVoiceClosing((c) => this.hostEvent({ kind: "closing", c })),
    ];
    startVoice(readSettings().aiRadioModel, this.continuous).then(
      (status) => {
        if (attempt !== this.attempt) {
          // Ended meanwhile: the session just started is nobody's.
          if (status.session !== null) void stopVoice(status.session, true).catch(() => {});
          return;
        }
        if (status.session === null) {
          this.finish({ error: "audio-capture", message: "the desktop app is not listening" });
          return;
        }
        this.session = status.session;
        this.phase = "listening";
        this.onstart?.();
        const early = this.early;
        this.early = [];
        for (const e of early) this.hostEvent(e);
      },
      (reason: unknown) => {
        if (attempt !== this.attempt) return;
        const message = reason instanceof Error ? reason.message : String(reason);
        this.finish({ error: voiceStartErrorWord(message), message });
      },
    );
  }

  /** Stops listening; the utterance under way still arrives before the end. */
  stop(): void {
    if (this.phase === "idle") return;
    if (this.phase === "starting" || this.session === null) {
      this.attempt++;
      this.finish(null);
      return;
    }
    stopVoice(this.session, false).catch(() => {
      // The host could not be asked: end here rather than wait for a closing that never comes.
      this.finish(null);
    });
  }

  abort(): void {
    if (this.phase === "idle") return;
    const session = this.session;
    this.attempt++;
    if (session !== null) void stopVoice(session, true).catch(() => {});
    this.finish({ error: "aborted", message: "" });
  }

  private hostEvent(e: HostEvent): void {
    const session = e.kind === "transcript" ? e.t.session : e.c.session;
    if (this.phase === "starting") {
      this.early.push(e);
      return;
    }
    if (this.phase !== "listening" || session !== this.session) return;
    if (e.kind === "closing") {
      this.finish(e.c.error === null ? null : { error: e.c.error, message: e.c.message });
      return;
    }
    const text = joinWakePhrase(e.t.text.trim());
    if (text === "") return;
    this.results.push({ isFinal: e.t.final, 0: { transcript: text } });
    this.onresult?.({ resultIndex: this.results.length - 1, results: this.results });
  }

  private finish(error: { error: string; message: string } | null): void {
    for (const unlisten of this.unlisten) unlisten();
    this.unlisten = [];
    this.phase = "idle";
    this.session = null;
    this.early = [];
    if (error !== null) this.onerror?.(error);
    this.onend?.();
  }
}
