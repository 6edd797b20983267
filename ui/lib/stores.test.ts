// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { refuseWrites } from "../test/refuseWrites";
import type { Template } from "./templateSchema";

// The stores keep per-page-load state (the retired-key flag, the credentials held in
// memory), so every test starts from a freshly loaded module, as a new page would.
async function freshStores() {
  vi.resetModules();
  return import("./stores");
}

const KEY = {
  settings: "vantor:settings",
  favorites: "vantor:favorites",
  userTemplates: "vantor:user-templates",
  onboarding: "vantor:onboarding",
  focalDriver: "vantor:focal-driver",
};

const store = (key: string, value: unknown) =>
  localStorage.setItem(key, typeof value === "string" ? value : JSON.stringify(value));
const stored = (key: string) => localStorage.getItem(key);

let S: Awaited<ReturnType<typeof freshStores>>;

beforeEach(async () => {
  S = await freshStores();
  // Let this page load's credential fetch finish before a test installs a host.
  await S.whenCredentialsLoaded();
});

const fullSettings = () => ({ ...S.DEFAULT_SETTINGS });

describe("settings validation", () => {
  it.each([
    ["syncDriftThresholdMs", 50, true],
    ["syncDriftThresholdMs", 2000, true],
    ["syncDriftThresholdMs", 49, false],
    ["syncDriftThresholdMs", 2001, false],
    ["syncDriftThresholdMs", 300.5, false],
    ["syncDriftThresholdMs", "300", false],
    ["syncCheckIntervalMs", 499, false],
    ["aiProactiveMinIntervalSec", 30, true],
    ["aiProactiveMinIntervalSec", 600, true],
    ["aiProactiveMinIntervalSec", 29, false],
    ["aiProactiveMinIntervalSec", 601, false],
    ["aiVoiceLang", "en", true],
    ["aiVoiceLang", "x".repeat(15), true],
    ["aiVoiceLang", "e", false],
    ["aiVoiceLang", "x".repeat(16), false],
    ["aiVoiceAutoSendMs", 5001, false],
    ["aiChatRadioContextCount", 51, false],
    ["audioAnchor", "true", false],
    ["audioAnchor", 1, false],
    ["spoilerDefault", "Live", false],
    ["aiKeyKind", "anthropic", false],
    ["aiRadioModel", "medium.en", false],
    ["aiProactiveEnabled", null, false],
    ["schemaVersion", 2, false],
    ["schemaVersion", "1", false],
  ])("%s = %j is accepted: %s (on read and on write)", (field, value, ok) => {
    const record = { ...fullSettings(), [field]: value };
    store(KEY.settings, record);
    const read = S.readSettings();
    expect(read).toEqual(ok ? record : S.DEFAULT_SETTINGS);

    localStorage.clear();
    expect(S.writeSettings(record)).toBe(ok);
    expect(stored(KEY.settings) !== null).toBe(ok);
  });

  it("fills an absent defaulted field without rewriting, but rejects an absent required one", () => {
    const { aiRadioModel: _model, ...withoutModel } = fullSettings();
    const text = JSON.stringify({ ...withoutModel, syncDriftThresholdMs: 777 });
    store(KEY.settings, text);
    expect(S.readSettings()).toMatchObject({ aiRadioModel: "tiny.en", syncDriftThresholdMs: 777 });
    expect(stored(KEY.settings)).toBe(text);

    const { spoilerDefault: _spoiler, ...withoutSpoiler } = fullSettings();
    store(KEY.settings, { ...withoutSpoiler, syncDriftThresholdMs: 777 });
    expect(S.readSettings()).toEqual(S.DEFAULT_SETTINGS);
  });

  it("drops an undeclared top-level key and rewrites the record without it", () => {
    store(KEY.settings, { ...fullSettings(), legacyTheme: "dark", audioAnchor: false });
    const read = S.readSettings();
    expect(read).not.toHaveProperty("legacyTheme");
    expect(read.audioAnchor).toBe(false);
    expect(JSON.parse(stored(KEY.settings)!)).toEqual(read);
  });

  it.each([
    ["text that is not JSON", "{not json"],
    ["an array", "[1,2]"],
    ["a number", "3"],
    ["null", "null"],
  ])("reads %s as the default and leaves it untouched", (_what, text) => {
    store(KEY.settings, text);
    expect(S.readSettings()).toEqual(S.DEFAULT_SETTINGS);
    expect(stored(KEY.settings)).toBe(text);
  });

  it("writes compact JSON in declared order with undeclared keys dropped", () => {
    const shuffled = Object.fromEntries(Object.entries(fullSettings()).reverse());
    expect(S.writeSettings({ ...shuffled, extra: 1 } as never)).toBe(true);
    const text = stored(KEY.settings)!;
    expect(text).not.toMatch(/\s/);
    expect(Object.keys(JSON.parse(text) as object)).toEqual(Object.keys(S.DEFAULT_SETTINGS));
    expect(text).not.toContain("extra");
  });
});

