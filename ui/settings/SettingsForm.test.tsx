import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  DEFAULT_SETTINGS,
  readSettings,
  STORAGE_KEYS,
  whenCredentialsSettled,
  writeSettings,
  type Settings,
} from "../lib/stores";
import { installFakeHost } from "../test/fakeHost";
import { refuseWrites } from "../test/refuseWrites";
import { SettingsForm } from "./SettingsForm";

vi.mock(import("../ai/aiClient"), async (importOriginal) => ({
  ...(await importOriginal()),
  runKeyTest: vi.fn(),
}));
const { runKeyTest } = await import("../ai/aiClient");

const user = userEvent.setup();

/** A desktop host with an in-memory keyring and a radio service that has nothing. */
function desktop() {
  const keyring = new Map<string, string>();
  const host = installFakeHost({
    invoke: (cmd) =>
      cmd === "radio_status"
        ? Promise.resolve({ running: false, active_model: null, installed_models: [] })
        : cmd === "mv_status"
          ? Promise.resolve({ kind: "not-installed" })
          : Promise.reject(`unexpected command ${cmd}`),
    host: (op, args) => {
      const name = String(args?.name);
      if (op === "credential_set") keyring.set(name, String(args?.value));
      else if (op === "credential_delete") keyring.delete(name);
      else if (op !== "credential_get") return Promise.reject(`unexpected host op ${op}`);
      return Promise.resolve(op === "credential_get" ? (keyring.get(name) ?? null) : null);
    },
  });
  return { host, keyring };
}

function stored(): Record<string, unknown> {
  return JSON.parse(localStorage.getItem(STORAGE_KEYS.settings) ?? "null") as Record<
    string,
    unknown
  >;
}

async function showForm(settings?: Partial<Settings>) {
  if (settings) writeSettings({ ...DEFAULT_SETTINGS, ...settings });
  render(<SettingsForm />);
  await screen.findByRole("button", { name: "Reset to defaults" });
}

const field = (label: string) => screen.getByLabelText(label);
const status = () => screen.getByText(/^(Auto-saves on change|Saved|Failed to save)$/);

/** Replaces a field's text in one go, as pasting over a selection does. */
async function retype(label: string, text: string) {
  await user.click(field(label));
  fireEvent.change(field(label), { target: { value: text } });
}

let changes: number;
const countChange = () => changes++;

beforeEach(() => {
  // The store keeps credentials in memory for the page's life; start each test blank.
  writeSettings(DEFAULT_SETTINGS);
  localStorage.clear();
  changes = 0;
  window.addEventListener("vantor:settings-changed", countChange);
  vi.mocked(runKeyTest).mockReset();
});
afterEach(() => {
  window.removeEventListener("vantor:settings-changed", countChange);
});

