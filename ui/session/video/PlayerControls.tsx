/**
 * The header's player controls: Race Ready ("Go"), Feeds, Layout and Pin, and the
 * automatic re-placement of the open players when the dashboard moves.
 */
import { useEffect, useRef, useState } from "react";
import { useRaiseWhileOpen } from "../../lib/connection/useRaiseWhileOpen";
import { useLiveSource, useLiveState } from "../../lib/live/LiveStateProvider";
import { onFocalDriverChanged, readFavorites } from "../../lib/stores";
import { useDismiss } from "../../lib/useDismiss";
import { usePolling } from "../../lib/usePolling";
import { useFocalDriver } from "../header/FocalDriverPicker";
import type { Template } from "../templates";
import { replaceOpenPlayers, runApplyLayout, runPinRound, runRaceReady } from "./apply";
import { isBattlePlayer } from "../battle/autoswitch";
import { gridElement } from "./geometry";
import { feedRows, type FeedRow } from "./plan";
import { listPlayers, type Player } from "./players";
import { shareUnchanged } from "../../lib/live/shareUnchanged";
import "./video.css";

/** The player controls need MultiViewer answering with a session. */
function useHasData(): boolean {
  const source = useLiveSource();
  return source === "live" || source === "stale";
}

/** False once the component is gone, so late answers are dropped. */
function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

type Tone = "green" | "amber" | "red" | "lime" | "neutral";

function Value({ tone, children }: { tone: Tone; children: string }) {
  return <span className={`chip-value tone-${tone}`}>{children}</span>;
}

// ---------------------------------------------------------------------------

type GoState = "idle" | "running" | "done" | "error";
const GO_WORD: Record<GoState, [string, Tone]> = {
  idle: ["RACE", "neutral"],
  running: ["…", "neutral"],
  done: ["READY", "green"],
  error: ["ERR", "red"],
};

export function RaceReadyButton({ template }: { template: Template }) {
  const hasData = useHasData();
  const mounted = useMounted();
  const [state, setState] = useState<GoState>("idle");
  const [message, setMessage] = useState<string | null>(null);
  const click = async () => {
    setState("running");
    setMessage(null);
    const outcome = await runRaceReady(template);
    if (!mounted.current) return;
    setState(outcome.state);
    setMessage(outcome.message);
  };
  const [word, tone] = GO_WORD[state];
  const title = !hasData
    ? "Race Ready needs MV running with streams open"
    : message
      ? `Race Ready · ${message}`
      : "One click: open + position all template streams + set audio anchor + enable sync";
  return (
    <button
      type="button"
      className="chip chip-button"
      disabled={!hasData || state === "running"}
      title={title}
      aria-label={message ? `Race Ready: ${message}` : "Race Ready — one-click setup"}
      onClick={() => void click()}
    >
      <span className="chip-caption">Go</span>
      <Value tone={tone}>{word}</Value>
    </button>
  );
}

// ---------------------------------------------------------------------------

type ApplyState = "idle" | "applying" | "ok" | "partial" | "error";
const APPLY_WORD: Record<ApplyState, [string, Tone]> = {
  idle: ["APPLY", "neutral"],
  applying: ["…", "neutral"],
  ok: ["OK", "green"],
  partial: ["MIXED", "amber"],
  error: ["NONE", "red"],
};

export function ApplyLayoutButton({ template }: { template: Template }) {
  const hasData = useHasData();
  const mounted = useMounted();
  const [state, setState] = useState<ApplyState>("idle");
  const [message, setMessage] = useState<string | null>(null);
  const click = async () => {
    setState("applying");
    setMessage(null);
    const outcome = await runApplyLayout(template);
    if (!mounted.current) return;
    setState(outcome.state);
    setMessage(outcome.message);
  };
  const [word, tone] = APPLY_WORD[state];
  const title = !hasData
    ? "Apply layout requires MV to be running with at least one stream open"
    : message
      ? `Apply Layout · ${message}`
      : "Open + position MV video windows to match this template's slots";
  return (
    <button
      type="button"
      className="chip chip-button"
      disabled={!hasData || state === "applying"}
      title={title}
      aria-label={message ? `Apply layout: ${message}` : "Apply video layout"}
      onClick={() => void click()}
    >
      <span className="chip-caption">Layout</span>
      <Value tone={tone}>{word}</Value>
    </button>
  );
}

// ---------------------------------------------------------------------------

export const PIN_INTERVAL_MS = 1000;

export function PinLayoutButton({ template }: { template: Template }) {
  const hasData = useHasData();
  const [on, setOn] = useState(false);
  const [corrected, setCorrected] = useState<number | null>(null);

  useEffect(() => {
    if (!on) return;
    let stopped = false;
    let busy = false;
    // A round that is still waiting for MultiViewer is not stacked upon.
    const round = async () => {
      if (busy) return;
      busy = true;
      try {
        const moved = await runPinRound(template);
        if (!stopped && moved !== null && moved > 0) setCorrected(Date.now());
      } finally {
        busy = false;
      }
    };
    void round();
    const timer = setInterval(() => void round(), PIN_INTERVAL_MS);
    return () => {
      stopped = true;
      clearInterval(timer);
    };
  }, [on, template]);

  const toggle = () => {
    if (on) setCorrected(null);
    setOn(!on);
  };
  const title = !hasData
    ? "Pin requires MV to be running with at least one stream open"
    : on
      ? "Checking every second: any video window moved more than 2 px from its slot is put back. Click to stop."
      : "Lock videos to the template — checks every second and puts back any window moved more than 2 px";
  return (
    <button
      type="button"
      className="chip chip-button"
      disabled={!hasData}
      aria-pressed={on}
      aria-label={on ? "Unpin layout" : "Pin layout"}
      title={title}
      onClick={toggle}
    >
      <span className="chip-caption">Pin</span>
      <Value tone={on ? "green" : "neutral"}>{on ? "ON" : "OFF"}</Value>
      {on && corrected !== null && (
        <span className="dot dot-green pulsing" aria-hidden="true" data-testid="pin-corrected" />
      )}
    </button>
  );
}

