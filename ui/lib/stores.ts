/**
 * Everything the interface remembers between runs, as validated JSON in local storage.
 * There is no cache: every read parses and validates anew, and a record that fails
 * validation reads as its default without being repaired or overwritten.
 *
 * The assistant's two credentials never sit in local storage: inside the desktop host
 * they live in the operating system's credential store (mirrored in memory for the
 * page's life), and outside it only in memory.
 */
import { z } from "zod";
import { TemplateSchema } from "../session/templates";
import type { CredentialName } from "./bridge";
import { deepFreeze } from "./deepFreeze";
import { loadBridge } from "./loadBridge";
import { TimestampSchema } from "./timestamp";

export const STORAGE_PREFIX = "vantor";

export const STORAGE_KEYS = {
  settings: `${STORAGE_PREFIX}:settings`,
  favorites: `${STORAGE_PREFIX}:favorites`,
  userTemplates: `${STORAGE_PREFIX}:user-templates`,
  onboarding: `${STORAGE_PREFIX}:onboarding`,
  focalDriver: `${STORAGE_PREFIX}:focal-driver`,
} as const;

const RETIRED_KEYS = [`${STORAGE_PREFIX}:custom-alerts`, `${STORAGE_PREFIX}:bookmarks`];

export const SETTINGS_CHANGED_EVENT = "vantor:settings-changed";
export const FOCAL_DRIVER_CHANGED_EVENT = "vantor:focal-driver-changed";

const version = z.literal(1);
const int = (min: number, max: number) => z.number().int().min(min).max(max);

// ---------------------------------------------------------------------------
// Schemas. Field order is the stored order. `.default` applies only to absent
// fields; a present but invalid value fails the whole record.

export const SettingsSchema = z.object({
  schemaVersion: version,
  syncDriftThresholdMs: int(50, 2000),
  syncCheckIntervalMs: int(500, 30000),
  audioAnchor: z.boolean(),
  spoilerDefault: z.enum(["live", "delayed"]),
  aiKeyKind: z.enum(["byo", "shared", "none"]),
  aiByoKey: z.string().default(""),
  aiSharedRelayUrl: z.string().default(""),
  aiSharedToken: z.string().default(""),
  aiProactiveEnabled: z.boolean().default(true),
  aiProactiveMinIntervalSec: int(30, 600).default(90),
  aiProactiveTypeRaceControl: z.boolean().default(true),
  aiProactiveTypeChampionship: z.boolean().default(true),
  aiProactiveTypePitStop: z.boolean().default(true),
  aiProactiveTypeFastestLap: z.boolean().default(true),
  aiProactiveTypeWeather: z.boolean().default(true),
  aiProactiveTypeTireLife: z.boolean().default(true),
  aiProactiveTypeLeadChange: z.boolean().default(true),
  aiBattleCamObserverEnabled: z.boolean().default(true),
  aiBattleCamAutoswitchEnabled: z.boolean().default(true),
  aiVoiceEnabled: z.boolean().default(false),
  aiVoiceAutoSendMs: int(0, 5000).default(0),
  aiVoiceLang: z.string().min(2).max(15).default("en-US"),
  notificationsEnabled: z.boolean().default(false),
  aiRadioEnabled: z.boolean().default(false),
  aiRadioModel: z.enum(["tiny.en", "base.en", "small.en"]).default("tiny.en"),
  aiChatRadioContextCount: int(0, 50).default(12),
});
export type Settings = z.infer<typeof SettingsSchema>;

export const FavoritesSchema = z.object({
  schemaVersion: version,
  driverNumbers: z.array(z.number().int()).max(10),
  teams: z.array(z.string()).max(10),
});
export type Favorites = z.infer<typeof FavoritesSchema>;

export const UserTemplatesSchema = z.object({
  schemaVersion: version,
  templates: z.array(TemplateSchema),
});
export type UserTemplates = z.infer<typeof UserTemplatesSchema>;

export const OnboardingSchema = z.object({
  schemaVersion: version,
  completed: z.boolean(),
  completedAt: TimestampSchema.optional(),
});
export type Onboarding = z.infer<typeof OnboardingSchema>;

export const FocalDriverMapSchema = z.object({
  schemaVersion: version,
  // Template ids are data: every key is kept.
  byTemplate: z.record(z.string(), z.number().int()),
});
export type FocalDriverMap = z.infer<typeof FocalDriverMapSchema>;

