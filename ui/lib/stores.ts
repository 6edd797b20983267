/**
 * Everything the interface remembers between runs, as validated JSON in local storage.
 * There is no cache: every read parses and validates anew, and a record that fails
 * validation reads as its default without being repaired. Stored text that cannot be
 * read (from a newer version, or damaged) is never simply overwritten: the write that
 * replaces it first keeps it under a backup key, so the user can still copy it out.
 * Every failed write is announced, so the page can say that it was not saved.
 *
 * The assistant's two credentials never sit in local storage: inside the desktop host
 * they live in the operating system's credential store (mirrored in memory for the
 * page's life), and outside it only in memory.
 */
import { z } from "zod";
import * as bridge from "./bridge";
import type { CredentialName } from "./bridge";
import { deepFreeze } from "./deepFreeze";
import { TemplateSchema } from "./templateSchema";
import { TimestampSchema } from "./timestamp";

export const STORAGE_PREFIX = "vantor";

export const STORAGE_KEYS = {
  settings: `${STORAGE_PREFIX}:settings`,
  favorites: `${STORAGE_PREFIX}:favorites`,
  userTemplates: `${STORAGE_PREFIX}:user-templates`,
  onboarding: `${STORAGE_PREFIX}:onboarding`,
  focalDriver: `${STORAGE_PREFIX}:focal-driver`,
  lapHistory: `${STORAGE_PREFIX}:lap-history`,
} as const;
export type StoreName = keyof typeof STORAGE_KEYS;

/** Unreadable text of a store is kept under its key followed by this (and ":2", ":3"…). */
export const BACKUP_SUFFIX = ":backup";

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
  /** How large the session page draws its text: at a desk, across a room, on a TV. */
  textSize: z.enum(["normal", "large", "tv"]).default("normal"),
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

/** How much lap history is kept: a few sessions, each a full race of a full grid. */
export const LAP_HISTORY_LIMITS = Object.freeze({ sessions: 4, laps: 120, cars: 40 });

// One car at the end of one lap: [position, pit stops, tyre compound, tyre age in laps].
// A tuple keeps a whole race of a full grid to a few kilobytes.
const LapEntrySchema = z.tuple([
  int(1, 99),
  int(0, 99),
  z.enum(["soft", "medium", "hard", "inter", "wet"]),
  int(0, 999),
]);
export type LapEntry = z.infer<typeof LapEntrySchema>;

const CarLapsSchema = z.object({
  /** Indexed by lap; null where the lap was not seen. */
  laps: z.array(LapEntrySchema.nullable()).max(LAP_HISTORY_LIMITS.laps + 1),
  /** The session's lap when the car was seen retiring. */
  retiredAtLap: int(0, LAP_HISTORY_LIMITS.laps).optional(),
});
export type CarLaps = z.infer<typeof CarLapsSchema>;

function lapHistorySchemaOf(carLaps: z.ZodType<CarLaps>) {
  const session = z.object({
    sessionId: z.string().min(1).max(200),
    /** Milliseconds since the epoch of the last change; the oldest session goes first. */
    updatedAt: z.number().int().nonnegative(),
    cars: z
      .record(z.string().regex(/^(?:0|[1-9]\d{0,5})$/), carLaps)
      .refine((cars) => Object.keys(cars).length <= LAP_HISTORY_LIMITS.cars),
  });
  return z.object({
    schemaVersion: version,
    sessions: z.array(session).max(LAP_HISTORY_LIMITS.sessions),
  });
}

export const LapHistorySchema = lapHistorySchemaOf(CarLapsSchema);
export type LapHistory = z.infer<typeof LapHistorySchema>;
export type SessionLapHistory = LapHistory["sessions"][number];

// The page writes the lap history whenever a car completes a lap, which in a race is
// nearly every poll, and checking all of it each time (up to four sessions of a full
// grid) cost the page's script more than the rest of the poll. The recorder replaces a
// car's laps rather than editing them, so laps that passed the check exactly as given
// are frozen and not checked again. Anything else is checked, and stripped, as before.
const checkedCarLaps = new WeakSet<object>();
const ExactCarLapsSchema = CarLapsSchema.strict();
const CarLapsOnWriteSchema = z.unknown().transform((value, ctx): CarLaps => {
  if (typeof value === "object" && value !== null && checkedCarLaps.has(value)) {
    return value as CarLaps;
  }
  if (ExactCarLapsSchema.safeParse(value).success) {
    checkedCarLaps.add(deepFreeze(value as CarLaps));
    return value as CarLaps;
  }
  const parsed = CarLapsSchema.safeParse(value);
  if (parsed.success) return parsed.data;
  ctx.addIssue({ code: "custom", message: parsed.error.message });
  return z.NEVER;
});
const LapHistoryWriteSchema = lapHistorySchemaOf(CarLapsOnWriteSchema);