describe("read and write rules when storage fails", () => {
  it("reads defaults and refuses writes", () => {
    store(KEY.favorites, { schemaVersion: 1, driverNumbers: [44], teams: [] });
    const refuse = () => {
      throw new DOMException("storage is disabled", "SecurityError");
    };
    vi.stubGlobal("localStorage", { getItem: refuse, setItem: refuse, removeItem: refuse });
    expect(S.readFavorites()).toEqual(S.DEFAULT_FAVORITES);
    expect(S.readSettings()).toEqual(S.DEFAULT_SETTINGS);
    expect(S.writeFavorites({ schemaVersion: 1, driverNumbers: [1], teams: [] })).toBe(false);
    expect(S.writeSettings(fullSettings())).toBe(false);
  });
});

describe("favorites", () => {
  const numbers = (n: number) => Array.from({ length: n }, (_, i) => i + 1);

  it.each([
    [{ driverNumbers: numbers(10), teams: [] }, true],
    [{ driverNumbers: numbers(11), teams: [] }, false],
    [{ driverNumbers: [], teams: Array(11).fill("McLaren") }, false],
    [{ driverNumbers: [4.5], teams: [] }, false],
    [{ driverNumbers: ["44"], teams: [] }, false],
    [{ teams: [] }, false],
  ])("%j accepted: %s", (fields, ok) => {
    const record = { schemaVersion: 1, ...fields };
    store(KEY.favorites, record);
    expect(S.readFavorites()).toEqual(ok ? record : S.DEFAULT_FAVORITES);
    localStorage.clear();
    expect(S.writeFavorites(record as never)).toBe(ok);
  });

  it("keeps the order of driver numbers", () => {
    expect(S.writeFavorites({ schemaVersion: 1, driverNumbers: [81, 4, 1], teams: [] })).toBe(true);
    expect(S.readFavorites().driverNumbers).toEqual([81, 4, 1]);
  });
});

describe("onboarding timestamps", () => {
  it.each([
    ["2025-03-01T12:00:00.000Z", true],
    ["2025-03-01T12:00Z", true],
    ["2025-03-01T12:00:59Z", true],
    ["2025-03-01T12:00:00.123456789Z", true],
    ["2024-02-29T00:00:00.000Z", true],
    ["2000-02-29T00:00:00.000Z", true],
    ["2025-02-29T00:00:00.000Z", false],
    ["1900-02-29T00:00:00.000Z", false],
    ["2025-04-31T00:00:00.000Z", false],
    ["2025-13-01T00:00:00.000Z", false],
    ["2025-00-10T00:00:00.000Z", false],
    ["2025-03-01T24:00:00.000Z", false],
    ["2025-03-01T12:60:00.000Z", false],
    ["2025-03-01T12:00:00+01:00", false],
    ["2025-03-01T12:00:00.000+00:00", false],
    ["2025-03-01 12:00:00Z", false],
    ["2025-03-01T12:00:00.Z", false],
    ["2025-03-01", false],
  ])("completedAt %s valid: %s", (completedAt, ok) => {
    const record = { schemaVersion: 1 as const, completed: true, completedAt };
    expect(S.writeOnboarding(record)).toBe(ok);
    store(KEY.onboarding, record);
    expect(S.readOnboarding()).toEqual(ok ? record : S.DEFAULT_ONBOARDING);
  });

  it("leaves an absent completedAt absent", () => {
    store(KEY.onboarding, { schemaVersion: 1, completed: false });
    expect(Object.keys(S.readOnboarding())).toEqual(["schemaVersion", "completed"]);
  });

  it("accepts what toISOString writes", () => {
    const completedAt = new Date().toISOString();
    expect(S.writeOnboarding({ schemaVersion: 1, completed: true, completedAt })).toBe(true);
  });
});

describe("focal driver map", () => {
  it("keeps every template id key, and rejects a value that is no integer", () => {
    const map = {
      schemaVersion: 1,
      byTemplate: { "starter:race-day": 44, "forked:race-day:1735689600000": 1, "": 16 },
    };
    store(KEY.focalDriver, map);
    expect(S.readFocalDriverMap()).toEqual(map);
    expect(stored(KEY.focalDriver)).toBe(JSON.stringify(map));

    store(KEY.focalDriver, { schemaVersion: 1, byTemplate: { "starter:race-day": "44" } });
    expect(S.readFocalDriverMap()).toEqual(S.DEFAULT_FOCAL_DRIVER_MAP);
    expect(S.writeFocalDriverMap({ schemaVersion: 1, byTemplate: { a: 1.5 } })).toBe(false);
  });
});

