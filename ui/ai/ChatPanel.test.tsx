// The chat panel in a chat slot: its three faces, the conversation as the reader sees
// it, the form, scrolling and the voice controls. Replies are scripted here; the
// request itself is covered against a local Messages API in the session tests.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LiveStateProvider } from "../lib/live/LiveStateProvider";
import {
  DEFAULT_SETTINGS,
  notifySettingsChanged,
  writeSettings,
  type Settings,
} from "../lib/stores";
import { SlotContentView } from "../session/slots/SlotContentView";
import { useSpoilerStore } from "../session/spoiler/spoilerStore";
import { requestStandings } from "../session/widgets/championship/standings";
import type * as Standings from "../session/widgets/championship/standings";
import { installFakeHost, removeFakeHost } from "../test/fakeHost";
import { FakeRecognition } from "../test/fakeSpeech";
import { liveDriver, liveState } from "../test/liveState";
import type * as AiClient from "./aiClient";
import { streamReply, type StreamedRequest } from "./aiClient";

vi.mock("./aiClient", async (importOriginal) => ({
  ...(await importOriginal<typeof AiClient>()),
  streamReply: vi.fn(),
}));
vi.mock("../session/widgets/championship/standings", async (importOriginal) => ({
  ...(await importOriginal<typeof Standings>()),
  requestStandings: vi.fn(),
}));

/** A reply the test feeds by hand. */
interface Pending {
  request: StreamedRequest;
  text(delta: string): void;
  finish(): void;
  fail(error: Error): void;
}
let pending: Pending[] = [];

beforeEach(() => {
  pending = [];
  vi.mocked(streamReply).mockImplementation(
    (_client, request, signal, onText) =>
      new Promise<void>((resolve, reject) => {
        signal.addEventListener("abort", () => reject(new Error("Request was aborted.")));
        pending.push({ request, text: onText, finish: resolve, fail: reject });
      }),
  );
  vi.mocked(requestStandings).mockImplementation(() => ({
    drivers: Promise.resolve([]),
    constructors: Promise.resolve([]),
  }));
  FakeRecognition.instances = [];
});

afterEach(() => {
  act(() => {
    useSpoilerStore.getState().setSpoilerMode("live");
    useSpoilerStore.getState().setViewerLap(null);
  });
});

const READY: Partial<Settings> = { aiKeyKind: "byo", aiByoKey: "sk-ant-test" };

function configure(patch: Partial<Settings>) {
  expect(writeSettings({ ...DEFAULT_SETTINGS, ...patch })).toBe(true);
}

async function showPanel(patch: Partial<Settings> = READY, lap = 30) {
  configure(patch);
  const view = render(
    <LiveStateProvider state={liveState([liveDriver(4, 1), liveDriver(1, 2)], { currentLap: lap })}>
      <SlotContentView content={{ kind: "ai_chat" }} />
    </LiveStateProvider>,
  );
  await act(async () => {
    await Promise.resolve();
  });
  return view;
}

const panel = () => screen.getByRole("region", { name: "VantorChat" });
const field = () => screen.getByRole("textbox", { name: "Question for VantorChat" });
const messages = () =>
  within(panel())
    .queryAllByRole("listitem")
    .filter((li) => li.classList.contains("chat-msg"));

function ask(text: string) {
  fireEvent.change(field(), { target: { value: text } });
  fireEvent.click(screen.getByRole("button", { name: "Send" }));
}