// ---------------------------------------------------------------------------

export const FEEDS_POLL_MS = 5000;
const MARK: Record<FeedRow["status"], string> = { matched: "✓", missing: "○", deferred: "·" };

export function FeedStatusButton({ template }: { template: Template }) {
  const state = useLiveState();
  const source = useLiveSource();
  const focal = useFocalDriver(template.id);
  const [players, setPlayers] = useState<Player[]>([]);
  const [open, setOpen] = useState(false);
  const [refreshing, setRefreshing] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const mounted = useMounted();
  useRaiseWhileOpen(open);
  useDismiss(open, () => setOpen(false), [rootRef]);

  // Also polled at once when the pop-up opens.
  const { pollNow } = usePolling(
    listPlayers,
    (next) => setPlayers((list) => shareUnchanged(list, next)),
    FEEDS_POLL_MS,
  );

  const openPopover = () => {
    const opening = !open;
    setOpen(opening);
    if (!opening) return;
    setRefreshing(true);
    void pollNow().finally(() => {
      if (mounted.current) setRefreshing(false);
    });
  };

  const rows = feedRows(
    template,
    // The battle cam's windows stand for no other slot.
    players.filter((p) => !isBattlePlayer(p.id)),
    readFavorites().driverNumbers,
    focal.number,
    state.drivers,
  );
  const required = rows.filter((r) => r.status !== "deferred");
  const matched = required.filter((r) => r.status === "matched").length;
  const deferred = rows.length - required.length;
  const anyMissing = rows.some((r) => r.status === "missing");
  const tone: Tone = anyMissing
    ? "amber"
    : required.length > 0 && matched === required.length
      ? "green"
      : "neutral";

  return (
    <div className="popover-anchor" ref={rootRef}>
      <button
        type="button"
        className="chip chip-button"
        aria-label={`Required streams: ${matched} of ${required.length} open. Click for details.`}
        aria-expanded={open}
        title="Show which MV streams this template needs"
        onClick={openPopover}
      >
        <span className="chip-caption">Feeds</span>
        <Value tone={tone}>{`${matched}/${required.length}`}</Value>
      </button>
      {open && (
        <div className="popover video-popover" role="dialog" aria-label="Required streams">
          <header className="video-popover-head">
            <span>
              {template.name} · {required.length} {required.length === 1 ? "feed" : "feeds"}
              {deferred > 0 && ` · ${deferred} auto`}
            </span>
            <span className="num">
              {matched}/{required.length} open{refreshing && " · refreshing…"}
            </span>
          </header>
          {(source === "unreachable" || source === "fixture") && (
            <p className="video-popover-note">
              MV is not reachable. Start MV and load a session to see what’s open.
            </p>
          )}
          <ul className="feed-rows">
            {rows.map((row, i) => (
              <li key={`${row.slotId}|${i}`} className={`feed-row feed-${row.status}`}>
                <span className="feed-mark" aria-hidden="true">
                  {MARK[row.status]}
                </span>
                <span className="feed-label">{row.label}</span>
                <span className="feed-hint">
                  {row.hint ?? (row.status === "matched" ? "open in MV" : "not open")}
                </span>
              </li>
            ))}
          </ul>
          {anyMissing && (
            <p className="video-popover-note">
              Click <b>Apply Layout</b> — Vantor will spawn the missing streams in MultiViewer and
              snap them into place.
            </p>
          )}
        </div>
      )}
    </div>
  );
}

// ---------------------------------------------------------------------------

/** Delays after which the open players are laid over the slots again, per trigger. */
export const REPLACE_AFTER_RESIZE_MS = [350, 900];
export const REPLACE_AFTER_FOCUS_MS = [200];

/**
 * Keeps the open players over the slots when the dashboard moves under them:
 * fullscreen on or off, another focal driver, the window coming back to the front.
 */
/**
 * Calls `listener` whenever the template's grid changes size after it was first laid
 * out: the window was resized, or a banner above it came or went. The tiles move
 * with it, so the players over them must too.
 */
export function onGridResized(templateId: string, listener: () => void): () => void {
  const grid = gridElement(templateId);
  if (grid === null || typeof ResizeObserver === "undefined") return () => {};
  let first = true;
  const observer = new ResizeObserver(() => {
    // Observing reports the current size once; that is no change.
    if (first) first = false;
    else listener();
  });
  observer.observe(grid);
  return () => observer.disconnect();
}

export function useAutoReplace(template: Template): void {
  useEffect(() => {
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const schedule = (delays: readonly number[]) => {
      for (const ms of delays) {
        const timer = setTimeout(() => {
          timers.delete(timer);
          void replaceOpenPlayers(template);
        }, ms);
        timers.add(timer);
      }
    };
    const onResize = () => schedule(REPLACE_AFTER_RESIZE_MS);
    const onFocus = () => schedule(REPLACE_AFTER_FOCUS_MS);
    document.addEventListener("fullscreenchange", onResize);
    window.addEventListener("focus", onFocus);
    const stopFocal = onFocalDriverChanged(onResize);
    const stopGrid = onGridResized(template.id, () => {
      // A window being dragged larger reports many sizes; only the last one counts.
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
      onResize();
    });
    return () => {
      document.removeEventListener("fullscreenchange", onResize);
      window.removeEventListener("focus", onFocus);
      stopFocal();
      stopGrid();
      for (const timer of timers) clearTimeout(timer);
    };
  }, [template]);
}
