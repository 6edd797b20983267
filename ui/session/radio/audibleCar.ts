/**
 * Which car the user is hearing: the car of MultiViewer's loudest unmuted stream.
 * The session page provides the sampler to the radio views through a context, so
 * tests (and pages without MultiViewer) can hand in their own.
 */
import { createContext, useContext } from "react";
import { z } from "zod";
import { requestGraphql } from "../../lib/mv/client";
import { AUDIO_PLAYERS_QUERY } from "../../lib/mv/operations";
import type { AudibleCarSampler } from "./radioSession";

const AudioPlayersSchema = z.object({
  data: z.object({
    players: z.array(
      z.object({
        driverData: z.object({ driverNumber: z.number().nullish() }).nullish(),
        state: z.object({ muted: z.boolean().nullish(), volume: z.number().nullish() }).nullish(),
      }),
    ),
  }),
});

/** The loudest audible stream's car; rejects when MultiViewer does not answer. */
export const sampleLoudestCar: AudibleCarSampler = async () => {
  const response = await requestGraphql(AUDIO_PLAYERS_QUERY);
  if (!response.ok) throw new Error(`MultiViewer answered ${response.status}`);
  const body = AudioPlayersSchema.parse(await response.json());
  let loudest: { volume: number; car: number | null } | null = null;
  for (const p of body.data.players) {
    const volume = p.state?.volume ?? 0;
    if (p.state?.muted === true || volume <= 0) continue;
    if (loudest === null || volume > loudest.volume)
      loudest = { volume, car: p.driverData?.driverNumber ?? null };
  }
  return loudest?.car ?? null;
};

export const AudibleCarContext = createContext<AudibleCarSampler | null>(null);

export function useAudibleCarSampler(): AudibleCarSampler | null {
  return useContext(AudibleCarContext);
}
