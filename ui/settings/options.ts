/**
 * The fixed choices and small rules of the settings page, kept apart from the views
 * so they can be tested without rendering.
 */
import type { Settings } from "../lib/stores";

export const VOICE_LANGUAGES: ReadonlyArray<{ value: string; label: string }> = [
  { value: "en-US", label: "English (United States)" },
  { value: "en-GB", label: "English (United Kingdom)" },
  { value: "es-ES", label: "Spanish (Spain)" },
  { value: "es-MX", label: "Spanish (Mexico)" },
  { value: "fr-FR", label: "French (France)" },
  { value: "de-DE", label: "German (Germany)" },
  { value: "it-IT", label: "Italian (Italy)" },
  { value: "pt-BR", label: "Portuguese (Brazil)" },
  { value: "nl-NL", label: "Dutch (Netherlands)" },
  { value: "ja-JP", label: "Japanese (Japan)" },
  { value: "zh-CN", label: "Chinese (Simplified)" },
];

export type WhisperModel = Settings["aiRadioModel"];

export const WHISPER_MODEL_INFO: Readonly<
  Record<WhisperModel, { label: string; size: string; note: string }>
> = {
  "tiny.en": {
    label: "Tiny English",
    size: "~75 MB",
    note: "Fast on weak CPUs. Mishears noisy radio occasionally.",
  },
  "base.en": {
    label: "Base English",
    size: "~140 MB",
    note: "Recommended on desktops with 6+ cores. Best balance.",
  },
  "small.en": {
    label: "Small English",
    size: "~470 MB",
    note: "Slow on weaker CPUs but most accurate.",
  },
};

export const WHISPER_MODELS = Object.keys(WHISPER_MODEL_INFO) as WhisperModel[];

/** Every key Anthropic issues starts with this. */
export const ANTHROPIC_KEY_PREFIX = "sk-ant-";

export const ANTHROPIC_CONSOLE_KEYS_URL = "https://console.anthropic.com/settings/keys";

/** Settings edited through number fields, with their ranges and steps. */
export type NumberSetting =
  | "syncDriftThresholdMs"
  | "syncCheckIntervalMs"
  | "aiVoiceAutoSendMs"
  | "aiProactiveMinIntervalSec"
  | "aiChatRadioContextCount";

export const NUMBER_RANGES: Readonly<
  Record<NumberSetting, { min: number; max: number; step: number }>
> = {
  syncDriftThresholdMs: { min: 50, max: 2000, step: 10 },
  syncCheckIntervalMs: { min: 500, max: 30000, step: 100 },
  aiVoiceAutoSendMs: { min: 0, max: 5000, step: 100 },
  aiProactiveMinIntervalSec: { min: 30, max: 600, step: 10 },
  aiChatRadioContextCount: { min: 0, max: 50, step: 1 },
};

/**
 * The value a typed text stands for, or null when it is to be ignored: not a whole
 * number, or outside the range. An emptied field counts as 0.
 */
export function acceptedNumber(text: string, range: { min: number; max: number }): number | null {
  const trimmed = text.trim();
  const value = trimmed === "" ? 0 : Number(trimmed);
  if (!Number.isInteger(value) || value < range.min || value > range.max) return null;
  return value === 0 ? 0 : value; // "-0" is 0
}

/** Whether a non-empty key is not one Anthropic would have issued. */
export function lacksKeyPrefix(key: string): boolean {
  const trimmed = key.trim();
  return trimmed !== "" && !trimmed.startsWith(ANTHROPIC_KEY_PREFIX);
}

/** Bytes as decimal megabytes with one decimal: "12.3". */
export function megabytes(bytes: number): string {
  return (bytes / 1_000_000).toFixed(1);
}

/** How far the download bar is filled, in percent; a fixed 40 % while the total is unknown. */
export function downloadPercent(downloaded: number, total: number | null): number {
  if (total === null) return 40;
  if (total <= 0) return 100;
  return Math.min(100, Math.max(0, (downloaded / total) * 100));
}

/** The amount line of a running download: "12.3 MB" or "12.3 MB / 75.0 MB". */
export function downloadAmount(downloaded: number, total: number | null): string {
  const done = `${megabytes(downloaded)} MB`;
  return total === null ? done : `${done} / ${megabytes(total)} MB`;
}