describe("lap history", () => {
  const KEY_LAPS = "vantor:lap-history";
  const session = (id: string, cars: Record<string, unknown>) => ({
    sessionId: id,
    updatedAt: 1_700_000_000_000,
    cars,
  });
  const valid = {
    schemaVersion: 1,
    sessions: [
      session("9558", {
        "4": { laps: [null, [2, 0, "inter", 1], [1, 1, "soft", 0]] },
        "16": { laps: [], retiredAtLap: 0 },
      }),
    ],
  };

  it("round-trips a recorded session", () => {
    expect(S.writeLapHistory(valid as never)).toBe(true);
    expect(S.readLapHistory()).toEqual(valid);
  });

  it.each<[string, unknown]>([
    ["a position of 0", { "4": { laps: [[0, 0, "soft", 1]] } }],
    ["an unknown compound", { "4": { laps: [[1, 0, "hypersoft", 1]] } }],
    ["a lap entry of the wrong length", { "4": { laps: [[1, 0, "soft"]] } }],
    ["a car key that is no car number", { "04": { laps: [] } }],
    ["more laps than a race has", { "4": { laps: Array<null>(122).fill(null) } }],
    [
      "more cars than a grid has",
      Object.fromEntries(Array.from({ length: 41 }, (_, i) => [String(i), { laps: [] }])),
    ],
  ])("refuses %s on read and on write", (_name, cars) => {
    const record = {
      schemaVersion: 1,
      sessions: [session("9558", cars as Record<string, unknown>)],
    };
    store(KEY_LAPS, record);
    expect(S.readLapHistory()).toEqual(S.DEFAULT_LAP_HISTORY);
    localStorage.clear();
    expect(S.writeLapHistory(record as never)).toBe(false);
    expect(stored(KEY_LAPS)).toBeNull();
  });

  it("checks a car's laps once, then holds them frozen; a new car is still checked", () => {
    const history = (cars: Record<string, unknown>) => ({
      schemaVersion: 1,
      sessions: [session("9558", cars)],
    });
    const car = { laps: [null, [2, 0, "soft", 1]] as unknown[] };
    expect(S.writeLapHistory(history({ "4": car }) as never)).toBe(true);
    // Written once, trusted after: it must not change under the store.
    expect(() => car.laps.push([1, 0, "soft", 2])).toThrow(TypeError);
    expect(Object.isFrozen(car.laps[1])).toBe(true);

    expect(
      S.writeLapHistory(history({ "4": car, "16": { laps: [[0, 0, "soft", 1]] } }) as never),
    ).toBe(false);
    // A member the record does not know is dropped from what is stored, as on any write.
    const extra = { laps: [], note: "pit wall" };
    expect(S.writeLapHistory(history({ "4": car, "16": extra }) as never)).toBe(true);
    const written = JSON.parse(stored(KEY_LAPS)!) as { sessions: Array<{ cars: unknown }> };
    expect(written.sessions[0]?.cars).toEqual({
      "4": { laps: [null, [2, 0, "soft", 1]] },
      "16": { laps: [] },
    });
    expect(Object.isFrozen(extra)).toBe(false);
  });

  it("keeps at most four sessions", () => {
    const five = {
      schemaVersion: 1,
      sessions: ["a", "b", "c", "d", "e"].map((id) => session(id, {})),
    };
    expect(S.writeLapHistory(five as never)).toBe(false);
    expect(S.writeLapHistory({ ...five, sessions: five.sessions.slice(0, 4) } as never)).toBe(true);
  });
});

