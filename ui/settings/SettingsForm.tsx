import { useCallback, useEffect, useRef, useState } from "react";
import { isDesktopHost } from "../lib/bridge";
import {
  DEFAULT_SETTINGS,
  notifySettingsChanged,
  readSettings,
  whenCredentialsLoaded,
  writeSettings,
  type Settings,
} from "../lib/stores";
import { voiceAvailable } from "../lib/voice";
import { CheckboxField, ChoiceField, NumberField, Section } from "./fields";
import { MicTest } from "./MicTest";
import { MultiViewerSettings } from "./MultiViewerSettings";
import { NUMBER_RANGES, VOICE_LANGUAGES } from "./options";
import { RadioSettings } from "./RadioSettings";
import { VantorChatSettings } from "./VantorChatSettings";

type SaveStatus = "idle" | "saved" | "error";

const BROWSER_VOICE_DESCRIPTION = `Hands-free dictation via the browser's built-in Web Speech API. Free, in-browser, no audio sent anywhere. Wake word is "Hey Vantor" — say it during a session and VantorChat captures whatever follows, auto-sending after a short pause. Chrome / Edge work best; Safari is partial; Firefox is unsupported. The mic button hides automatically when the browser doesn't support it.`;
// The desktop app hears the microphone itself, with the radio's speech model.
const DESKTOP_VOICE_DESCRIPTION = `Hands-free questions, recognised on this computer by the speech model chosen under AI Radio (Whisper): no audio leaves the machine. English only. Wake word is "Hey Vantor" — say it during a session and VantorChat captures whatever follows, auto-sending after a short pause.`;

const STATUS_TEXT: Record<SaveStatus, string> = {
  idle: "Auto-saves on change",
  saved: "Saved",
  error: "Failed to save",
};

const SPOILER_MODES: ReadonlyArray<{ value: Settings["spoilerDefault"]; label: string }> = [
  { value: "live", label: "Live (everything visible)" },
  { value: "delayed", label: "Delayed (filter past viewer lap)" },
];

const TEXT_SIZES: ReadonlyArray<{ value: Settings["textSize"]; label: string }> = [
  { value: "normal", label: "Normal (at a desk)" },
  { value: "large", label: "Large (across a room)" },
  { value: "tv", label: "TV (from the sofa)" },
];

const INSIGHT_TYPES: ReadonlyArray<
  [key: keyof Settings & `aiProactiveType${string}`, label: string, hint: string]
> = [
  [
    "aiProactiveTypeRaceControl",
    "Race-control auto-translate",
    "One-sentence plain-English translation of flags, safety-car messages, incidents and penalties.",
  ],
  [
    "aiProactiveTypeChampionship",
    "Championship-swing alerts",
    "One-sentence note when the live projection swaps the drivers' championship leader or top-5.",
  ],
  [
    "aiProactiveTypePitStop",
    "Pit-stop strategy",
    "Strategic context whenever any driver pits — undercut, overcut, reactive, or free stop.",
  ],
  [
    "aiProactiveTypeFastestLap",
    "Fastest-lap takeovers",
    "One-sentence note when the race fastest lap changes hands.",
  ],
  [
    "aiProactiveTypeWeather",
    "Weather shifts",
    "One-sentence call-out when track conditions transition (dry → damp, damp → wet, etc.).",
  ],
  [
    "aiProactiveTypeTireLife",
    "Tire-life thresholds",
    "Flag when a driver's tire age crosses the typical falloff lap for their compound (soft 20+, medium 35+, hard 50+) — useful for predicting upcoming pit stops.",
  ],
  [
    "aiProactiveTypeLeadChange",
    "Race-lead changes",
    "One-sentence note whenever the race lead changes hands — strategic story (on-track pass vs pit cycle vs strategy divergence).",
  ],
];

/**
 * Every setting, saved the moment it changes. The working copy is read once the
 * credential store has answered: a form shown before that would hold empty
 * credentials, and its first save would wipe the stored ones.
 */
