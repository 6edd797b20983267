import { useEffect, useRef, useState } from "react";
import { isDesktopHost } from "../lib/bridge";
import {
  downloadRadioModel,
  getRadioStatus,
  onModelProgress,
  onRadioStatus,
  type RadioStatus,
} from "../lib/radio";
import {
  getRadioStatusSnapshot,
  INITIAL_RADIO_STATUS,
  setRadioStatus,
  useRadioStatus,
} from "../lib/radioStatusStore";
import type { Settings } from "../lib/stores";
import { CheckboxField, ChoiceField, NumberField } from "./fields";
import {
  downloadAmount,
  downloadPercent,
  NUMBER_RANGES,
  WHISPER_MODEL_INFO,
  WHISPER_MODELS,
  type WhisperModel,
} from "./options";

type Save = <K extends keyof Settings>(key: K, value: Settings[K]) => void;

interface Progress {
  downloaded: number;
  total: number | null;
}

/** The labels of the models marked installed in a radio status. */
function installedIn(status: RadioStatus | null): Set<string> {
  return new Set(status?.installed_models.filter((m) => m.installed).map((m) => m.label) ?? []);
}

/** AI Radio's switch, model choice and download, and how much radio the chat may use. */
export function RadioSettings({ settings, save }: { settings: Settings; save: Save }) {
  if (!isDesktopHost()) {
    return (
      <p className="settings-notice">
        AI Radio runs only inside the Vantor desktop app — the browser version cannot capture
        loopback audio. Open Vantor from your Start menu (<code>make run</code>) to enable it.
      </p>
    );
  }
  return <RadioControls settings={settings} save={save} />;
}

function RadioControls({ settings, save }: { settings: Settings; save: Save }) {
  const shared = useRadioStatus();
  const [kept, setKept] = useState<RadioStatus | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState<Progress>({ downloaded: 0, total: null });
  const [error, setError] = useState<string | null>(null);
  const mounted = useRef(true);
  // One download at a time, even for clicks that come before the next render.
  const busy = useRef(false);

  useEffect(() => {
    mounted.current = true;
    void getRadioStatus().then((s) => {
      if (!mounted.current) return;
      setKept(s);
      // Nothing else on this page tells the shared status what the service is doing.
      if (getRadioStatusSnapshot() === INITIAL_RADIO_STATUS) setRadioStatus(s);
    });
    // The capture line follows the service while the page is open.
    const stop = onRadioStatus(setRadioStatus);
    return () => {
      mounted.current = false;
      stop();
    };
  }, []);

  const installed = installedIn(shared.installed_models.length > 0 ? shared : kept);
  const model = settings.aiRadioModel;
  const info = WHISPER_MODEL_INFO[model];

  const download = async () => {
    if (busy.current) return;
    busy.current = true;
    const label = model;
    setDownloading(true);
    setError(null);
    setProgress({ downloaded: 0, total: null });
    const stop = onModelProgress((p) => {
      if (p.label === label && mounted.current) {
        setProgress({ downloaded: p.downloaded_bytes, total: p.total_bytes });
      }
    });
    try {
      await downloadRadioModel(label);
      const status = await getRadioStatus();
      // Newer than anything the page knew: both copies take it, so the marks follow.
      setRadioStatus(status);
      if (mounted.current) setKept(status);
    } catch (e) {
      if (mounted.current) setError(e instanceof Error ? e.message : String(e));
    } finally {
      stop();
      busy.current = false;
      if (mounted.current) {
        setDownloading(false);
        setProgress({ downloaded: 0, total: null });
      }
    }
  };

  const percent = downloadPercent(progress.downloaded, progress.total);
  return (
    <div className="settings-radio">
      <CheckboxField
        label="Enable AI Radio"
        hint="Captures system audio via WASAPI loopback and runs Whisper locally on each 5-second chunk. Transcripts appear in driver-radio widgets and become extra context inside VantorChat. Requires that you've downloaded a Whisper model below first."
        checked={settings.aiRadioEnabled}
        onChange={(v) => save("aiRadioEnabled", v)}
      />
      <ChoiceField<WhisperModel>
        label="Whisper model"
        hint={info.note}
        value={model}
        options={WHISPER_MODELS.map((m) => ({
          value: m,
          label: `${WHISPER_MODEL_INFO[m].label} ${WHISPER_MODEL_INFO[m].size}${installed.has(m) ? " ✓ downloaded" : ""}`,
        }))}
        onChange={(v) => save("aiRadioModel", v)}
      />
      <div className="settings-box">
        <div className="settings-row">
          <button
            type="button"
            className="button-ghost"
            disabled={downloading}
            onClick={() => void download()}
          >
            {downloading ? (
              <>
                <span className="settings-spinner" aria-hidden="true" />
                Downloading…
              </>
            ) : (
              `Download ${info.label}`
            )}
          </button>
          <span className="settings-capture muted num">
            capture: {shared.running ? "running" : "stopped"}
            {shared.active_model !== null && ` · ${shared.active_model}`}
          </span>
        </div>
        {downloading && (
          <div className="settings-download">
            <span className="num">{downloadAmount(progress.downloaded, progress.total)}</span>
            <div
              className="settings-progress"
              role="progressbar"
              aria-label={`Downloading ${info.label}`}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={progress.total === null ? undefined : Math.round(percent)}
            >
              <div className="settings-progress-fill" style={{ width: `${percent}%` }} />
            </div>
          </div>
        )}
        {error !== null && (
          <p className="tone-red settings-result" role="alert">
            ⚠ {error}
          </p>
        )}
        {!settings.aiRadioEnabled && (
          <p className="settings-hint muted">
            AI Radio is currently OFF. Toggle it on after downloading a model.
          </p>
        )}
      </div>
      <NumberField
        label="VantorChat radio context"
        hint="How many of the most recent transcripts (across all drivers) get folded into VantorChat's prompt context. 0 disables. 12 ≈ one minute of radio at race pace — enough for 'what did Corvin say?' to actually work."
        value={settings.aiChatRadioContextCount}
        {...NUMBER_RANGES.aiChatRadioContextCount}
        onChange={(v) => save("aiChatRadioContextCount", v)}
      />
    </div>
  );
}