describe("user templates", () => {
  const template = (): Template => ({
    schemaVersion: 17,
    id: "forked:race-day:1735689600000",
    name: "Race Day (custom)",
    description: "Mine.",
    applicableSessions: ["race", "sprint"],
    origin: "forked",
    parentId: "starter:race-day",
    gridSize: { cols: 12, rows: 12 },
    slots: [
      {
        id: "timing",
        type: "data_panel",
        position: { x: 0, y: 0, w: 2, h: 7 },
        content: { kind: "widget", widgetId: "driver-radio", props: { driverNumber: 44, x: [1] } },
        pinned: false,
      },
      {
        id: "world-feed",
        type: "video_main",
        position: { x: 2, y: 0, w: 7, h: 7 },
        content: { kind: "mv_video", feedId: "world-feed" },
        pinned: true,
        screenIndex: 7,
      },
    ],
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
  });
  const record = (...templates: unknown[]) => ({ schemaVersion: 1, templates });

  it("round-trips a template with widget props kept whole", () => {
    expect(S.writeUserTemplates(record(template()) as never)).toBe(true);
    expect(S.readUserTemplates()).toEqual(record(template()));
  });

  it("drops an undeclared key inside a slot from the returned value only", () => {
    const t = template();
    const withExtra = { ...t, slots: [{ ...t.slots[0], glow: true }, t.slots[1]] };
    const text = JSON.stringify(record(withExtra));
    store(KEY.userTemplates, text);
    expect(S.readUserTemplates()).toEqual(record(t));
    expect(stored(KEY.userTemplates)).toBe(text);
  });

  it("fills a slot's absent pinned flag with false", () => {
    const t = template();
    const { pinned: _pinned, ...slot } = t.slots[0]!;
    store(KEY.userTemplates, record({ ...t, slots: [slot] }));
    expect(S.readUserTemplates().templates[0]?.slots[0]?.pinned).toBe(false);
  });

  const broken: [string, (t: Template) => unknown][] = [
    [
      "an unknown widget id",
      (t) => ({ ...t, slots: [{ ...t.slots[0], content: { kind: "widget", widgetId: "clock" } }] }),
    ],
    [
      "an unknown content kind",
      (t) => ({ ...t, slots: [{ ...t.slots[0], content: { kind: "html" } }] }),
    ],
    [
      "props that are an array",
      (t) => ({
        ...t,
        slots: [{ ...t.slots[0], content: { kind: "widget", widgetId: "gap-chart", props: [1] } }],
      }),
    ],
    ["screenIndex 8", (t) => ({ ...t, slots: [{ ...t.slots[1], screenIndex: 8 }] })],
    [
      "a slot width of 0",
      (t) => ({ ...t, slots: [{ ...t.slots[0], position: { x: 0, y: 0, w: 0, h: 1 } }] }),
    ],
    [
      "a negative column",
      (t) => ({ ...t, slots: [{ ...t.slots[0], position: { x: -1, y: 0, w: 1, h: 1 } }] }),
    ],
    ["an unknown slot type", (t) => ({ ...t, slots: [{ ...t.slots[0], type: "video" }] })],
    ["template schemaVersion 0", (t) => ({ ...t, schemaVersion: 0 })],
    ["an unknown session type", (t) => ({ ...t, applicableSessions: ["testing"] })],
    ["an unknown origin", (t) => ({ ...t, origin: "imported" })],
    ["a 0-column grid", (t) => ({ ...t, gridSize: { cols: 0, rows: 12 } })],
    ["an impossible updatedAt", (t) => ({ ...t, updatedAt: "2025-02-29T00:00:00.000Z" })],
    ["a missing description", ({ description: _d, ...t }) => t],
  ];

  it.each(broken)("rejects the whole list for %s", (_what, breakIt) => {
    store(KEY.userTemplates, record(template(), breakIt(template())));
    expect(S.readUserTemplates()).toEqual(S.DEFAULT_USER_TEMPLATES);
    expect(S.writeUserTemplates(record(breakIt(template())) as never)).toBe(false);
  });
});

describe("schema version", () => {
  it.each([
    [KEY.settings, "readSettings", "DEFAULT_SETTINGS"],
    [KEY.favorites, "readFavorites", "DEFAULT_FAVORITES"],
    [KEY.userTemplates, "readUserTemplates", "DEFAULT_USER_TEMPLATES"],
    [KEY.onboarding, "readOnboarding", "DEFAULT_ONBOARDING"],
    [KEY.focalDriver, "readFocalDriverMap", "DEFAULT_FOCAL_DRIVER_MAP"],
  ] as const)("%s with schemaVersion 2 reads as the default", (key, read, fallback) => {
    const valid = {
      [KEY.settings]: { ...S.DEFAULT_SETTINGS, audioAnchor: false },
      [KEY.favorites]: { schemaVersion: 1, driverNumbers: [1], teams: [] },
      [KEY.userTemplates]: { schemaVersion: 1, templates: [] },
      [KEY.onboarding]: { schemaVersion: 1, completed: true },
      [KEY.focalDriver]: { schemaVersion: 1, byTemplate: { a: 1 } },
    }[key];
    store(key, valid);
    expect(S[read]()).toEqual(valid);
    store(key, { ...valid, schemaVersion: 2 });
    expect(S[read]()).toEqual(S[fallback]);
  });
});