export const DEFAULT_SETTINGS: Settings = deepFreeze({
  schemaVersion: 1,
  syncDriftThresholdMs: 300,
  syncCheckIntervalMs: 3000,
  audioAnchor: true,
  spoilerDefault: "live",
  aiKeyKind: "none",
  aiByoKey: "",
  aiSharedRelayUrl: "",
  aiSharedToken: "",
  aiProactiveEnabled: true,
  aiProactiveMinIntervalSec: 90,
  aiProactiveTypeRaceControl: true,
  aiProactiveTypeChampionship: true,
  aiProactiveTypePitStop: true,
  aiProactiveTypeFastestLap: true,
  aiProactiveTypeWeather: true,
  aiProactiveTypeTireLife: true,
  aiProactiveTypeLeadChange: true,
  aiBattleCamObserverEnabled: true,
  aiBattleCamAutoswitchEnabled: true,
  aiVoiceEnabled: false,
  aiVoiceAutoSendMs: 0,
  aiVoiceLang: "en-US",
  notificationsEnabled: false,
  aiRadioEnabled: false,
  aiRadioModel: "tiny.en",
  aiChatRadioContextCount: 12,
});

export const DEFAULT_FAVORITES: Favorites = deepFreeze({
  schemaVersion: 1,
  driverNumbers: [],
  teams: [],
});

export const DEFAULT_USER_TEMPLATES: UserTemplates = deepFreeze({
  schemaVersion: 1,
  templates: [],
});

export const DEFAULT_ONBOARDING: Onboarding = deepFreeze({ schemaVersion: 1, completed: false });

export const DEFAULT_FOCAL_DRIVER_MAP: FocalDriverMap = deepFreeze({
  schemaVersion: 1,
  byTemplate: {},
});

// ---------------------------------------------------------------------------
// The common read and write rules.

let retiredKeysRemoved = false;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function readStore<T extends object>(
  key: string,
  schema: z.ZodType<T, unknown>,
  fallback: T,
  toStored: (record: T) => T = (record) => record,
): { record: T; raw: unknown } {
  try {
    if (!retiredKeysRemoved) {
      retiredKeysRemoved = true;
      for (const retired of RETIRED_KEYS) {
        try {
          localStorage.removeItem(retired);
        } catch {
          // Removal is best effort; the keys are inert.
        }
      }
    }
    const text = localStorage.getItem(key);
    if (text === null) return { record: fallback, raw: undefined };
    let raw: unknown;
    try {
      raw = JSON.parse(text);
    } catch {
      return { record: fallback, raw: undefined };
    }
    const parsed = schema.safeParse(raw);
    if (!parsed.success) return { record: fallback, raw: undefined };
    const record = parsed.data;
    if (isPlainObject(raw) && Object.keys(raw).some((k) => !Object.hasOwn(record, k))) {
      try {
        localStorage.setItem(key, JSON.stringify(toStored(record)));
      } catch {
        // The next successful write replaces the text anyway.
      }
    }
    return { record, raw };
  } catch {
    return { record: fallback, raw: undefined };
  }
}

function writeStore<T>(
  key: string,
  schema: z.ZodType<T, unknown>,
  record: unknown,
  toStored: (record: T) => T = (r) => r,
): T | null {
  const parsed = schema.safeParse(record);
  if (!parsed.success) return null;
  try {
    localStorage.setItem(key, JSON.stringify(toStored(parsed.data)));
    return parsed.data;
  } catch {
    return null;
  }
}

// ---------------------------------------------------------------------------
// Credentials.

const CREDENTIAL_NAMES: readonly CredentialName[] = ["aiByoKey", "aiSharedToken"];

const credentialsInMemory: Record<CredentialName, string> = { aiByoKey: "", aiSharedToken: "" };
// Bumped on every local change, so a slow initial load cannot undo a newer value.
const credentialRevision: Record<CredentialName, number> = { aiByoKey: 0, aiSharedToken: 0 };
// Host operations per credential run in order, so a quick set-then-clear ends cleared.
const credentialQueue: Record<CredentialName, Promise<void>> = {
  aiByoKey: Promise.resolve(),
  aiSharedToken: Promise.resolve(),
};

function persistCredential(name: CredentialName, value: string): void {
  credentialQueue[name] = credentialQueue[name].then(async () => {
    const bridge = await loadBridge();
    if (!bridge.isDesktopHost()) return;
    try {
      if (value === "") await bridge.deleteCredential(name);
      else await bridge.storeCredential(name, value);
    } catch (error) {
      // The error comes from the host and never carries the secret itself.
      console.warn(
        `[settings] could not update ${name} in the credential store:`,
        error instanceof Error ? error.message : error,
      );
    }
  });
}

function setCredential(name: CredentialName, value: string): void {
  if (credentialsInMemory[name] === value) return;
  credentialsInMemory[name] = value;
  credentialRevision[name] += 1;
  persistCredential(name, value);
}

async function loadCredentials(): Promise<void> {
  const bridge = await loadBridge();
  if (!bridge.isDesktopHost()) return;
  let changed = false;
  await Promise.all(
    CREDENTIAL_NAMES.map(async (name) => {
      const revision = credentialRevision[name];
      try {
        const value = await bridge.readCredential(name);
        if (value !== null && credentialRevision[name] === revision) {
          changed ||= credentialsInMemory[name] !== value;
          credentialsInMemory[name] = value;
        }
      } catch (error) {
        console.warn(
          `[settings] could not read ${name} from the credential store:`,
          error instanceof Error ? error.message : error,
        );
      }
    }),
  );
  // Views that read settings before the credentials arrived must look again.
  if (changed) notifySettingsChanged();
}