// Fields without a schema default must be present in a stored record; their values
// for a new user are given here, every other one comes from the schema.
export const DEFAULT_SETTINGS: Settings = deepFreeze(
  SettingsSchema.parse({
    schemaVersion: 1,
    syncDriftThresholdMs: 300,
    syncCheckIntervalMs: 3000,
    audioAnchor: true,
    spoilerDefault: "live",
    aiKeyKind: "none",
  }),
);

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

export const DEFAULT_LAP_HISTORY: LapHistory = deepFreeze({ schemaVersion: 1, sessions: [] });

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
    // Left as it is: the next write keeps a copy before it replaces it.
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

/** Why a write did not happen. */
export type SaveFailureReason = "full" | "refused" | "invalid";

export interface SaveFailure {
  store: StoreName;
  reason: SaveFailureReason;
}

const FAILURE_TEXT: Record<SaveFailureReason, string> = {
  full: "Could not save: storage is full",
  refused: "Could not save: storage refused the change",
  invalid: "Could not save: the change is not valid",
};

/** The sentence the user sees for a failed save. */
export function saveFailureText(failure: SaveFailure): string {
  return FAILURE_TEXT[failure.reason];
}

function failureReason(error: unknown): SaveFailureReason {
  // Browsers name the quota error differently (and older ones only give code 22).
  if (
    error instanceof DOMException &&
    (error.name === "QuotaExceededError" ||
      error.name === "NS_ERROR_DOM_QUOTA_REACHED" ||
      error.code === 22)
  ) {
    return "full";
  }
  return "refused";
}

const saveFailureListeners = new Set<(failure: SaveFailure) => void>();
const unreadableKeptListeners = new Set<() => void>();

// The latest failure, kept so that a view subscribing late still learns of it.
let latestSaveFailure: SaveFailure | null = null;

function reportSaveFailure(store: StoreName, reason: SaveFailureReason): void {
  console.warn(`[storage] ${store}: ${FAILURE_TEXT[reason]}`);
  const failure = { store, reason };
  latestSaveFailure = failure;
  for (const listener of [...saveFailureListeners]) listener(failure);
}

/** The latest failed save of this page load (a new object for each), or null. */
export function readLatestSaveFailure(): SaveFailure | null {
  return latestSaveFailure;
}

function isReadable(text: string, schema: z.ZodType<unknown, unknown>): boolean {
  try {
    return schema.safeParse(JSON.parse(text)).success;
  } catch {
    return false;
  }
}

function backupKeyAt(key: string, n: number): string {
  return n === 1 ? `${key}${BACKUP_SUFFIX}` : `${key}${BACKUP_SUFFIX}:${n}`;
}

/** The backup keys of a store in use, oldest first. */
function backupKeys(key: string): string[] {
  const keys: string[] = [];
  // Numbered without gaps except where the user discarded one; a short scan past a
  // gap finds the rest.
  for (let n = 1, misses = 0; misses < 8; n++) {
    const candidate = backupKeyAt(key, n);
    if (localStorage.getItem(candidate) === null) misses++;
    else {
      keys.push(candidate);
      misses = 0;
    }
  }
  return keys;
}

// The text this page last wrote under each key: it was validated before it was written,
// so finding it there again needs no second reading (the lap history is written at
// every lap a car completes, and read back whole before each write).
const lastWritten = new Map<string, string>();

/**
 * Before a write replaces text that does not read as a valid record, copy that text
 * to a free backup key (unless an identical copy is already kept). Throws when the
 * copy cannot be stored, so that the write is refused rather than losing it.
 */
function keepUnreadable(store: StoreName): void {
  const key = STORAGE_KEYS[store];
  const text = localStorage.getItem(key);
  // Readable means readable by the store's own read, whatever the write checks with.
  if (text === null || text === lastWritten.get(key) || isReadable(text, STORE_SCHEMAS[store])) {
    return;
  }
  const kept = backupKeys(key);
  if (kept.some((k) => localStorage.getItem(k) === text)) return;
  let n = 1;
  while (localStorage.getItem(backupKeyAt(key, n)) !== null) n++;
  localStorage.setItem(backupKeyAt(key, n), text);
  for (const listener of [...unreadableKeptListeners]) listener();
}

function writeStore<T>(
  store: StoreName,
  schema: z.ZodType<T, unknown>,
  record: unknown,
  toStored: (record: T) => T = (r) => r,
): T | null {
  const key = STORAGE_KEYS[store];
  const parsed = schema.safeParse(record);
  if (!parsed.success) {
    reportSaveFailure(store, "invalid");
    return null;
  }
  try {
    keepUnreadable(store);
    const text = JSON.stringify(toStored(parsed.data));
    localStorage.setItem(key, text);
    lastWritten.set(key, text);
    return parsed.data;
  } catch (error) {
    reportSaveFailure(store, failureReason(error));
    return null;
  }
}