describe("retired keys", () => {
  it("are removed by the first read of the page load, whichever store it reads", () => {
    store("vantor:custom-alerts", "[]");
    store("vantor:bookmarks", "[]");
    S.readOnboarding();
    expect(stored("vantor:custom-alerts")).toBeNull();
    expect(stored("vantor:bookmarks")).toBeNull();

    // Only once per page load.
    store("vantor:bookmarks", "[]");
    S.readFavorites();
    expect(stored("vantor:bookmarks")).toBe("[]");
  });

  it("are not touched by writes", () => {
    store("vantor:bookmarks", "[]");
    S.writeFavorites(S.DEFAULT_FAVORITES);
    expect(stored("vantor:bookmarks")).toBe("[]");
  });
});

describe("isAiConfigured", () => {
  it.each([
    [{ aiKeyKind: "byo", aiByoKey: "sk-ant-1" }, true],
    [{ aiKeyKind: "byo", aiByoKey: "   " }, false],
    [{ aiKeyKind: "byo", aiByoKey: "", aiSharedRelayUrl: "https://r", aiSharedToken: "t" }, false],
    [{ aiKeyKind: "shared", aiSharedRelayUrl: "https://relay", aiSharedToken: "t" }, true],
    [{ aiKeyKind: "shared", aiSharedRelayUrl: "https://relay", aiSharedToken: "" }, false],
    [{ aiKeyKind: "shared", aiSharedRelayUrl: " ", aiSharedToken: "t" }, false],
    [{ aiKeyKind: "none", aiByoKey: "sk-ant-1" }, false],
  ] as const)("%j → %s", (fields, expected) => {
    expect(S.isAiConfigured({ ...S.DEFAULT_SETTINGS, ...fields })).toBe(expected);
  });
});

describe("change notification", () => {
  it("announces settings and focal-driver changes on the window", () => {
    const settings = vi.fn();
    const focal = vi.fn();
    const stopSettings = S.onSettingsChanged(settings);
    const stopFocal = S.onFocalDriverChanged(focal);
    S.notifySettingsChanged();
    S.notifyFocalDriverChanged();
    stopSettings();
    stopFocal();
    S.notifySettingsChanged();
    expect(settings).toHaveBeenCalledTimes(1);
    expect(focal).toHaveBeenCalledTimes(1);
  });

  it("follows storage changes from other windows for one key", () => {
    const handler = vi.fn();
    const stop = S.onStoredKeyChanged(KEY.userTemplates, handler);
    window.dispatchEvent(new StorageEvent("storage", { key: KEY.favorites }));
    window.dispatchEvent(new StorageEvent("storage", { key: KEY.userTemplates }));
    window.dispatchEvent(new StorageEvent("storage", { key: null }));
    stop();
    window.dispatchEvent(new StorageEvent("storage", { key: KEY.userTemplates }));
    expect(handler).toHaveBeenCalledTimes(2);
  });
});

describe("credentials in a plain browser", () => {
  it("keep the secrets in memory only, for the life of the page", async () => {
    const settings = { ...fullSettings(), aiKeyKind: "byo" as const, aiByoKey: "sk-ant-secret" };
    expect(S.writeSettings(settings)).toBe(true);
    expect(stored(KEY.settings)).not.toContain("sk-ant-secret");
    expect(S.readSettings().aiByoKey).toBe("sk-ant-secret");
    expect(S.isAiConfigured(S.readSettings())).toBe(true);

    const reloaded = await freshStores();
    expect(reloaded.readSettings()).toEqual({ ...settings, aiByoKey: "" });
  });

  it("leave a credential found in stored text where it is, and say it is unprotected", () => {
    // There is no credential store to take it, and blanking it would lose it.
    store(KEY.settings, { ...fullSettings(), aiSharedToken: "relay-token" });
    expect(S.readSettings().aiSharedToken).toBe("relay-token");
    expect(S.writeSettings({ ...S.readSettings(), audioAnchor: false })).toBe(true);
    expect(JSON.parse(stored(KEY.settings)!)).toMatchObject({
      aiSharedToken: "relay-token",
      audioAnchor: false,
    });
    expect(S.readCredentialWarnings()).toEqual([{ name: "aiSharedToken", kind: "unprotected" }]);

    // Replacing it by hand drops the old text; the new one stays in memory as ever.
    expect(S.writeSettings({ ...S.readSettings(), aiSharedToken: "typed" })).toBe(true);
    expect(stored(KEY.settings)).not.toContain("relay-token");
    expect(stored(KEY.settings)).not.toContain("typed");
    expect(S.readCredentialWarnings()).toEqual([]);
  });

  it("are not changed by a write that fails", () => {
    S.writeSettings({ ...fullSettings(), aiByoKey: "first" });
    expect(
      S.writeSettings({ ...fullSettings(), aiByoKey: "second", syncDriftThresholdMs: 1 }),
    ).toBe(false);
    expect(S.readSettings().aiByoKey).toBe("first");
  });
});

