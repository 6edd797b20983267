/**
 * VantorChat: the assistant's panel in a chat slot. It keeps the conversation for as
 * long as it is shown, sends each question with a fresh snapshot of the session,
 * posts unprompted insights, and listens for "Hey Vantor" when voice input is on.
 */
import {
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type FormEvent,
  type ReactNode,
} from "react";
import { useStore } from "zustand";
import { useLiveState } from "../lib/live/LiveStateProvider";
import type { LiveTimingState } from "../lib/mv/snapshot";
import type { ConstructorStanding, DriverStanding } from "../lib/season";
import {
  isAiConfigured,
  onSettingsChanged,
  readSettings,
  whenCredentialsLoaded,
  type Settings,
} from "../lib/stores";
import { useSpoilerStore } from "../session/spoiler/spoilerStore";
import { useViewerLap } from "../session/spoiler/useViewerLap";
import {
  projectChampionship,
  type ChampionshipProjection,
} from "../session/widgets/championship/projection";
import { requestStandings } from "../session/widgets/championship/standings";
import { WidgetFrame } from "../session/widgets/WidgetFrame";
import { modelTag } from "./aiClient";
import { QUICK_PROMPTS, catchUpPrompt } from "./chatPrompts";
import { createChatSession, createTranscript, type ChatMessage } from "./chatSession";
import { createProactiveEngine, type ProactiveInputs } from "./proactiveEngine";
import type { RadioTranscript } from "./sessionContext";
import { WAKE_WORD, useSpeechRecognition } from "./useSpeechRecognition";
import { MicButton, VoiceStatus } from "./VoiceControls";
import "./chat.css";

const SETTINGS_PAGE = "/settings";

const NOT_CONFIGURED_TEXT: Readonly<Record<Settings["aiKeyKind"], string>> = {
  byo: "Paste your Anthropic API key in Settings → VantorChat.",
  shared: "Add your shared-relay URL and friend token in Settings → VantorChat.",
  none: "Pick a key kind in Settings → VantorChat (BYO or shared) and add credentials.",
};

const NO_RADIO = (): readonly RadioTranscript[] => [];

/** The settings, null until read; read again on every settings change. */
function useChatSettings(): Settings | null {
  const [settings, setSettings] = useState<Settings | null>(null);
  useEffect(() => {
    let shown = true;
    // Inside the desktop host the credentials arrive from the credential store a
    // moment after the page loads; reading earlier would flash "not configured".
    void whenCredentialsLoaded().then(() => {
      if (shown) setSettings(readSettings());
    });
    const off = onSettingsChanged(() => setSettings(readSettings()));
    return () => {
      shown = false;
      off();
    };
  }, []);
  return settings;
}

interface Standings {
  drivers?: DriverStanding[];
  constructors?: ConstructorStanding[];
}

/** This season's championship as if the session ended now, for the insight engine. */
function useInsightProjection(state: LiveTimingState): ChampionshipProjection | null {
  const [standings, setStandings] = useState<Standings>({});
  useEffect(() => {
    const controller = new AbortController();
    const request = requestStandings(new Date().getFullYear(), undefined, controller.signal);
    void request.drivers.then((drivers) => {
      if (drivers !== undefined) setStandings((s) => ({ ...s, drivers }));
    });
    void request.constructors.then((constructors) => {
      if (constructors !== undefined) setStandings((s) => ({ ...s, constructors }));
    });
    return () => controller.abort();
  }, []);
  const { liveDrivers, drivers } = state;
  const type = state.session.type;
  return useMemo(
    () =>
      standings.drivers === undefined && standings.constructors === undefined
        ? null
        : projectChampionship(
            standings.drivers ?? [],
            standings.constructors ?? [],
            liveDrivers,
            type,
            drivers,
          ),
    [standings, liveDrivers, drivers, type],
  );
}

function ChatFrame({ tag, children }: { tag: string; children?: ReactNode }) {
  return (
    <WidgetFrame
      label="VantorChat"
      title="VantorChat"
      className="chat-panel"
      controls={<span className="chat-tag">{tag}</span>}
    >
      {children}
    </WidgetFrame>
  );
}