const credentialsLoaded = loadCredentials();

/** Resolves once the page-load read of the credential store has finished. */
export function whenCredentialsLoaded(): Promise<void> {
  return credentialsLoaded;
}

function withoutCredentials(settings: Settings): Settings {
  return { ...settings, aiByoKey: "", aiSharedToken: "" };
}

// ---------------------------------------------------------------------------
// The five stores.

export function readSettings(): Settings {
  const { record, raw } = readStore(
    STORAGE_KEYS.settings,
    SettingsSchema,
    DEFAULT_SETTINGS,
    withoutCredentials,
  );
  if (record === DEFAULT_SETTINGS && raw === undefined && !hasCredentials()) return record;

  // An earlier version kept the credentials in the stored record: move them out and
  // blank them there now.
  const legacy = CREDENTIAL_NAMES.filter((name) => record[name] !== "");
  if (legacy.length > 0) {
    for (const name of legacy) setCredential(name, record[name]);
    try {
      localStorage.setItem(STORAGE_KEYS.settings, JSON.stringify(withoutCredentials(record)));
    } catch {
      // Storage refused the rewrite; the next successful write blanks them.
    }
  }
  return {
    ...record,
    aiByoKey: credentialsInMemory.aiByoKey,
    aiSharedToken: credentialsInMemory.aiSharedToken,
  };
}

function hasCredentials(): boolean {
  return CREDENTIAL_NAMES.some((name) => credentialsInMemory[name] !== "");
}

export function writeSettings(settings: Settings): boolean {
  const stored = writeStore(STORAGE_KEYS.settings, SettingsSchema, settings, withoutCredentials);
  if (stored === null) return false;
  for (const name of CREDENTIAL_NAMES) setCredential(name, stored[name]);
  return true;
}

export function readFavorites(): Favorites {
  return readStore(STORAGE_KEYS.favorites, FavoritesSchema, DEFAULT_FAVORITES).record;
}

export function writeFavorites(favorites: Favorites): boolean {
  return writeStore(STORAGE_KEYS.favorites, FavoritesSchema, favorites) !== null;
}

export function readUserTemplates(): UserTemplates {
  return readStore(STORAGE_KEYS.userTemplates, UserTemplatesSchema, DEFAULT_USER_TEMPLATES).record;
}

export function writeUserTemplates(userTemplates: UserTemplates): boolean {
  return writeStore(STORAGE_KEYS.userTemplates, UserTemplatesSchema, userTemplates) !== null;
}

export function readOnboarding(): Onboarding {
  return readStore(STORAGE_KEYS.onboarding, OnboardingSchema, DEFAULT_ONBOARDING).record;
}

export function writeOnboarding(onboarding: Onboarding): boolean {
  return writeStore(STORAGE_KEYS.onboarding, OnboardingSchema, onboarding) !== null;
}

export function readFocalDriverMap(): FocalDriverMap {
  return readStore(STORAGE_KEYS.focalDriver, FocalDriverMapSchema, DEFAULT_FOCAL_DRIVER_MAP).record;
}

export function writeFocalDriverMap(map: FocalDriverMap): boolean {
  return writeStore(STORAGE_KEYS.focalDriver, FocalDriverMapSchema, map) !== null;
}

// ---------------------------------------------------------------------------

export function isAiConfigured(settings: Settings): boolean {
  switch (settings.aiKeyKind) {
    case "byo":
      return settings.aiByoKey.trim() !== "";
    case "shared":
      return settings.aiSharedRelayUrl.trim() !== "" && settings.aiSharedToken.trim() !== "";
    case "none":
      return false;
  }
}

// ---------------------------------------------------------------------------
// Change notification. Storage tells nobody in the same page, so writers announce
// their changes and readers listen.

export function notifySettingsChanged(): void {
  window.dispatchEvent(new Event(SETTINGS_CHANGED_EVENT));
}

export function notifyFocalDriverChanged(): void {
  window.dispatchEvent(new Event(FOCAL_DRIVER_CHANGED_EVENT));
}

export function onSettingsChanged(handler: () => void): () => void {
  window.addEventListener(SETTINGS_CHANGED_EVENT, handler);
  return () => window.removeEventListener(SETTINGS_CHANGED_EVENT, handler);
}

export function onFocalDriverChanged(handler: () => void): () => void {
  window.addEventListener(FOCAL_DRIVER_CHANGED_EVENT, handler);
  return () => window.removeEventListener(FOCAL_DRIVER_CHANGED_EVENT, handler);
}

/**
 * Calls the handler when another window of the same origin changes the given key
 * (or clears storage altogether).
 */
export function onStoredKeyChanged(key: string, handler: () => void): () => void {
  const listener = (event: StorageEvent) => {
    if (event.key === null || event.key === key) handler();
  };
  window.addEventListener("storage", listener);
  return () => window.removeEventListener("storage", listener);
}
