/**
 * The header's Sync pill (with the loop that keeps the players in step) and the
 * Audio pop-up that chooses the stream heard.
 */
import { useEffect, useRef, useState } from "react";
import { useRaiseWhileOpen } from "../../lib/connection/useRaiseWhileOpen";
import { appendDiagnostic } from "../../lib/diagnostics";
import { useLiveSource, useLiveState } from "../../lib/live/LiveStateProvider";
import {
  notifySettingsChanged,
  onSettingsChanged,
  readSettings,
  writeSettings,
} from "../../lib/stores";
import { useDismiss } from "../../lib/useDismiss";
import { usePolling } from "../../lib/usePolling";
import {
  listAudioPlayers,
  loudestAudible,
  muteAll,
  setAudioAnchor,
  streamLabel,
  type AudioEntry,
} from "./audio";
import {
  displayedDrift,
  flagHold,
  INITIAL_SYNC_LOG,
  runSyncCheck,
  syncLogEntries,
  syncPill,
  type DisplayedDrift,
  type SyncResult,
} from "./sync";
import { shareUnchanged } from "../../lib/live/shareUnchanged";
import "./video.css";

interface LoopSettings {
  enabled: boolean;
  thresholdMs: number;
  intervalMs: number;
  /** Changes on every settings event: each one restarts the loop. */
  generation: number;
}

function loopSettings(generation: number): LoopSettings {
  const s = readSettings();
  return {
    enabled: s.audioAnchor,
    thresholdMs: s.syncDriftThresholdMs,
    intervalMs: s.syncCheckIntervalMs,
    generation,
  };
}

export interface SyncLoopView {
  enabled: boolean;
  held: boolean;
  result: SyncResult | null;
  shown: DisplayedDrift;
}

/**
 * While the page is open and the audio anchor is on: a check at once and then on the
 * set interval, restarted by every settings change and every change of the flag hold.
 */
export function useSyncLoop(): SyncLoopView {
  const session = useLiveState().session;
  const held = flagHold(session);
  const [settings, setSettings] = useState(() => loopSettings(0));
  const [result, setResult] = useState<SyncResult | null>(null);
  const [shown, setShown] = useState<DisplayedDrift>({ maxMs: null, loading: 0 });
  const incumbent = useRef<string | null>(null);
  const firstSeen = useRef(new Map<string, number>());
  const log = useRef(INITIAL_SYNC_LOG);

  useEffect(() => onSettingsChanged(() => setSettings((s) => loopSettings(s.generation + 1))), []);

  useEffect(() => {
    if (!settings.enabled) return;
    let stopped = false;
    const controller = new AbortController();
    const check = async () => {
      const outcome = await runSyncCheck(
        {
          driftThresholdMs: settings.thresholdMs,
          paused: held,
          incumbentAnchorId: incumbent.current,
        },
        controller.signal,
      );
      // A check that ends after the loop was restarted is dropped.
      if (stopped) return;
      if (outcome.anchor) incumbent.current = outcome.anchor.id;
      const now = Date.now();
      setResult(outcome);
      setShown(displayedDrift(firstSeen.current, outcome.drifts, now));
      if (held) return;
      const logged = syncLogEntries(log.current, outcome, settings.thresholdMs, now);
      log.current = logged.state;
      for (const entry of logged.entries) appendDiagnostic("sync", entry);
    };
    void check();
    const timer = setInterval(() => void check(), settings.intervalMs);
    return () => {
      stopped = true;
      controller.abort();
      clearInterval(timer);
    };
  }, [settings, held]);

  return { enabled: settings.enabled, held, result, shown };
}

export function SyncStatusButton() {
  const loop = useSyncLoop();
  const pill = syncPill(loop);
  const toggle = () => {
    const s = readSettings();
    writeSettings({ ...s, audioAnchor: !s.audioAnchor });
    notifySettingsChanged();
  };
  return (
    <button
      type="button"
      className="chip chip-button"
      aria-pressed={loop.enabled}
      aria-label={`Sync: ${pill.label}. Click to toggle.`}
      title={pill.tooltip}
      onClick={toggle}
    >
      <span
        className={`dot dot-${pill.tone}${pill.pulsing ? " pulsing" : ""}`}
        aria-hidden="true"
      />
      <span className="chip-caption">Sync</span>
      <span className="chip-value num">{pill.label}</span>
    </button>
  );
}

// ---------------------------------------------------------------------------

export const AUDIO_POLL_MS = 3000;

const audible = (e: AudioEntry) => !e.muted && e.volume > 0;

export function AudioAnchorButton() {
  const { drivers } = useLiveState();
  const source = useLiveSource();
  const hasData = source === "live" || source === "stale";
  const [streams, setStreams] = useState<AudioEntry[]>([]);
  const [open, setOpen] = useState(false);
  const [choosing, setChoosing] = useState<string | null>(null);
  const [muting, setMuting] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  useRaiseWhileOpen(open);
  useDismiss(open, () => setOpen(false), [rootRef]);

  // An unchanged list keeps its identity, so a poll that finds nothing new draws nothing.
  usePolling(
    listAudioPlayers,
    (next) => setStreams((list) => shareUnchanged(list, next)),
    AUDIO_POLL_MS,
  );

  const heard = loudestAudible(streams);
  const shown = heard ? streamLabel(heard, drivers) : "—";

  // The list shows the change at once; the next poll shows what MultiViewer did.
  const choose = async (id: string) => {
    const ids = streams.map((s) => s.id);
    setChoosing(id);
    setStreams((list) =>
      list.map((s) => (s.id === id ? { ...s, muted: false, volume: 100 } : { ...s, muted: true })),
    );
    await setAudioAnchor(id, ids);
    setChoosing(null);
  };
  const silence = async () => {
    const ids = streams.map((s) => s.id);
    setMuting(true);
    setStreams((list) => list.map((s) => ({ ...s, muted: true })));
    await muteAll(ids);
    setMuting(false);
  };

  return (
    <div className="popover-anchor" ref={rootRef}>
      <button
        type="button"
        className="chip chip-button"
        disabled={!hasData}
        aria-expanded={open}
        aria-label={`Audio anchor: ${shown}. Click to switch.`}
        title={
          hasData
            ? "Pick which MV stream produces audio (and acts as sync anchor)"
            : "Audio routing requires MV with streams open"
        }
        onClick={() => setOpen((was) => !was)}
      >
        <span className="chip-caption">Audio</span>
        <span className={`chip-value${heard ? " tone-green" : ""}`}>{shown}</span>
      </button>
      {open && (
        <div
          className="popover video-popover audio-popover"
          role="dialog"
          aria-label="Audio routing"
        >
          <h3 className="video-popover-title">Audio anchor</h3>
          {streams.length === 0 ? (
            <p className="video-popover-note">
              No MV streams open. Open a stream in MultiViewer to choose its audio.
            </p>
          ) : (
            <>
              <ul className="audio-rows">
                {streams.map((s) => (
                  <li key={s.id}>
                    <button
                      type="button"
                      className={`audio-row${audible(s) ? " audio-audible" : ""}`}
                      disabled={choosing === s.id}
                      onClick={() => void choose(s.id)}
                    >
                      <span>{streamLabel(s, drivers)}</span>
                      <span className="audio-state">{audible(s) ? "AUDIBLE" : "MUTED"}</span>
                    </button>
                  </li>
                ))}
              </ul>
              <button
                type="button"
                className="pill-button audio-mute-all"
                disabled={muting}
                onClick={() => void silence()}
              >
                Mute all
              </button>
            </>
          )}
        </div>
      )}
    </div>
  );
}