describe("credentials inside the desktop host", () => {
  function hostWithKeyring(initial: Record<string, string> = {}) {
    const keyring = new Map(Object.entries(initial));
    const host = installFakeHost({
      host: (op, args) => {
        const name = String(args?.name);
        if (op === "credential_get") return Promise.resolve(keyring.get(name) ?? null);
        if (op === "credential_set") keyring.set(name, String(args?.value));
        else if (op === "credential_delete") keyring.delete(name);
        else return Promise.reject(`unknown host op ${op}`);
        return Promise.resolve(null);
      },
    });
    return { host, keyring };
  }

  it("fetch both credentials once at page load and announce them", async () => {
    const { host } = hostWithKeyring({ aiByoKey: "sk-ant-stored", aiSharedToken: "tok" });
    const changed = vi.fn();
    window.addEventListener("vantor:settings-changed", changed);
    const stores = await freshStores();
    await stores.whenCredentialsLoaded();
    window.removeEventListener("vantor:settings-changed", changed);

    expect(stores.readSettings()).toMatchObject({
      aiByoKey: "sk-ant-stored",
      aiSharedToken: "tok",
    });
    stores.readSettings();
    expect(host.host.mock.calls.filter(([op]) => op === "credential_get")).toHaveLength(2);
    expect(changed).toHaveBeenCalledTimes(1);
  });

  it("store new values, delete emptied ones and never put them in local storage", async () => {
    const { host, keyring } = hostWithKeyring({ aiSharedToken: "old-token" });
    const stores = await freshStores();
    await stores.whenCredentialsLoaded();
    host.host.mockClear();

    const next = { ...stores.readSettings(), aiByoKey: "sk-ant-new", aiSharedToken: "" };
    expect(stores.writeSettings(next)).toBe(true);
    // Writing the same values again reaches the keyring no more.
    expect(stores.writeSettings({ ...next, audioAnchor: false })).toBe(true);
    await vi.waitFor(() => expect(keyring.get("aiByoKey")).toBe("sk-ant-new"));
    await vi.waitFor(() => expect(keyring.has("aiSharedToken")).toBe(false));
    expect(host.host.mock.calls).toEqual([
      ["credential_set", { name: "aiByoKey", value: "sk-ant-new" }],
      ["credential_delete", { name: "aiSharedToken" }],
    ]);
    expect(stored(KEY.settings)).not.toContain("sk-ant-new");
    expect(JSON.parse(stored(KEY.settings)!)).toMatchObject({ aiByoKey: "", aiSharedToken: "" });
  });

  it("apply quick successive changes in order", async () => {
    const { keyring } = hostWithKeyring();
    const stores = await freshStores();
    await stores.whenCredentialsLoaded();
    stores.writeSettings({ ...fullSettings(), aiByoKey: "a" });
    stores.writeSettings({ ...fullSettings(), aiByoKey: "" });
    stores.writeSettings({ ...fullSettings(), aiByoKey: "b" });
    await vi.waitFor(() => expect(keyring.get("aiByoKey")).toBe("b"));
  });

  it("move a credential left in stored text to the credential store, then blank it", async () => {
    let confirm: (() => void) | undefined;
    const keyring = new Map<string, string>();
    installFakeHost({
      host: (op, args) => {
        if (op !== "credential_set") return Promise.resolve(null);
        return new Promise((resolve) => {
          confirm = () => {
            keyring.set(String(args?.name), String(args?.value));
            resolve(null);
          };
        });
      },
    });
    store(KEY.settings, { ...fullSettings(), aiByoKey: "sk-ant-legacy", extra: 1 });
    const stores = await freshStores();
    expect(stores.readSettings().aiByoKey).toBe("sk-ant-legacy");
    // Until the credential store has it, the text keeps it, through later writes too.
    await vi.waitFor(() => expect(confirm).toBeDefined());
    expect(stored(KEY.settings)).toContain("sk-ant-legacy");
    expect(stored(KEY.settings)).not.toContain("extra");
    expect(stores.writeSettings({ ...stores.readSettings(), audioAnchor: false })).toBe(true);
    expect(stored(KEY.settings)).toContain("sk-ant-legacy");

    confirm?.();
    await stores.whenCredentialsSettled();
    expect(keyring.get("aiByoKey")).toBe("sk-ant-legacy");
    expect(JSON.parse(stored(KEY.settings)!)).toMatchObject({ aiByoKey: "", audioAnchor: false });
    expect(stores.readSettings().aiByoKey).toBe("sk-ant-legacy");
    expect(stores.readCredentialWarnings()).toEqual([]);
  });

  it("keep a credential found in stored text there when no keyring takes it", async () => {
    installFakeHost({
      host: (op) =>
        op === "credential_set"
          ? Promise.reject("storing credential failed: no secret service")
          : Promise.resolve(null),
    });
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const changed = vi.fn();
    window.addEventListener("vantor:settings-changed", changed);
    store(KEY.settings, { ...fullSettings(), aiByoKey: "sk-ant-legacy" });
    const stores = await freshStores();
    await stores.whenCredentialsLoaded();
    expect(stores.readSettings().aiByoKey).toBe("sk-ant-legacy");
    await stores.whenCredentialsSettled();
    window.removeEventListener("vantor:settings-changed", changed);

    expect(JSON.parse(stored(KEY.settings)!)).toMatchObject({ aiByoKey: "sk-ant-legacy" });
    expect(stores.readCredentialWarnings()).toEqual([{ name: "aiByoKey", kind: "unprotected" }]);
    expect(changed).toHaveBeenCalled();

    // A key typed now cannot be kept either: it is never put in the text, and the
    // warning says it lasts only for this visit.
    stores.writeSettings({ ...stores.readSettings(), aiByoKey: "sk-ant-typed" });
    await stores.whenCredentialsSettled();
    expect(stored(KEY.settings)).not.toContain("sk-ant-");
    expect(stores.readCredentialWarnings()).toEqual([{ name: "aiByoKey", kind: "unsaved" }]);
  });

  it("let a value written during the page-load fetch win over the fetched one", async () => {
    let answer: ((value: string) => void) | undefined;
    installFakeHost({
      host: (op, args) =>
        op === "credential_get" && args?.name === "aiByoKey"
          ? new Promise((resolve) => (answer = resolve))
          : Promise.resolve(null),
    });
    const stores = await freshStores();
    await vi.waitFor(() => expect(answer).toBeDefined());
    stores.writeSettings({ ...fullSettings(), aiByoKey: "typed-now" });
    answer?.("stale-from-keyring");
    await stores.whenCredentialsLoaded();
    expect(stores.readSettings().aiByoKey).toBe("typed-now");
  });

  it("report a keyring failure without the secret", async () => {
    installFakeHost({
      host: (op) =>
        op === "credential_set" ? Promise.reject("no secret service") : Promise.resolve(null),
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const stores = await freshStores();
    await stores.whenCredentialsLoaded();
    expect(stores.writeSettings({ ...fullSettings(), aiByoKey: "sk-ant-hidden" })).toBe(true);
    await vi.waitFor(() => expect(warn).toHaveBeenCalled());
    expect(JSON.stringify(warn.mock.calls)).not.toContain("sk-ant-hidden");
    expect(JSON.stringify(warn.mock.calls)).toContain("no secret service");
    // The page keeps working with the value it was given.
    expect(stores.readSettings().aiByoKey).toBe("sk-ant-hidden");
  });
});

describe("failed saves", () => {
  it.each([
    [
      "a full storage",
      new DOMException("quota", "QuotaExceededError"),
      "full",
      "Could not save: storage is full",
    ],
    [
      "storage that refuses",
      new DOMException("denied", "SecurityError"),
      "refused",
      "Could not save: storage refused the change",
    ],
    [
      "storage that is gone",
      new TypeError("localStorage is null"),
      "refused",
      "Could not save: storage refused the change",
    ],
  ])("are announced for %s", (_case, error, reason, text) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    store(KEY.favorites, { schemaVersion: 1, driverNumbers: [44], teams: [] });
    refuseWrites(undefined, () => error);
    const failures: unknown[] = [];
    const stop = S.onSaveFailed((f) => failures.push({ ...f, text: S.saveFailureText(f) }));
    expect(S.writeFavorites({ schemaVersion: 1, driverNumbers: [1], teams: [] })).toBe(false);
    stop();
    expect(failures).toEqual([{ store: "favorites", reason, text }]);
    expect(S.readFavorites().driverNumbers).toEqual([44]);
  });

  it("are announced for a record that is not valid, and nothing else is", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const failures: unknown[] = [];
    const stop = S.onSaveFailed((f) => failures.push(f));
    expect(S.writeFocalDriverMap({ schemaVersion: 1, byTemplate: { a: 1.5 } })).toBe(false);
    expect(S.writeFocalDriverMap({ schemaVersion: 1, byTemplate: { a: 1 } })).toBe(true);
    stop();
    expect(failures).toEqual([{ store: "focalDriver", reason: "invalid" }]);
  });
});

