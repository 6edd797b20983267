import type { ReactNode } from "react";
import { AudibleCarContext, sampleLoudestCar } from "./audibleCar";
import type { AudibleCarSampler } from "./radioSession";
import { useRadioSession } from "./useRadioSession";

/** Runs the radio for the session page and tells its views which car is heard. */
export function RadioSession({
  sampleAudibleCar = sampleLoudestCar,
  children,
}: {
  sampleAudibleCar?: AudibleCarSampler;
  children: ReactNode;
}) {
  useRadioSession({ sampleAudibleCar });
  return (
    <AudibleCarContext.Provider value={sampleAudibleCar}>{children}</AudibleCarContext.Provider>
  );
}
