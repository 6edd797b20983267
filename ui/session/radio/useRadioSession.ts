import { useEffect, useRef, useState } from "react";
import { radioAvailable } from "../../lib/radio";
import {
  onSettingsChanged,
  onStoredKeyChanged,
  readSettings,
  STORAGE_KEYS,
} from "../../lib/stores";
import { beginRadioRun, type AudibleCarSampler } from "./radioSession";

interface RadioSettings {
  enabled: boolean;
  model: string;
}

/**
 * Runs the radio while the session page is open (see beginRadioRun). Leaving the
 * page ends the run but leaves the native service as it is.
 */
export function useRadioSession(options: { sampleAudibleCar?: AudibleCarSampler } = {}): void {
  // Until the settings are read the radio counts as disabled with the smallest model.
  const [settings, setSettings] = useState<RadioSettings>({ enabled: false, model: "tiny.en" });
  const [inHost, setInHost] = useState(false);
  // The newest sampler without restarting the run when the caller hands a new one.
  const sampler = useRef(options.sampleAudibleCar);
  useEffect(() => {
    sampler.current = options.sampleAudibleCar;
  });

  useEffect(() => {
    const read = () => {
      const s = readSettings();
      setSettings((prev) =>
        prev.enabled === s.aiRadioEnabled && prev.model === s.aiRadioModel
          ? prev
          : { enabled: s.aiRadioEnabled, model: s.aiRadioModel },
      );
    };
    read();
    const offChanged = onSettingsChanged(read);
    const offStored = onStoredKeyChanged(STORAGE_KEYS.settings, read);
    return () => {
      offChanged();
      offStored();
    };
  }, []);

  useEffect(() => {
    let cancelled = false;
    void radioAvailable().then((available) => {
      if (!cancelled) setInHost(available);
    });
    return () => {
      cancelled = true;
    };
  }, []);

  useEffect(() => {
    if (!inHost) return;
    return beginRadioRun({
      enabled: settings.enabled,
      model: settings.model,
      sampleAudibleCar: () => sampler.current?.() ?? Promise.reject(new Error("no audio sampler")),
    });
  }, [inHost, settings.enabled, settings.model]);
}