describe("SettingsForm", () => {
  it("shows the sections in order, starting from the stored record", async () => {
    localStorage.setItem(
      STORAGE_KEYS.settings,
      JSON.stringify({ ...DEFAULT_SETTINGS, syncDriftThresholdMs: 150 }),
    );
    await showForm();
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual([
      "Auto-sync",
      "Spoiler protection",
      "MultiViewer",
      "Battle cam",
      "Notifications",
      "VantorChat",
      "VantorChat voice input",
      "VantorChat auto-insights",
      "AI Radio (Whisper)",
      "Display",
    ]);
    expect(field("Drift threshold (ms)")).toHaveValue(150);
    expect(status()).toHaveTextContent("Auto-saves on change");
  });

  it("saves a change at once and announces it", async () => {
    await showForm();
    await user.selectOptions(field("Default mode"), "Delayed (filter past viewer lap)");
    expect(stored().spoilerDefault).toBe("delayed");
    expect(status()).toHaveTextContent("Saved");
    expect(changes).toBe(1);
    await user.click(field("Audio anchor"));
    expect(stored().audioAnchor).toBe(false);
    expect(changes).toBe(2);
    await user.selectOptions(field("Text size"), "TV (from the sofa)");
    expect(stored().textSize).toBe("tv");
    expect(changes).toBe(3);
  });

  describe("number fields save only values inside their range", () => {
    it.each([
      ["Drift threshold (ms)", "20", 300],
      ["Drift threshold (ms)", "50", 50],
      ["Drift threshold (ms)", "2000", 2000],
      ["Drift threshold (ms)", "2001", 300],
      ["Drift threshold (ms)", "", 300],
      ["Check interval (ms)", "", 3000],
      ["Minimum seconds between insights", "29", 90],
      ["Minimum seconds between insights", "600", 600],
      ["Auto-send silence (ms)", "", 0],
      ["Auto-send silence (ms)", "5001", 1200],
      ["VantorChat radio context", "", 0],
      ["VantorChat radio context", "50", 50],
      ["VantorChat radio context", "51", 12],
    ] as const)("%s: typing %j leaves %d saved", async (label, text, saved) => {
      desktop();
      await showForm({ aiVoiceEnabled: true, aiVoiceAutoSendMs: 1200 });
      const key = (
        {
          "Drift threshold (ms)": "syncDriftThresholdMs",
          "Check interval (ms)": "syncCheckIntervalMs",
          "Minimum seconds between insights": "aiProactiveMinIntervalSec",
          "Auto-send silence (ms)": "aiVoiceAutoSendMs",
          "VantorChat radio context": "aiChatRadioContextCount",
        } as const
      )[label];
      await retype(label, text);
      expect(readSettings()[key]).toBe(saved);
      // The field shows what was typed until it is left, then the saved value.
      expect(field(label)).toHaveValue(text === "" ? null : Number(text));
      await user.tab();
      expect(field(label)).toHaveValue(saved);
    });

    it("typing key by key saves each value in range on the way and ignores the rest", async () => {
      await showForm();
      await user.clear(field("Drift threshold (ms)"));
      await user.type(field("Drift threshold (ms)"), "20");
      // Emptied, "2" and "20" are all refused: nothing was written.
      expect(localStorage.getItem(STORAGE_KEYS.settings)).toBeNull();
      expect(changes).toBe(0);
      expect(status()).toHaveTextContent("Auto-saves on change");
      await user.type(field("Drift threshold (ms)"), "01");
      // "200" is in range and saved; "2001" is not.
      expect(readSettings().syncDriftThresholdMs).toBe(200);
      expect(changes).toBe(1);
    });
  });

  it("a refused write says so, keeps the new value on screen and announces nothing", async () => {
    await showForm();
    refuseWrites([STORAGE_KEYS.settings]);
    await user.click(field("Enable browser notifications"));
    expect(status()).toHaveTextContent("Failed to save");
    expect(field("Enable browser notifications")).toBeChecked();
    expect(readSettings().notificationsEnabled).toBe(false);
    expect(changes).toBe(0);
  });

  describe("VantorChat credentials", () => {
    it("each key kind keeps its values while the other is shown", async () => {
      await showForm();
      await user.selectOptions(field("Key kind"), "byo");
      await user.type(field("Anthropic API key"), "sk-ant-mine");
      await user.selectOptions(field("Key kind"), "shared");
      expect(screen.queryByLabelText("Anthropic API key")).toBeNull();
      await user.type(field("Relay base URL"), "https://relay.test/anthropic");
      await user.type(field("Friend token"), "tok");
      await user.selectOptions(field("Key kind"), "byo");
      expect(field("Anthropic API key")).toHaveValue("sk-ant-mine");
      expect(readSettings()).toMatchObject({
        aiKeyKind: "byo",
        aiByoKey: "sk-ant-mine",
        aiSharedRelayUrl: "https://relay.test/anthropic",
        aiSharedToken: "tok",
      });
    });

    it("secret fields are masked until shown, without autocomplete or spell checking", async () => {
      await showForm({ aiKeyKind: "byo", aiByoKey: "sk-ant-secret" });
      const key = field("Anthropic API key");
      expect(key).toHaveAttribute("type", "password");
      expect(key).toHaveAttribute("autocomplete", "off");
      expect(key).toHaveAttribute("spellcheck", "false");
      await user.click(screen.getByRole("button", { name: "Show" }));
      expect(key).toHaveAttribute("type", "text");
      await user.click(screen.getByRole("button", { name: "Hide" }));
      expect(key).toHaveAttribute("type", "password");
    });

    it.each([
      ["none", { aiByoKey: "sk-ant-x" }, true],
      ["shared", { aiByoKey: "sk-ant-x" }, true],
      ["byo", { aiSharedRelayUrl: "https://r.test" }, true],
      ["none", { aiSharedToken: "t" }, true],
      ["byo", {}, false],
    ] as const)(
      "with kind %s and %j the wipe button shows: %j",
      async (kind, credentials, shown) => {
        await showForm({ aiKeyKind: kind, ...credentials });
        expect(screen.queryByRole("button", { name: "Clear stored credentials" }) !== null).toBe(
          shown,
        );
      },
    );

    it("a key without the Anthropic prefix is warned about, saved and testable", async () => {
      vi.mocked(runKeyTest).mockResolvedValue({ ok: false, message: "Anthropic rejected it" });
      await showForm({ aiKeyKind: "byo" });
      expect(screen.queryByRole("button", { name: "Test API key" })).toBeNull();
      await user.type(field("Anthropic API key"), "abc123");
      expect(
        screen.getByText(
          "⚠ Anthropic keys start with sk-ant-. Double-check this value — calls will fail with 401.",
        ),
      ).toBeInTheDocument();
      expect(readSettings().aiByoKey).toBe("abc123");
      await user.click(screen.getByRole("button", { name: "Test API key" }));
      expect(await screen.findByText("⚠ Anthropic rejected it")).toBeInTheDocument();
      expect(vi.mocked(runKeyTest).mock.calls[0]?.[0]).toMatchObject({ aiByoKey: "abc123" });
    });

    it.each([
      [{ ok: true, reply: "  OK \n" }, "✓ key works · reply OK"],
      [{ ok: true, reply: "" }, "✓ key works · reply Empty reply (unexpected)."],
      [
        { ok: false, message: "Not configured. Check the fields above." },
        "⚠ Not configured. Check the fields above.",
      ],
    ] as const)("the key test shows %j as %j", async (outcome, shown) => {
      let answer: (value: typeof outcome) => void = () => {};
      vi.mocked(runKeyTest).mockReturnValue(new Promise((resolve) => (answer = resolve)));
      await showForm({
        aiKeyKind: "shared",
        aiSharedRelayUrl: "https://relay.test",
        aiSharedToken: "tok",
      });
      await user.click(screen.getByRole("button", { name: "Test API key" }));
      const busy = screen.getByRole("button", { name: "Testing…" });
      expect(busy).toBeDisabled();
      await user.click(busy);
      expect(runKeyTest).toHaveBeenCalledTimes(1);
      await act(async () => {
        answer(outcome);
        await Promise.resolve();
      });
      expect(screen.getByText((_, el) => el?.textContent === shown)).toBeInTheDocument();
      expect(screen.getByRole("button", { name: "Test API key" })).toBeEnabled();
    });

    it("the wipe asks first, then empties all three in the credential store", async () => {
      const { host, keyring } = desktop();
      await showForm({
        aiKeyKind: "byo",
        aiByoKey: "sk-ant-one",
        aiSharedRelayUrl: "https://relay.test",
        aiSharedToken: "tok",
      });
      await whenCredentialsSettled();
      expect([...keyring.keys()].sort()).toEqual(["aiByoKey", "aiSharedToken"]);

      await user.click(screen.getByRole("button", { name: "Clear stored credentials" }));
      expect(screen.getByText("Wipe BYO key + relay URL + friend token?")).toBeInTheDocument();
      await user.click(screen.getByRole("button", { name: "Cancel" }));
      expect(readSettings().aiByoKey).toBe("sk-ant-one");

      await user.click(screen.getByRole("button", { name: "Clear stored credentials" }));
      await user.click(screen.getByRole("button", { name: "Confirm wipe" }));
      expect(screen.queryByText("Wipe BYO key + relay URL + friend token?")).toBeNull();
      expect(screen.queryByRole("button", { name: "Clear stored credentials" })).toBeNull();
      expect(readSettings()).toMatchObject({
        aiByoKey: "",
        aiSharedRelayUrl: "",
        aiSharedToken: "",
      });
      expect(changes).toBe(3);
      await whenCredentialsSettled();
      expect(keyring.size).toBe(0);
      expect(host.host).toHaveBeenCalledWith("credential_delete", { name: "aiByoKey" });
      expect(host.host).toHaveBeenCalledWith("credential_delete", { name: "aiSharedToken" });
    });

    it("a key typed on the page goes to the credential store, never to local storage", async () => {
      const { keyring } = desktop();
      await showForm({ aiKeyKind: "byo" });
      await user.type(field("Anthropic API key"), "sk-ant-typed");
      await whenCredentialsSettled();
      expect(keyring.get("aiByoKey")).toBe("sk-ant-typed");
      expect(JSON.stringify({ ...localStorage })).not.toContain("sk-ant");
    });

    it("says when the keyring refused a key", async () => {
      installFakeHost({
        invoke: () => Promise.resolve({ kind: "not-installed" }),
        host: (op) =>
          op === "credential_set" ? Promise.reject("no secret service") : Promise.resolve(null),
      });
      await showForm({ aiKeyKind: "byo" });
      await user.type(field("Anthropic API key"), "k");
      expect(
        await screen.findByText(/Anthropic API key could not be saved because no keyring/),
      ).toBeInTheDocument();
    });
  });

  it("reset to defaults writes the defaults, empties the credentials and announces nothing", async () => {
    const { keyring } = desktop();
    await showForm({
      syncDriftThresholdMs: 150,
      aiKeyKind: "shared",
      aiSharedRelayUrl: "https://relay.test",
      aiSharedToken: "tok",
      aiVoiceEnabled: true,
    });
    await whenCredentialsSettled();
    changes = 0;
    await user.click(screen.getByRole("button", { name: "Reset to defaults" }));
    expect(readSettings()).toEqual(DEFAULT_SETTINGS);
    expect(field("Key kind")).toHaveValue("none");
    expect(field("Drift threshold (ms)")).toHaveValue(300);
    expect(screen.queryByLabelText("Recognition language")).toBeNull();
    expect(status()).toHaveTextContent("Saved");
    expect(changes).toBe(0);
    await whenCredentialsSettled();
    expect(keyring.size).toBe(0);
  });

  it("reset to defaults that storage refuses says it failed", async () => {
    await showForm({ syncDriftThresholdMs: 150 });
    refuseWrites([STORAGE_KEYS.settings]);
    await user.click(screen.getByRole("button", { name: "Reset to defaults" }));
    expect(status()).toHaveTextContent("Failed to save");
  });

  it("hidden controls keep their saved values", async () => {
    await showForm();
    await user.click(field("Enable voice input"));
    await user.selectOptions(field("Recognition language"), "fr-FR");
    await retype("Auto-send silence (ms)", "1500");
    await user.click(field("Weather shifts"));
    const noSpeech = /doesn't support the Web Speech API/;
    expect(screen.getByText(noSpeech)).toBeInTheDocument();

    await user.click(field("Enable voice input"));
    await user.click(field("Enable auto-insights"));
    for (const label of [
      "Recognition language",
      "Auto-send silence (ms)",
      "Minimum seconds between insights",
      "Race-control auto-translate",
      "Championship-swing alerts",
      "Pit-stop strategy",
      "Fastest-lap takeovers",
      "Weather shifts",
      "Tire-life thresholds",
      "Race-lead changes",
    ]) {
      expect(screen.queryByLabelText(label)).toBeNull();
    }
    expect(screen.queryByText(noSpeech)).toBeNull();
    expect(readSettings()).toMatchObject({
      aiVoiceEnabled: false,
      aiVoiceLang: "fr-FR",
      aiVoiceAutoSendMs: 1500,
      aiProactiveEnabled: false,
      aiProactiveTypeWeather: false,
    });
    await user.click(field("Enable voice input"));
    expect(field("Recognition language")).toHaveValue("fr-FR");
  });

  it("in a plain browser the MultiViewer and AI Radio sections show only their notices", async () => {
    await showForm();
    const section = (name: string) => screen.getByRole("region", { name });
    expect(
      within(section("MultiViewer")).getByText(/running Vantor in browser-dev mode/),
    ).toBeInTheDocument();
    expect(within(section("MultiViewer")).queryByRole("button")).toBeNull();
    const radio = section("AI Radio (Whisper)");
    expect(
      within(radio).getByText(/AI Radio runs only inside the Vantor desktop app/),
    ).toBeInTheDocument();
    expect(within(radio).queryByRole("checkbox")).toBeNull();
    expect(within(radio).queryByRole("spinbutton")).toBeNull();
  });

  it("describes voice input as the browser's outside the desktop app and the host's inside", async () => {
    await showForm();
    const voice = () => screen.getByRole("region", { name: "VantorChat voice input" });
    expect(voice()).toHaveTextContent(/via the browser's built-in Web Speech API/);
    cleanup();
    desktop();
    await showForm();
    expect(voice()).toHaveTextContent(
      /recognised on this computer by the speech model chosen under AI Radio \(Whisper\): no audio leaves the machine\. English only\./,
    );
    expect(voice()).not.toHaveTextContent(/Web Speech API/);
  });

  it("waits for the credential store before showing the form", async () => {
    // A form shown with blank credentials would wipe the stored ones on its first save.
    render(<SettingsForm />);
    expect(screen.getByText("Loading…")).toBeInTheDocument();
    await waitFor(() => expect(screen.queryByText("Loading…")).toBeNull());
  });
});
