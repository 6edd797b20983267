/**
 * Voice questions heard by the desktop host: the microphone is recorded natively and
 * recognised by the installed speech model, because the app's web view has no speech
 * recognition of its own. Outside the host none of this exists.
 */
import { z } from "zod";
import * as bridge from "./bridge";

export const VoiceStatusSchema = z.object({
  listening: z.boolean(),
  session: z.number().int().nullable(),
  model: z.string().nullable(),
  continuous: z.boolean(),
});
export type VoiceStatus = z.infer<typeof VoiceStatusSchema>;

export const VoiceTranscriptSchema = z.object({
  session: z.number().int(),
  text: z.string(),
  final: z.boolean(),
  confidence: z.number(),
  captured_started_at_ms: z.number().int(),
  captured_ended_at_ms: z.number().int(),
});
export type VoiceTranscript = z.infer<typeof VoiceTranscriptSchema>;

/** The one event that closes a listening session, after its last transcript. */
export const VoiceClosingSchema = z.object({
  session: z.number().int(),
  listening: z.literal(false),
  error: z.string().nullable(),
  message: z.string(),
});
export type VoiceClosing = z.infer<typeof VoiceClosingSchema>;

/** Error words for a failed start, as a web speech recogniser would name them. */
export const MODEL_NOT_INSTALLED = "model-not-installed";

/** The error word for the host's refusal to start listening. */
export function voiceStartErrorWord(message: string): string {
  if (message.startsWith("speech model ") && message.includes("not downloaded")) {
    return MODEL_NOT_INSTALLED;
  }
  if (message.startsWith("no microphone") || message.startsWith("reading the microphone")) {
    return "audio-capture";
  }
  return "recognizer-failed";
}

/** Whether the host can listen for voice questions (only inside the desktop app). */
export function voiceAvailable(): boolean {
  return bridge.isDesktopHost();
}

function parse<T>(schema: z.ZodType<T>, value: unknown): T {
  const parsed = schema.safeParse(value);
  if (!parsed.success) throw new Error("malformed voice status from the desktop host");
  return parsed.data;
}

/** Rejects with the host's error text when listening cannot start. */
export async function startVoice(modelLabel: string, continuous: boolean): Promise<VoiceStatus> {
  return parse(VoiceStatusSchema, await bridge.invoke("voice_start", { modelLabel, continuous }));
}

/**
 * Stops `session` (when it is still the one listening). Without `discard` the
 * utterance under way is still recognised before the session closes.
 */
export async function stopVoice(session: number, discard: boolean): Promise<VoiceStatus> {
  return parse(VoiceStatusSchema, await bridge.invoke("voice_stop", { session, discard }));
}

function onEvent<T>(event: string, schema: z.ZodType<T>, handler: (payload: T) => void) {
  return bridge.listen(event, (payload) => {
    const parsed = schema.safeParse(payload);
    if (parsed.success) handler(parsed.data);
    else console.warn(`[voice] dropped malformed ${event} payload`);
  });
}

export function onVoiceTranscript(handler: (t: VoiceTranscript) => void): () => void {
  return onEvent("voice:transcript", VoiceTranscriptSchema, handler);
}

export function onVoiceClosing(handler: (c: VoiceClosing) => void): () => void {
  return onEvent("voice:state", VoiceClosingSchema, handler);
}