describe("faces", () => {
  it("shows only the frame until the settings are read", () => {
    configure(READY);
    render(
      <LiveStateProvider state={liveState([liveDriver(4, 1)])}>
        <SlotContentView content={{ kind: "ai_chat" }} />
      </LiveStateProvider>,
    );
    expect(panel()).toHaveTextContent(/^VantorChatlive$/);
  });

  it.each<[Settings["aiKeyKind"], Partial<Settings>, string]>([
    ["byo", { aiByoKey: "  " }, "Paste your Anthropic API key in Settings → VantorChat."],
    [
      "shared",
      { aiSharedRelayUrl: "https://relay.example" },
      "Add your shared-relay URL and friend token in Settings → VantorChat.",
    ],
    [
      "none",
      { aiByoKey: "sk-ant-kept" },
      "Pick a key kind in Settings → VantorChat (BYO or shared) and add credentials.",
    ],
  ])("asks for credentials for kind %s", async (aiKeyKind, patch, sentence) => {
    await showPanel({ aiKeyKind, ...patch });
    expect(panel()).toHaveTextContent(sentence);
    expect(screen.getByRole("link", { name: "Open Settings" })).toHaveAttribute(
      "href",
      "/settings",
    );
    expect(screen.queryByRole("textbox")).toBeNull();
  });

  it("becomes ready when the settings change", async () => {
    await showPanel({ aiKeyKind: "none" });
    configure({ ...READY, aiProactiveEnabled: false });
    act(() => notifySettingsChanged());
    expect(within(panel()).getByText("live")).toBeInTheDocument();
    expect(panel()).toHaveTextContent(
      "Ask VantorChat about strategy, terminology, or what just happened. Live state is sent with each question.",
    );
    expect(panel()).not.toHaveTextContent("Auto-insights are on.");
  });

  it("offers the six suggested questions and says when insights are on", async () => {
    await showPanel();
    expect(within(panel()).getByText("auto · live")).toBeInTheDocument();
    expect(panel()).toHaveTextContent(
      "Live state is sent with each question. Auto-insights are on.",
    );
    const prompts = within(panel())
      .getAllByRole("button")
      .filter((b) => b.classList.contains("chat-prompt"));
    expect(prompts.map((b) => b.textContent)).toEqual([
      "Catch me up on the last 5 laps.",
      "What's the strategic story right now?",
      "Predict the podium and explain why.",
      "Whose strategy is working and whose is in trouble?",
      "Who is most likely to gain a position in the next 5 laps?",
      "What is an undercut?",
    ]);
  });
});

describe("conversation", () => {
  it("shows the question, then the reply as it streams, with the model tag", async () => {
    await showPanel();
    ask("  What is DRS?  ");
    expect(field()).toHaveValue("");
    expect(field()).toBeDisabled();
    expect(field()).toHaveAttribute("placeholder", "Thinking…");
    expect(screen.queryByText("What is an undercut?")).toBeNull();

    const [question, reply] = messages();
    expect(question).toHaveTextContent(/^YouWhat is DRS\?$/);
    expect(reply).toHaveTextContent(/^VantorChathaiku…$/);
    act(() => pending[0]!.text("Drag reduction"));
    act(() => pending[0]!.text(" system.\nGone in 2026."));
    // Line breaks are kept as sent.
    expect(within(reply!).getByText(/Drag reduction system\./).textContent).toBe(
      "Drag reduction system.\nGone in 2026.",
    );
    await act(async () => {
      pending[0]!.finish();
      await Promise.resolve();
    });
    expect(reply).toHaveClass("chat-msg-answer");
    expect(field()).toBeEnabled();
  });

  it("stops a reply and shows the failure in its place", async () => {
    await showPanel();
    ask("Why is VER so slow?");
    act(() => pending[0]!.text("Because"));
    expect(messages()[1]).toHaveTextContent("sonnet");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Stop" }));
      await Promise.resolve();
    });
    const reply = messages()[1]!;
    expect(reply).toHaveTextContent(/^VantorChatsonnet⚠️ Request was aborted\.$/);
    expect(reply).toHaveClass("chat-msg-failed");
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
  });

  it("ignores suggested questions and catch-up while a question is in flight", async () => {
    await showPanel();
    fireEvent.click(screen.getByText("What is an undercut?"));
    expect(screen.getByRole("button", { name: "Catch me up" })).toBeDisabled();
    expect(pending).toHaveLength(1);
  });

  it("asks for a recap through the viewer's lap when watching behind", async () => {
    await showPanel(READY, 30);
    act(() => {
      useSpoilerStore.getState().setSpoilerMode("delayed");
      useSpoilerStore.getState().setViewerLap(22);
    });
    const button = screen.getByRole("button", { name: "Catch me up" });
    expect(button).toHaveAttribute(
      "title",
      "Ask VantorChat for a one-paragraph recap of the race so far",
    );
    fireEvent.click(button);
    const question = pending[0]!.request.messages.at(-1)!.text;
    expect(question).toMatch(/^Catch me up on this race\. .* through lap 22, who's on top/);
    expect(pending[0]!.request.model).toBe("claude-sonnet-4-6");
    expect(pending[0]!.request.context).toContain("Viewer playback lap: 22");
  });

  it("offers a jump to the latest message once scrolled up", async () => {
    await showPanel();
    const list = within(panel()).getByRole("list");
    Object.defineProperty(list, "scrollHeight", { configurable: true, value: 1000 });
    Object.defineProperty(list, "clientHeight", { configurable: true, value: 200 });
    list.scrollTop = 790;
    fireEvent.scroll(list);
    expect(screen.queryByRole("button", { name: "Jump to latest message" })).toBeNull();
    list.scrollTop = 300;
    fireEvent.scroll(list);
    fireEvent.click(screen.getByRole("button", { name: "Jump to latest message" }));
    expect(list.scrollTop).toBe(1000);
    expect(screen.queryByRole("button", { name: "Jump to latest message" })).toBeNull();
  });
});

