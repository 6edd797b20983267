/**
 * The chat's voice controls: the microphone button and the status line under the
 * form, both describing what the recogniser is doing.
 */
import { MODEL_NOT_INSTALLED } from "../lib/voice";
import { WAKE_WORD, type SpeechRecognitionApi } from "./useSpeechRecognition";

type VoiceView = Pick<SpeechRecognitionApi, "isListening" | "wakeWordHeard" | "error">;

const PERMISSION_ERRORS = new Set(["not-allowed", "service-not-allowed"]);

/** Where the speech models are downloaded. */
const MODELS_SECTION = "Settings → AI Radio (Whisper)";

/** `model`: the speech model the desktop app listens with. */
export function micTooltip(voice: VoiceView, wakeWord: string, model = ""): string {
  if (voice.error === MODEL_NOT_INSTALLED) {
    return `Voice input needs the speech model ${model}. Download it in ${MODELS_SECTION}, then click here to retry.`;
  }
  if (voice.error !== null) {
    return PERMISSION_ERRORS.has(voice.error)
      ? "Mic permission denied. Allow it in browser settings, then click here to retry."
      : `Voice error: ${voice.error}. Click to rebuild and retry.`;
  }
  if (voice.isListening) {
    return wakeWord ? `Listening for "${wakeWord}". Click to pause.` : "Listening… click to stop";
  }
  return wakeWord ? `Paused. Click to resume listening for "${wakeWord}"` : "Voice input";
}

/** The status line's text; null when there is nothing to say. */
export function voiceStatusText(
  voice: VoiceView,
  wakeWord: string,
  autoSendMs: number,
  model = "",
): string | null {
  if (voice.error === MODEL_NOT_INSTALLED) {
    // Short, under a narrow chat; the microphone's tooltip says where to get it.
    return `⚠ voice error: speech model ${model} not downloaded (Settings → AI Radio)`;
  }
  if (voice.error !== null) {
    return PERMISSION_ERRORS.has(voice.error)
      ? "⚠ voice error: mic permission denied — allow mic for this site in your browser settings, then click the mic icon to retry."
      : `⚠ voice error: ${voice.error}`;
  }
  if (wakeWord) {
    return voice.wakeWordHeard ? "capturing query — pause to send" : `listening for "${wakeWord}"`;
  }
  if (!voice.isListening) return null;
  return autoSendMs > 0
    ? `listening · auto-send after ${(autoSendMs / 1000).toFixed(1)}s pause`
    : "listening";
}

export function MicIcon({ crossed }: { crossed: boolean }) {
  return (
    <svg
      viewBox="0 0 24 24"
      width="16"
      height="16"
      aria-hidden="true"
      fill="none"
      stroke="currentColor"
      strokeWidth="2"
      strokeLinecap="round"
    >
      <rect x="9" y="3" width="6" height="11" rx="3" />
      <path d="M5 11a7 7 0 0 0 14 0M12 18v3" />
      {crossed && <path d="M4 4l16 16" />}
    </svg>
  );
}

export function MicButton({
  voice,
  wakeWord,
  model,
  onToggle,
}: {
  voice: VoiceView;
  wakeWord: string;
  model: string;
  onToggle: () => void;
}) {
  const state = voice.isListening ? "listening" : voice.error !== null ? "error" : "idle";
  return (
    <button
      type="button"
      className={`chat-mic chat-mic-${state}${voice.isListening ? " pulsing" : ""}`}
      aria-label={voice.isListening ? "Stop voice input" : "Start voice input"}
      title={micTooltip(voice, wakeWord, model)}
      onClick={onToggle}
    >
      <MicIcon crossed={!voice.isListening} />
    </button>
  );
}

export function VoiceStatus({
  voice,
  wakeWord = WAKE_WORD,
  autoSendMs,
  model,
}: {
  voice: VoiceView;
  wakeWord?: string;
  autoSendMs: number;
  model: string;
}) {
  const text = voiceStatusText(voice, wakeWord, autoSendMs, model);
  if (text === null) return null;
  return (
    <p className="chat-voice-status" role="status">
      <span
        className={`chat-voice-dot${voice.isListening ? " chat-voice-dot-on pulsing" : ""}`}
        aria-hidden="true"
      />
      {text}
    </p>
  );
}