describe("stored text that cannot be read", () => {
  // For every store: text it cannot read, and a valid record to write over it.
  const cases = [
    [
      "settings",
      "writeSettings",
      '{"schemaVersion":1,"syncDriftThresholdMs":20',
      () => ({ ...S.DEFAULT_SETTINGS, audioAnchor: false }),
    ],
    [
      "favorites",
      "writeFavorites",
      JSON.stringify({ schemaVersion: 1, driverNumbers: Array(11).fill(1), teams: [] }),
      () => ({ schemaVersion: 1, driverNumbers: [4], teams: [] }),
    ],
    [
      "userTemplates",
      "writeUserTemplates",
      JSON.stringify({ schemaVersion: 2, templates: [] }),
      () => ({ schemaVersion: 1, templates: [] }),
    ],
    [
      "onboarding",
      "writeOnboarding",
      JSON.stringify({
        schemaVersion: 1,
        completed: true,
        completedAt: "2025-03-01T12:00:00+01:00",
      }),
      () => ({ schemaVersion: 1, completed: true }),
    ],
    [
      "focalDriver",
      "writeFocalDriverMap",
      JSON.stringify({ schemaVersion: 1, byTemplate: { a: "44" } }),
      () => ({ schemaVersion: 1, byTemplate: { a: 44 } }),
    ],
  ] as const;

  it.each(cases)(
    "%s: is kept under a backup key before a write replaces it",
    (name, write, bad, valid) => {
      const key = KEY[name];
      store(key, bad);
      expect(S.readUnreadableTexts()).toEqual([{ store: name, key, text: bad }]);
      const kept = vi.fn();
      const stop = S.onUnreadableKept(kept);

      expect(S[write](valid() as never)).toBe(true);
      expect(stored(`${key}:backup`)).toBe(bad);
      expect(kept).toHaveBeenCalledTimes(1);
      expect(S.readUnreadableTexts()).toEqual([{ store: name, key: `${key}:backup`, text: bad }]);

      // Readable text is replaced as usual, with no copy.
      expect(S[write](valid() as never)).toBe(true);
      expect(kept).toHaveBeenCalledTimes(1);

      // Another unreadable text later gets a key of its own; the first copy stays.
      const worse = `${bad} `;
      store(key, worse);
      expect(S[write](valid() as never)).toBe(true);
      stop();
      expect(stored(`${key}:backup`)).toBe(bad);
      expect(stored(`${key}:backup:2`)).toBe(worse);
    },
  );

  it("is not copied twice when the same text comes back", () => {
    store(KEY.favorites, "[1]");
    S.writeFavorites(S.DEFAULT_FAVORITES);
    store(KEY.favorites, "[1]");
    S.writeFavorites(S.DEFAULT_FAVORITES);
    expect(stored("vantor:favorites:backup")).toBe("[1]");
    expect(stored("vantor:favorites:backup:2")).toBeNull();
  });

  it("is never replaced when no copy can be made: the write fails as full", () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    store(KEY.userTemplates, "{truncated");
    refuseWrites(["vantor:user-templates:backup"]);
    const failures: unknown[] = [];
    const stop = S.onSaveFailed((f) => failures.push(f.reason));
    expect(S.writeUserTemplates({ schemaVersion: 1, templates: [] })).toBe(false);
    stop();
    expect(stored(KEY.userTemplates)).toBe("{truncated");
    expect(failures).toEqual(["full"]);
  });

  it("can be discarded, kept copy and store's own text alike, but only as shown", () => {
    store(KEY.favorites, "[1]");
    S.writeFavorites(S.DEFAULT_FAVORITES);
    store(KEY.favorites, "[2]");
    const [own, copy] = [...S.readUnreadableTexts()].sort((a, b) => a.key.localeCompare(b.key));
    expect(own).toEqual({ store: "favorites", key: KEY.favorites, text: "[2]" });
    expect(copy).toEqual({ store: "favorites", key: "vantor:favorites:backup", text: "[1]" });

    // Text changed meanwhile (another window) is not thrown away unseen.
    store(KEY.favorites, "[3]");
    expect(S.discardUnreadableText(own!)).toBe(false);
    expect(S.discardUnreadableText(copy!)).toBe(true);
    expect(S.readUnreadableTexts()).toEqual([
      { store: "favorites", key: KEY.favorites, text: "[3]" },
    ]);
  });
});