/** One piece of stored text that could not be read: a store's own, or a kept copy. */
export interface UnreadableText {
  store: StoreName;
  /** The storage key holding the text. */
  key: string;
  text: string;
}

const STORE_SCHEMAS: Record<StoreName, z.ZodType<unknown, unknown>> = {
  settings: SettingsSchema,
  favorites: FavoritesSchema,
  userTemplates: UserTemplatesSchema,
  onboarding: OnboardingSchema,
  focalDriver: FocalDriverMapSchema,
  lapHistory: LapHistorySchema,
};

/**
 * Every stored text that reads as a default because it could not be read, and every
 * copy kept of such text, store by store. Nothing when storage is unavailable.
 */
export function readUnreadableTexts(): UnreadableText[] {
  const out: UnreadableText[] = [];
  try {
    for (const store of Object.keys(STORAGE_KEYS) as StoreName[]) {
      const key = STORAGE_KEYS[store];
      const text = localStorage.getItem(key);
      if (text !== null && !isReadable(text, STORE_SCHEMAS[store])) out.push({ store, key, text });
      for (const backup of backupKeys(key)) {
        const kept = localStorage.getItem(backup);
        if (kept !== null && kept !== text) out.push({ store, key: backup, text: kept });
      }
    }
  } catch {
    // Storage unavailable: there is nothing to show.
  }
  return out;
}

/**
 * Throws away one unreadable text for good: a kept copy, or the store's own text
 * (which then reads as the default, as before). Answers whether it is gone.
 */