export function SettingsForm() {
  const [settings, setSettings] = useState<Settings | null>(null);
  const working = useRef<Settings>(DEFAULT_SETTINGS);
  const [status, setStatus] = useState<SaveStatus>("idle");

  useEffect(() => {
    let shown = true;
    void whenCredentialsLoaded().then(() => {
      if (!shown) return;
      working.current = readSettings();
      setSettings(working.current);
    });
    return () => {
      shown = false;
    };
  }, []);

  const save = useCallback(<K extends keyof Settings>(key: K, value: Settings[K]) => {
    // Several saves may come from one click; each builds on the one before.
    const next = { ...working.current, [key]: value };
    working.current = next;
    setSettings(next);
    if (writeSettings(next)) {
      setStatus("saved");
      notifySettingsChanged();
    } else {
      setStatus("error");
    }
  }, []);

  const reset = () => {
    working.current = DEFAULT_SETTINGS;
    setSettings(DEFAULT_SETTINGS);
    setStatus(writeSettings(DEFAULT_SETTINGS) ? "saved" : "error");
  };

  if (settings === null) return <p className="settings-loading muted">Loading…</p>;
  const s = settings;

  return (
    <form className="settings-form" onSubmit={(e) => e.preventDefault()}>
      <Section
        title="Auto-sync"
        description="Keeps every video feed at the same race moment. Vantor nudges silent feeds toward whichever stream is unmuted (the audio anchor) and re-syncs whenever they drift apart."
      >
        <NumberField
          label="Drift threshold (ms)"
          hint="Trigger sync when a non-anchor stream drifts past this. 300 default; 150 aggressive."
          value={s.syncDriftThresholdMs}
          {...NUMBER_RANGES.syncDriftThresholdMs}
          onChange={(v) => save("syncDriftThresholdMs", v)}
        />
        <NumberField
          label="Check interval (ms)"
          hint="How often the sync loop polls MultiViewer. 3000 default."
          value={s.syncCheckIntervalMs}
          {...NUMBER_RANGES.syncCheckIntervalMs}
          onChange={(v) => save("syncCheckIntervalMs", v)}
        />
        <CheckboxField
          label="Audio anchor"
          hint="Reconcile silent feeds toward the audible one. Recommended on."
          checked={s.audioAnchor}
          onChange={(v) => save("audioAnchor", v)}
        />
      </Section>

      <Section
        title="Spoiler protection"
        description="Hides race outcomes ahead of where you're currently watching. Set the default for new sessions; flip per-session from the header pill."
      >
        <ChoiceField
          label="Default mode"
          value={s.spoilerDefault}
          options={SPOILER_MODES}
          onChange={(v) => save("spoilerDefault", v)}
        />
      </Section>

      <Section
        title="MultiViewer"
        description="Vantor is a companion app — MultiViewer for F1 must be running for the dashboard to do anything. The desktop app spawns it automatically at startup; this section is here in case auto-launch fails or you need a quick install link."
      >
        <MultiViewerSettings />
      </Section>

      <Section
        title="Battle cam"
        description="Vantor scores every adjacent driver pair on track and follows the most interesting fight. Two slots in the Race Day template (auto-battle-lead, auto-battle-chase) host the side-by-side onboards — both rotate together as the picked pair changes."
      >
        <CheckboxField
          label="Enable battle-cam observer"
          hint="On by default — pure local computation, no API cost. Pauses automatically during VSC / SC / red flag, holds each pick for 30s minimum, and force-holds 10s after a position swap so you don't switch off the moment a battle decides."
          checked={s.aiBattleCamObserverEnabled}
          onChange={(v) => save("aiBattleCamObserverEnabled", v)}
        />
        <CheckboxField
          label="Enable autoswitch (drives MultiViewer)"
          hint="When on, the observer's pick replaces the two onboards inside the battle-cam slots — closes the prior pair, opens the new one. Requires the observer toggle above. Turn off if you'd rather pick the onboards yourself."
          checked={s.aiBattleCamAutoswitchEnabled}
          onChange={(v) => save("aiBattleCamAutoswitchEnabled", v)}
        />
      </Section>

      <Section
        title="Notifications"
        description="Browser notifications for flag transitions, favorite-driver pit stops, and fastest lap. Off by default."
      >
        <CheckboxField
          label="Enable browser notifications"
          hint="When on, Vantor fires a native Windows toast (or a browser notification when run in dev mode) for each tracked event. The first notification in the browser path triggers a permission prompt; the desktop app posts toasts directly."
          checked={s.notificationsEnabled}
          onChange={(v) => save("notificationsEnabled", v)}
        />
      </Section>

      <Section
        title="VantorChat"
        description={`VantorChat is the race engineer inside the dashboard. Pick the key path it should use. ${
          isDesktopHost()
            ? "Credentials stay on this machine, in the system credential store,"
            : "In the browser, credentials stay in this page only until it closes,"
        } and are never echoed back into the transcript.`}
      >
        <VantorChatSettings settings={s} save={save} />
      </Section>

      <Section
        title="VantorChat voice input"
        description={voiceAvailable() ? DESKTOP_VOICE_DESCRIPTION : BROWSER_VOICE_DESCRIPTION}
      >
        <CheckboxField
          label="Enable voice input"
          hint={`Listens continuously for "Hey Vantor" once enabled. First start triggers the browser's mic-permission prompt.`}
          checked={s.aiVoiceEnabled}
          onChange={(v) => save("aiVoiceEnabled", v)}
        />
        {s.aiVoiceEnabled && (
          <>
            <ChoiceField
              label="Recognition language"
              value={s.aiVoiceLang}
              options={languageOptions(s.aiVoiceLang)}
              onChange={(v) => save("aiVoiceLang", v)}
            />
            <NumberField
              label="Auto-send silence (ms)"
              hint="Hands-free mode after click-to-talk: ms of silence after a final transcript before sending automatically. 0 disables (review and click Send manually). 1500–2500 is comfortable for hands-on-wheel race-watching. Wake-word captures auto-send regardless."
              value={s.aiVoiceAutoSendMs}
              {...NUMBER_RANGES.aiVoiceAutoSendMs}
              onChange={(v) => save("aiVoiceAutoSendMs", v)}
            />
            <MicTest lang={s.aiVoiceLang} model={s.aiRadioModel} />
          </>
        )}
      </Section>

      <Section
        title="VantorChat auto-insights"
        description="When on, VantorChat occasionally posts unprompted messages — translating dense race-control jargon, calling out championship swings, pit stops, fastest laps, and weather shifts. Insights are rate-limited and never fire in delayed (spoiler-protected) mode."
      >
        <CheckboxField
          label="Enable auto-insights"
          hint="On by default. Insights fire only after an Anthropic key is configured, so a fresh install with no key stays silent. Disable if you'd rather drive VantorChat manually."
          checked={s.aiProactiveEnabled}
          onChange={(v) => save("aiProactiveEnabled", v)}
        />
        {s.aiProactiveEnabled && (
          <>
            <NumberField
              label="Minimum seconds between insights"
              hint="Hard floor between proactive messages. 90 default; 30 is chatty, 300 is sparse."
              value={s.aiProactiveMinIntervalSec}
              {...NUMBER_RANGES.aiProactiveMinIntervalSec}
              onChange={(v) => save("aiProactiveMinIntervalSec", v)}
            />
            {INSIGHT_TYPES.map(([key, label, hint]) => (
              <CheckboxField
                key={key}
                label={label}
                hint={hint}
                checked={s[key]}
                onChange={(v) => save(key, v)}
              />
            ))}
          </>
        )}
      </Section>

      <Section
        title="AI Radio (Whisper)"
        description="Captures your system audio via WASAPI loopback (no virtual cable needed) and runs Whisper locally on your machine. Per-driver radio transcripts feed into the driver-radio widget AND get folded into VantorChat's prompt context, so questions like 'what did Corvin just say?' get a real answer. Desktop only — the browser version cannot capture loopback audio."
      >
        <RadioSettings settings={s} save={save} />
      </Section>

      <Section
        title="Display"
        description="How large the session page draws its widgets and header. The tiles keep their places, so MultiViewer's windows still fit them; a widget with more rows than its tile scrolls."
      >
        <ChoiceField
          label="Text size"
          hint="Large and TV scale every widget on the session page; TV makes the timing tower readable from across the living room on a 1080p screen."
          value={s.textSize}
          options={TEXT_SIZES}
          onChange={(v) => save("textSize", v)}
        />
      </Section>

      <footer className="settings-footer">
        <button type="button" className="button-ghost" onClick={reset}>
          Reset to defaults
        </button>
        <span
          className={`settings-save-status${status === "saved" ? " tone-green" : status === "error" ? " tone-red" : " muted"}`}
          role="status"
        >
          {STATUS_TEXT[status]}
        </span>
      </footer>
    </form>
  );
}

/** The known languages, plus a stored tag from elsewhere so the choice shows it as it is. */
function languageOptions(current: string) {
  return VOICE_LANGUAGES.some((l) => l.value === current)
    ? VOICE_LANGUAGES
    : [...VOICE_LANGUAGES, { value: current, label: current }];
}
