/**
 * The session page's side of the radio: starts or stops the native service as the
 * settings say, follows its status, samples which car is audible, and turns every
 * confident transcript into an attributed entry of the shared list.
 *
 * A settings change ends the running run and begins a new one. An ended run
 * ignores late answers and events and sends no further command, so a quick
 * change cannot leave an enabled radio stopped by an older run's stop.
 */
import {
  getRadioStatus,
  onRadioStatus,
  onTranscript,
  startRadio,
  stopRadio,
  type Transcript,
} from "../../lib/radio";
import { setRadioStatus } from "../../lib/radioStatusStore";
import { addRadioTranscript, type RadioTranscript } from "../../lib/radioTranscripts";
import { attributeTranscript, type AudioSample } from "./attribution";

export const AUDIO_SAMPLE_INTERVAL_MS = 1500;
export const AUDIO_SAMPLE_KEEP_MS = 60_000;
export const MIN_TRANSCRIPT_CONFIDENCE = 0.35;

/** The car of the stream heard now (null: no onboard is audible); rejects when it cannot tell. */
export type AudibleCarSampler = () => Promise<number | null>;

export interface RadioRunConfig {
  enabled: boolean;
  model: string;
  sampleAudibleCar?: AudibleCarSampler | undefined;
}

/** Begins one run; the answer ends it. */
export function beginRadioRun({ enabled, model, sampleAudibleCar }: RadioRunConfig): () => void {
  let ended = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  let unlistenStatus: () => void = () => {};
  let unlistenTranscripts: () => void = () => {};
  const samples: AudioSample[] = [];

  const takeSample = () => {
    if (!sampleAudibleCar) return;
    sampleAudibleCar().then(
      (driverNumber) => {
        if (ended) return;
        const tMs = Date.now();
        samples.push({ tMs, driverNumber });
        while (samples.length > 0 && samples[0]!.tMs < tMs - AUDIO_SAMPLE_KEEP_MS) samples.shift();
      },
      () => {
        // A failed sample is skipped; the next one comes 1.5 s later.
      },
    );
  };

  const onHeard = (payload: Transcript) => {
    if (ended || payload.confidence < MIN_TRANSCRIPT_CONFIDENCE) return;
    const entry: RadioTranscript = {
      capturedStartedAtMs: payload.captured_started_at_ms,
      capturedEndedAtMs: payload.captured_ended_at_ms,
      text: payload.text,
      confidence: payload.confidence,
      driverNumber: null,
    };
    entry.driverNumber = attributeTranscript(entry, samples);
    addRadioTranscript(entry);
  };

  void (async () => {
    try {
      const status = await getRadioStatus();
      if (!ended) setRadioStatus(status);
    } catch {
      // The store keeps its last value.
    }
    if (ended) return;
    unlistenStatus = onRadioStatus(setRadioStatus);

    if (!enabled) {
      try {
        const status = await stopRadio();
        if (!ended) setRadioStatus(status);
      } catch {
        // Ignored: the store keeps its last value.
      }
      return;
    }

    try {
      const status = await startRadio(model);
      if (ended) return;
      setRadioStatus(status);
    } catch (error) {
      if (!ended) console.warn("[Vantor radio] start failed:", error);
      return;
    }
    takeSample();
    timer = setInterval(takeSample, AUDIO_SAMPLE_INTERVAL_MS);
    unlistenTranscripts = onTranscript(onHeard);
  })();

  return () => {
    ended = true;
    if (timer !== undefined) clearInterval(timer);
    unlistenStatus();
    unlistenTranscripts();
  };
}
