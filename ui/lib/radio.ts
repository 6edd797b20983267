/** Native radio transcription service, reached through the host bridge. */
import { z } from "zod";
import * as bridge from "./bridge";

export const ModelInfoSchema = z.object({
  label: z.string(),
  path: z.string().nullable(),
  size_bytes: z.number().int().nullable(),
  installed: z.boolean(),
});
export type ModelInfo = z.infer<typeof ModelInfoSchema>;

export const RadioStatusSchema = z.object({
  running: z.boolean(),
  active_model: z.string().nullable(),
  installed_models: z.array(ModelInfoSchema),
});
export type RadioStatus = z.infer<typeof RadioStatusSchema>;

export const TranscriptSchema = z.object({
  captured_started_at_ms: z.number().int(),
  captured_ended_at_ms: z.number().int(),
  text: z.string(),
  confidence: z.number(),
});
export type Transcript = z.infer<typeof TranscriptSchema>;

export const ModelProgressSchema = z.object({
  label: z.string(),
  downloaded_bytes: z.number().int(),
  total_bytes: z.number().int().nullable(),
});
export type ModelProgress = z.infer<typeof ModelProgressSchema>;

export const RADIO_DOWNLOAD_UNAVAILABLE =
  "Whisper model download is only available inside the Vantor desktop app.";

function fallbackStatus(): RadioStatus {
  return { running: false, active_model: null, installed_models: [] };
}

function parseOrThrow<T>(schema: z.ZodType<T>, value: unknown, what: string): T {
  const parsed = schema.safeParse(value);
  if (!parsed.success) throw new Error(`malformed ${what} from the desktop host`);
  return parsed.data;
}

async function radioCommand(
  cmd: string,
  args?: Record<string, unknown>,
): Promise<RadioStatus | null> {
  if (!bridge.isDesktopHost()) return null;
  return parseOrThrow(RadioStatusSchema, await bridge.invoke(cmd, args), "radio status");
}

/** Whether the page runs inside the desktop host, where the radio exists at all. */
export function radioAvailable(): Promise<boolean> {
  return Promise.resolve(bridge.isDesktopHost());
}

export async function getRadioStatus(): Promise<RadioStatus> {
  try {
    return (await radioCommand("radio_status")) ?? fallbackStatus();
  } catch {
    return fallbackStatus();
  }
}

/** Rejects with the native error text when the service cannot start. */
export async function startRadio(modelLabel: string): Promise<RadioStatus> {
  return (await radioCommand("radio_start", { modelLabel })) ?? fallbackStatus();
}

export async function stopRadio(): Promise<RadioStatus> {
  return (await radioCommand("radio_stop")) ?? fallbackStatus();
}

export async function downloadRadioModel(modelLabel: string): Promise<ModelInfo> {
  if (!bridge.isDesktopHost()) throw new Error(RADIO_DOWNLOAD_UNAVAILABLE);
  const result = await bridge.invoke("radio_download_model", { modelLabel });
  return parseOrThrow(ModelInfoSchema, result, "model info");
}

function onEvent<T>(
  event: string,
  schema: z.ZodType<T>,
  handler: (payload: T) => void,
): () => void {
  return bridge.listen(event, (payload) => {
    const parsed = schema.safeParse(payload);
    if (parsed.success) handler(parsed.data);
    else console.warn(`[radio] dropped malformed ${event} payload`);
  });
}

export function onTranscript(handler: (transcript: Transcript) => void): () => void {
  return onEvent("radio:transcript", TranscriptSchema, handler);
}

export function onModelProgress(handler: (progress: ModelProgress) => void): () => void {
  return onEvent("radio:model-progress", ModelProgressSchema, handler);
}

export function onRadioStatus(handler: (status: RadioStatus) => void): () => void {
  return onEvent("radio:status", RadioStatusSchema, handler);
}