export function discardUnreadableText(entry: UnreadableText): boolean {
  try {
    if (localStorage.getItem(entry.key) !== entry.text) return false;
    localStorage.removeItem(entry.key);
    return true;
  } catch {
    return false;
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
// A value an earlier version left in the stored settings text. It stays there, in
// the clear, until the credential store has confirmed that it holds it: blanking it
// sooner loses it for good when no keyring is running.
const leftInStoredText: Record<CredentialName, string> = { aiByoKey: "", aiSharedToken: "" };
// The last value the credential store confirmed, so a text that cannot be blanked
// (storage refusing writes) does not send it there again on every read.
const confirmed: Record<CredentialName, string | null> = { aiByoKey: null, aiSharedToken: null };
// Whether the credential store refused the last change of each credential.
const refusedByKeyring: Record<CredentialName, boolean> = {
  aiByoKey: false,
  aiSharedToken: false,
};

/**
 * Where a credential the user has is kept when the credential store cannot take it:
 * "unprotected" when it stays in the stored settings text, in the clear; "unsaved"
 * when it lives only in this page and is gone after a restart.
 */
export type CredentialWarning = { name: CredentialName; kind: "unprotected" | "unsaved" };

/** Credentials that are not safely kept in the credential store, and how they are kept. */
export function readCredentialWarnings(): CredentialWarning[] {
  const out: CredentialWarning[] = [];
  for (const name of CREDENTIAL_NAMES) {
    const value = credentialsInMemory[name];
    if (value !== "" && value === leftInStoredText[name]) out.push({ name, kind: "unprotected" });
    else if (value !== "" && refusedByKeyring[name]) out.push({ name, kind: "unsaved" });
  }
  return out;
}

function persistCredential(name: CredentialName, value: string): void {
  credentialQueue[name] = credentialQueue[name].then(async () => {
    if (!bridge.isDesktopHost()) return;
    let refused = false;
    try {
      if (value === "") await bridge.deleteCredential(name);
      else await bridge.storeCredential(name, value);
    } catch (error) {
      refused = true;
      // The error comes from the host and never carries the secret itself.
      console.warn(
        `[settings] could not update ${name} in the credential store:`,
        error instanceof Error ? error.message : error,
      );
    }
    const wasRefused = refusedByKeyring[name];
    refusedByKeyring[name] = refused;
    if (!refused) confirmed[name] = value;
    const confirmedFromText = !refused && value !== "" && leftInStoredText[name] === value;
    if (confirmedFromText) {
      leftInStoredText[name] = "";
      blankInStoredText(name, value);
    }
    if (wasRefused !== refused || confirmedFromText) notifySettingsChanged();
  });
}

/** Removes a credential from the stored settings text, if that text still holds it. */
function blankInStoredText(name: CredentialName, value: string): void {
  try {
    const text = localStorage.getItem(STORAGE_KEYS.settings);
    if (text === null) return;
    const parsed = SettingsSchema.safeParse(JSON.parse(text));
    if (!parsed.success || parsed.data[name] !== value) return;
    localStorage.setItem(
      STORAGE_KEYS.settings,
      JSON.stringify(storedForm({ ...parsed.data, [name]: "" })),
    );
  } catch {
    // It stays in the text; the next page load moves it again.
  }
}

function setCredential(name: CredentialName, value: string): void {
  if (credentialsInMemory[name] === value) return;
  credentialsInMemory[name] = value;
  credentialRevision[name] += 1;
  // A new value replaces the one found in the text; that one is no longer wanted.
  if (value !== leftInStoredText[name]) leftInStoredText[name] = "";
  persistCredential(name, value);
}

async function loadCredentials(): Promise<void> {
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

/** Resolves once every credential change made so far has reached the credential store. */
export async function whenCredentialsSettled(): Promise<void> {
  await Promise.all(CREDENTIAL_NAMES.map((name) => credentialQueue[name]));
}

/**
 * The settings record as local storage keeps it: credentials blank, except one still
 * waiting there for the credential store to take it.
 */
function storedForm(settings: Settings): Settings {
  const keep = (name: CredentialName) =>
    leftInStoredText[name] !== "" && settings[name] === leftInStoredText[name]
      ? settings[name]
      : "";
  return { ...settings, aiByoKey: keep("aiByoKey"), aiSharedToken: keep("aiSharedToken") };
}

// ---------------------------------------------------------------------------
// The stores.

export function readSettings(): Settings {
  // A rewrite on read only drops undeclared keys; credentials in the text stay there.
  const { record, raw } = readStore(STORAGE_KEYS.settings, SettingsSchema, DEFAULT_SETTINGS);
  if (record === DEFAULT_SETTINGS && raw === undefined && !hasCredentials()) return record;

  // An earlier version kept the credentials in the stored record: hand them to the
  // credential store, which blanks them in the text once it has them.
  for (const name of CREDENTIAL_NAMES) {
    const value = record[name];
    if (value === "" || value === leftInStoredText[name] || value === confirmed[name]) continue;
    leftInStoredText[name] = value;
    if (credentialsInMemory[name] !== value) {
      credentialsInMemory[name] = value;
      credentialRevision[name] += 1;
    }
    persistCredential(name, value);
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
  const stored = writeStore("settings", SettingsSchema, settings, storedForm);
  if (stored === null) return false;
  for (const name of CREDENTIAL_NAMES) setCredential(name, stored[name]);
  return true;
}

export function readFavorites(): Favorites {
  return readStore(STORAGE_KEYS.favorites, FavoritesSchema, DEFAULT_FAVORITES).record;
}

export function writeFavorites(favorites: Favorites): boolean {
  return writeStore("favorites", FavoritesSchema, favorites) !== null;
}

export function readUserTemplates(): UserTemplates {
  return readStore(STORAGE_KEYS.userTemplates, UserTemplatesSchema, DEFAULT_USER_TEMPLATES).record;
}

export function writeUserTemplates(userTemplates: UserTemplates): boolean {
  return writeStore("userTemplates", UserTemplatesSchema, userTemplates) !== null;
}

export function readOnboarding(): Onboarding {
  return readStore(STORAGE_KEYS.onboarding, OnboardingSchema, DEFAULT_ONBOARDING).record;
}

export function writeOnboarding(onboarding: Onboarding): boolean {
  return writeStore("onboarding", OnboardingSchema, onboarding) !== null;
}

export function readFocalDriverMap(): FocalDriverMap {
  return readStore(STORAGE_KEYS.focalDriver, FocalDriverMapSchema, DEFAULT_FOCAL_DRIVER_MAP).record;
}

export function writeFocalDriverMap(map: FocalDriverMap): boolean {
  return writeStore("focalDriver", FocalDriverMapSchema, map) !== null;
}

/** Positions and tyres the page saw at the end of each lap, for watching behind live. */
export function readLapHistory(): LapHistory {
  return readStore(STORAGE_KEYS.lapHistory, LapHistorySchema, DEFAULT_LAP_HISTORY).record;
}

export function writeLapHistory(history: LapHistory): boolean {
  return writeStore("lapHistory", LapHistoryWriteSchema, history) !== null;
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

/** Calls the handler with every save that a store refused or that storage failed. */
export function onSaveFailed(handler: (failure: SaveFailure) => void): () => void {
  saveFailureListeners.add(handler);
  return () => saveFailureListeners.delete(handler);
}

/** Calls the handler whenever a write has kept unreadable text under a backup key. */
export function onUnreadableKept(handler: () => void): () => void {
  unreadableKeptListeners.add(handler);
  return () => unreadableKeptListeners.delete(handler);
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