function MessageView({ message }: { message: ChatMessage }) {
  if (message.role === "user") {
    return (
      <li className="chat-msg chat-msg-user">
        <span className="chat-label">You</span>
        <p className="chat-body">{message.text}</p>
      </li>
    );
  }
  const failed = message.error !== undefined;
  const kind = failed ? "failed" : message.proactive ? "insight" : "answer";
  const label = message.proactive
    ? `VantorChat · auto · ${message.proactiveLabel ?? "insight"}`
    : "VantorChat";
  const body = failed
    ? `⚠️ ${message.error}`
    : message.streaming && message.text === ""
      ? "…"
      : message.text;
  return (
    <li className={`chat-msg chat-msg-${kind}`} aria-busy={message.streaming === true}>
      <span className="chat-label">
        {label}
        <span className="chat-model">{modelTag(message.model ?? "")}</span>
      </span>
      <p className="chat-body">{body}</p>
    </li>
  );
}

export interface ChatPanelProps {
  /** The newest radio transcripts, oldest first; none when the page keeps no radio. */
  recentRadio?: (count: number) => readonly RadioTranscript[];
}

export function ChatPanel({ recentRadio = NO_RADIO }: ChatPanelProps) {
  const state = useLiveState();
  const viewerLap = useViewerLap();
  const spoilerMode = useSpoilerStore((s) => s.spoilerMode);
  const settings = useChatSettings();
  const projection = useInsightProjection(state);

  const inputs: ProactiveInputs = {
    settings,
    state,
    spoilerMode,
    viewerLap,
    recentRadio,
    projection,
  };
  const [session] = useState(() => {
    // Requests read the inputs at the moment they are sent, not when the panel was
    // first drawn.
    let latest = inputs;
    const transcript = createTranscript();
    const chat = createChatSession(() => latest, transcript);
    const engine = createProactiveEngine(transcript);
    return {
      chat,
      setInputs: (next: ProactiveInputs) => {
        latest = next;
      },
      runInsights: () => engine.run(latest),
      dispose: () => {
        chat.dispose();
        engine.dispose();
      },
    };
  });
  useLayoutEffect(() => session.setInputs(inputs));
  useEffect(() => () => session.dispose(), [session]);

  const configured = settings !== null && isAiConfigured(settings);
  useEffect(() => {
    session.runInsights();
  }, [session, state, projection, settings, configured, spoilerMode]);

  if (settings === null) return <ChatFrame tag="live" />;
  if (!configured) {
    return (
      <ChatFrame tag="live">
        <p className="widget-empty">
          {NOT_CONFIGURED_TEXT[settings.aiKeyKind]}{" "}
          <a className="chat-link" href={SETTINGS_PAGE}>
            Open Settings
          </a>
        </p>
      </ChatFrame>
    );
  }
  return (
    <ReadyChat
      settings={settings}
      chat={session.chat}
      catchUpLap={
        spoilerMode === "delayed" && viewerLap !== null ? viewerLap : state.session.currentLap
      }
    />
  );
}