describe("voice input", () => {
  const VOICE: Partial<Settings> = { ...READY, aiVoiceEnabled: true };

  beforeEach(() => {
    vi.stubGlobal("SpeechRecognition", FakeRecognition);
  });

  it("listens for the wake phrase and sends what follows it", async () => {
    await showPanel(VOICE);
    const mic = screen.getByRole("button", { name: "Stop voice input" });
    expect(mic).toHaveAttribute("title", 'Listening for "Hey Vantor". Click to pause.');
    expect(field()).toHaveAttribute("placeholder", 'Say "Hey Vantor" or type a question…');
    expect(screen.getByRole("status")).toHaveTextContent('listening for "Hey Vantor"');

    vi.useFakeTimers();
    try {
      act(() => FakeRecognition.instances.at(-1)!.say(["Hey Vantor, who leads", true]));
      expect(field()).toHaveValue("who leads");
      expect(screen.getByRole("status")).toHaveTextContent("capturing query — pause to send");
      act(() => {
        vi.advanceTimersByTime(2000);
      });
    } finally {
      vi.useRealTimers();
    }
    expect(pending[0]?.request.messages.at(-1)?.text).toBe("who leads");
  });

  it("does not send a capture once the viewer starts typing", async () => {
    await showPanel(VOICE);
    vi.useFakeTimers();
    try {
      act(() => FakeRecognition.instances.at(-1)!.say(["Hey Vantor, gap to P2", true]));
      fireEvent.change(field(), { target: { value: "gap to P3" } });
      act(() => {
        vi.advanceTimersByTime(5000);
      });
    } finally {
      vi.useRealTimers();
    }
    expect(pending).toHaveLength(0);
    expect(field()).toHaveValue("gap to P3");
  });

  it("explains a denied microphone and rebuilds on a click", async () => {
    await showPanel(VOICE);
    act(() => FakeRecognition.instances.at(-1)!.fail("not-allowed"));
    act(() => FakeRecognition.instances.at(-1)!.abort());
    const mic = screen.getByRole("button", { name: "Start voice input" });
    expect(mic).toHaveAttribute(
      "title",
      "Mic permission denied. Allow it in browser settings, then click here to retry.",
    );
    expect(mic).toHaveClass("chat-mic-error");
    expect(screen.getByRole("status")).toHaveTextContent(
      "⚠ voice error: mic permission denied — allow mic for this site in your browser settings, then click the mic icon to retry.",
    );
    const before = FakeRecognition.instances.length;
    fireEvent.click(mic);
    expect(FakeRecognition.instances).toHaveLength(before + 1);
    expect(FakeRecognition.instances.at(-1)!.running).toBe(true);
    expect(screen.getByRole("button", { name: "Stop voice input" })).toBeInTheDocument();
  });

  it("starts listening again when the microphone is allowed meanwhile", async () => {
    const permission = Object.assign(new EventTarget(), { state: "prompt" });
    vi.stubGlobal("navigator", {
      ...navigator,
      permissions: { query: vi.fn(() => Promise.resolve(permission)) },
    });
    await showPanel(VOICE);
    act(() => FakeRecognition.instances.at(-1)!.fail("not-allowed"));
    const before = FakeRecognition.instances.length;
    act(() => {
      permission.state = "granted";
      permission.dispatchEvent(new Event("change"));
    });
    expect(FakeRecognition.instances).toHaveLength(before + 1);
    expect(FakeRecognition.instances.at(-1)!.running).toBe(true);
    expect(screen.queryByText(/voice error/)).toBeNull();
  });

  it("pauses on a click and names other errors", async () => {
    await showPanel(VOICE);
    fireEvent.click(screen.getByRole("button", { name: "Stop voice input" }));
    expect(screen.getByRole("button", { name: "Start voice input" })).toHaveAttribute(
      "title",
      'Paused. Click to resume listening for "Hey Vantor"',
    );
    act(() => FakeRecognition.instances.at(-1)!.fail("network"));
    expect(screen.getByRole("button", { name: "Start voice input" })).toHaveAttribute(
      "title",
      "Voice error: network. Click to rebuild and retry.",
    );
    expect(screen.getByRole("status")).toHaveTextContent("⚠ voice error: network");
  });

  it("shows a note instead of the microphone where the web view has no recognition", async () => {
    vi.stubGlobal("SpeechRecognition", undefined);
    await showPanel(VOICE);
    expect(screen.queryByRole("button", { name: /voice input/ })).toBeNull();
    expect(panel()).toHaveTextContent(
      "Voice input is enabled in Settings, but this browser doesn't support the Web Speech API. Try Chrome or Edge.",
    );
    expect(field()).toHaveAttribute("placeholder", "Ask VantorChat anything about the race…");
  });

  it("inside the desktop app names the speech model to download, then listens once it is there", async () => {
    let downloaded = false;
    const host = installFakeHost({
      invoke: (cmd, args) => {
        if (cmd === "voice_start") {
          return downloaded
            ? Promise.resolve({ listening: true, session: 1, model: "base.en", continuous: true })
            : Promise.reject(
                `speech model ${String(args?.modelLabel)} is not downloaded — download it in Settings under AI Radio (Whisper) to ask by voice`,
              );
        }
        return Promise.reject(`unexpected command ${cmd}`);
      },
      host: (op, args) =>
        op === "credential_get"
          ? Promise.resolve(args?.name === "aiByoKey" ? "sk-ant-test" : null)
          : Promise.resolve(null),
    });
    try {
      await showPanel({ ...VOICE, aiRadioModel: "base.en" });
      await act(async () => {});
      expect(host.invoke).toHaveBeenCalledWith("voice_start", {
        modelLabel: "base.en",
        continuous: true,
      });
      const mic = screen.getByRole("button", { name: "Start voice input" });
      expect(mic).toHaveAttribute(
        "title",
        "Voice input needs the speech model base.en. Download it in Settings → AI Radio (Whisper), then click here to retry.",
      );
      expect(mic).toHaveClass("chat-mic-error");
      expect(screen.getByRole("status")).toHaveTextContent(
        "⚠ voice error: speech model base.en not downloaded (Settings → AI Radio)",
      );
      expect(FakeRecognition.instances).toHaveLength(0); // the web view's own is never used here

      downloaded = true;
      fireEvent.click(mic);
      await act(async () => {});
      expect(screen.getByRole("button", { name: "Stop voice input" })).toHaveAttribute(
        "title",
        'Listening for "Hey Vantor". Click to pause.',
      );
      expect(screen.getByRole("status")).toHaveTextContent('listening for "Hey Vantor"');
    } finally {
      removeFakeHost();
    }
  });

  it("stays away with voice input off", async () => {
    await showPanel(READY);
    expect(screen.queryByRole("button", { name: /voice input/ })).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();
    expect(FakeRecognition.instances.every((r) => !r.running)).toBe(true);
  });
});
