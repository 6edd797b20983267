import { useState } from "react";
import { DEFAULT_SETTINGS } from "../lib/stores";
import { MODEL_NOT_INSTALLED } from "../lib/voice";
import { MicIcon } from "../ai/VoiceControls";
import { useSpeechRecognition } from "../ai/useSpeechRecognition";

function resultText(error: string | null, heard: string, interim: string, model: string) {
  if (error === "not-allowed") return "⚠ mic permission denied";
  if (error === MODEL_NOT_INSTALLED) {
    return `⚠ the speech model ${model} is not downloaded yet — download it under AI Radio (Whisper)`;
  }
  if (error !== null) return `⚠ ${error}`;
  if (heard !== "") return null;
  if (interim !== "") return `${interim}…`;
  return "Transcript will appear here.";
}

/** Tries the microphone in the chosen language, without the wake word or sending. */
/** `model`: the speech model the desktop app listens with. */
export function MicTest({
  lang,
  model = DEFAULT_SETTINGS.aiRadioModel,
}: {
  lang: string;
  model?: string;
}) {
  const [heard, setHeard] = useState("");
  const voice = useSpeechRecognition({ lang, onFinalTranscript: setHeard });

  if (!voice.isSupported) {
    return (
      <p className="settings-hint muted">
        This browser doesn&apos;t support the Web Speech API. Try Chrome or Edge.
      </p>
    );
  }

  const toggle = () => {
    setHeard("");
    if (voice.isListening) voice.stop();
    else voice.start();
  };
  const text = resultText(voice.error, heard, voice.interim, model);

  return (
    <div className="settings-field settings-mic-test">
      <span className="settings-label">Test mic</span>
      <p className="settings-hint muted">
        Click, say something for a few seconds, then stop. Verifies mic permission and that this
        browser hears you in the chosen language.
      </p>
      <div className="settings-row">
        <button
          type="button"
          className={`button-ghost settings-mic-button${voice.isListening ? " listening" : ""}`}
          aria-pressed={voice.isListening}
          onClick={toggle}
        >
          <span className={voice.isListening ? "pulsing" : undefined}>
            <MicIcon crossed={!voice.isListening} />
          </span>
          {voice.isListening ? "Listening — click to stop" : "Start test"}
        </button>
      </div>
      <p className="settings-mic-result" role="status">
        {text === null ? (
          <>
            <strong>Heard</strong> {heard}
          </>
        ) : (
          text
        )}
      </p>
    </div>
  );
}
