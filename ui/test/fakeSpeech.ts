/** A scripted stand-in for the web view's speech recognition interface. */
import type { SpeechRecognitionLike, SpeechResultEvent } from "../ai/useSpeechRecognition";

/** A recogniser that does what a test scripts, as the web view's would. */
export class FakeRecognition implements SpeechRecognitionLike {
  static instances: FakeRecognition[] = [];
  lang = "";
  continuous = false;
  interimResults = false;
  maxAlternatives = 0;
  onstart: (() => void) | null = null;
  onend: (() => void) | null = null;
  onerror: ((event: { error: string; message?: string }) => void) | null = null;
  onresult: ((event: SpeechResultEvent) => void) | null = null;
  running = false;
  aborted = false;

  constructor() {
    FakeRecognition.instances.push(this);
  }
  start() {
    if (this.running) throw new Error("InvalidStateError: already started");
    this.running = true;
    this.onstart?.();
  }
  stop() {
    this.running = false;
    this.onend?.();
  }
  abort() {
    this.aborted = true;
    this.running = false;
    this.onend?.();
  }
  /** One result event: [text, isFinal] pairs from `resultIndex` on. */
  say(...results: Array<[string, boolean]>) {
    this.onresult?.({
      resultIndex: 0,
      results: results.map(([transcript, isFinal]) => ({ isFinal, 0: { transcript } })),
    });
  }
  fail(error: string, message = "") {
    this.onerror?.({ error, message });
  }
}