function ReadyChat({
  settings,
  chat,
  catchUpLap,
}: {
  settings: Settings;
  chat: ReturnType<typeof createChatSession>;
  catchUpLap: number;
}) {
  const messages = useStore(chat.transcript.store, (s) => s.messages);
  const busy = useStore(chat.transcript.store, (s) => s.busy);
  const [input, setInput] = useState("");

  const send = (text: string) => {
    if (chat.sendChatMessage(text)) setInput("");
  };

  const voice = useChatVoice(settings, send, setInput);
  const voiceOn = settings.aiVoiceEnabled;
  const micShown = voiceOn && voice.isSupported;

  const list = useRef<HTMLOListElement>(null);
  const stick = useRef(true);
  const [showJump, setShowJump] = useState(false);
  useLayoutEffect(() => {
    const el = list.current;
    // An empty transcript shows the introduction, which is read from its top.
    if (el !== null && stick.current && messages.length > 0) el.scrollTop = el.scrollHeight;
  }, [messages]);
  const onScroll = () => {
    const el = list.current;
    if (el === null) return;
    const atBottom = el.scrollHeight - el.scrollTop - el.clientHeight < 24;
    stick.current = atBottom;
    setShowJump(!atBottom);
  };
  const jumpToLatest = () => {
    const el = list.current;
    if (el !== null) el.scrollTop = el.scrollHeight;
    stick.current = true;
    setShowJump(false);
  };

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    send(input);
  };

  const placeholder = busy
    ? "Thinking…"
    : micShown
      ? `Say "${WAKE_WORD}" or type a question…`
      : "Ask VantorChat anything about the race…";

  return (
    <WidgetFrame
      label="VantorChat"
      title="VantorChat"
      className="chat-panel"
      controls={
        <>
          <button
            type="button"
            className="chat-catchup"
            aria-label="Catch me up"
            title="Ask VantorChat for a one-paragraph recap of the race so far"
            disabled={busy}
            onClick={() => send(catchUpPrompt(catchUpLap))}
          >
            Catch up
          </button>
          <span className="chat-tag">{settings.aiProactiveEnabled ? "auto · live" : "live"}</span>
        </>
      }
    >
      <div className="chat-scroll">
        <ol className="chat-list" ref={list} onScroll={onScroll} aria-live="polite">
          {messages.length === 0 && (
            <li className="chat-intro">
              <p className="chat-intro-text">
                Ask VantorChat about strategy, terminology, or what just happened. Live state is
                sent with each question.
                {settings.aiProactiveEnabled ? " Auto-insights are on." : ""}
              </p>
              <div className="chat-prompts">
                {QUICK_PROMPTS.map((prompt) => (
                  <button
                    key={prompt}
                    type="button"
                    className="chat-prompt"
                    disabled={busy}
                    onClick={() => send(prompt)}
                  >
                    {prompt}
                  </button>
                ))}
              </div>
            </li>
          )}
          {messages.map((m) => (
            <MessageView key={m.id} message={m} />
          ))}
        </ol>
        {showJump && (
          <button
            type="button"
            className="chat-jump"
            aria-label="Jump to latest message"
            onClick={jumpToLatest}
          >
            ↓ Latest
          </button>
        )}
      </div>
      <form className="chat-form" onSubmit={onSubmit}>
        <input
          className="chat-input"
          type="text"
          value={input}
          disabled={busy}
          placeholder={placeholder}
          aria-label="Question for VantorChat"
          onChange={(e) => {
            setInput(e.target.value);
            if (voiceOn) voice.cancelPendingSend();
          }}
        />
        {micShown && (
          <MicButton
            voice={voice}
            wakeWord={WAKE_WORD}
            model={settings.aiRadioModel}
            onToggle={voice.toggle}
          />
        )}
        {busy ? (
          <button type="button" className="chat-send chat-stop" onClick={() => chat.stop()}>
            Stop
          </button>
        ) : (
          <button type="submit" className="chat-send" disabled={input.trim() === ""}>
            Send
          </button>
        )}
      </form>
      {voiceOn &&
        (voice.isSupported ? (
          <VoiceStatus
            voice={voice}
            autoSendMs={settings.aiVoiceAutoSendMs}
            model={settings.aiRadioModel}
          />
        ) : (
          <p className="chat-voice-status">
            Voice input is enabled in Settings, but this browser doesn't support the Web Speech API.
            Try Chrome or Edge.
          </p>
        ))}
    </WidgetFrame>
  );
}

/**
 * The chat's listening: the wake phrase while voice input is on, restarted after a
 * language change, a retry or a microphone permission granted meanwhile.
 */
function useChatVoice(
  settings: Settings,
  send: (text: string) => void,
  setInput: (text: string) => void,
) {
  const on = settings.aiVoiceEnabled;
  const [retryCount, setRetryCount] = useState(0);
  const voice = useSpeechRecognition({
    lang: settings.aiVoiceLang,
    wakeWord: on ? WAKE_WORD : "",
    autoSendSilenceMs: on ? settings.aiVoiceAutoSendMs : 0,
    retryCount,
    ...(on && {
      onInterim: setInput,
      onFinalTranscript: setInput,
      onAutoSend: (text: string) => {
        if (text.trim() !== "") send(text.trim());
      },
    }),
  });
  const { isSupported, start, abort } = voice;

  useEffect(() => {
    if (!on || !isSupported) return;
    start();
    return () => abort();
  }, [on, isSupported, settings.aiVoiceLang, retryCount, start, abort]);

  useEffect(() => {
    if (!on || !isSupported || typeof navigator.permissions?.query !== "function") return;
    let status: PermissionStatus | null = null;
    let shown = true;
    const onChange = () => {
      if (status?.state === "granted") setRetryCount((n) => n + 1);
    };
    navigator.permissions.query({ name: "microphone" }).then(
      (s) => {
        if (!shown) return;
        status = s;
        s.addEventListener("change", onChange);
      },
      () => {
        // Some web views do not know the microphone permission; retrying stays manual.
      },
    );
    return () => {
      shown = false;
      status?.removeEventListener("change", onChange);
    };
  }, [on, isSupported]);

  const toggle = () => {
    if (voice.isListening) voice.stop();
    else if (voice.error !== null) setRetryCount((n) => n + 1);
    else voice.start();
  };
  return { ...voice, toggle };
}
