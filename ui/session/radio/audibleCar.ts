/**
 * Which car the user is hearing: the car of MultiViewer's loudest unmuted stream.
 * The session page provides the sampler to the radio views through a context, so
 * tests (and pages without MultiViewer) can hand in their own.
 */
import { createContext, useContext } from "react";
import { postGraphql } from "../../lib/mv/client";
import { AUDIO_PLAYERS_QUERY } from "../../lib/mv/operations";
import { audioEntries, loudestAudible } from "../video/audio";
import type { AudibleCarSampler } from "./radioSession";

/** The loudest audible stream's car; rejects when MultiViewer does not answer. */
export const sampleLoudestCar: AudibleCarSampler = async () => {
  const answer = await postGraphql(AUDIO_PLAYERS_QUERY);
  if (!answer.ok) throw new Error("MultiViewer did not answer the players query");
  return loudestAudible(audioEntries(answer.data))?.driverNumber ?? null;
};

export const AudibleCarContext = createContext<AudibleCarSampler | null>(null);

export function useAudibleCarSampler(): AudibleCarSampler | null {
  return useContext(AudibleCarContext);
}
