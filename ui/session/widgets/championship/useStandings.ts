/** The standings a championship widget starts from, fetched while it is shown. */
import { useEffect, useState } from "react";
import type { ConstructorStanding, DriverStanding } from "../../../lib/season";
import { requestStandings } from "./standings";

export interface FetchedStandings {
  /** Undefined until the answer for the current season and round has arrived. */
  drivers: DriverStanding[] | undefined;
  constructors: ConstructorStanding[] | undefined;
}

interface Held {
  key: string;
  drivers?: DriverStanding[];
  constructors?: ConstructorStanding[];
}

const keyOf = (season: number, round: number | null | undefined) =>
  `${season}/${round === null ? "none" : (round ?? "latest")}`;

/**
 * Both standings lists for `season` after `round` (the latest when undefined, none
 * when null),
 * requested at once and stored each as it arrives. A new season or round aborts the
 * requests in flight and drops their answers; until the new answers are in, the
 * widget loads again rather than showing the old baseline (a switch to delayed mode
 * must not keep showing standings that already hold this round's result).
 */
export function useStandings(season: number, round: number | null | undefined): FetchedStandings {
  const key = keyOf(season, round);
  const [held, setHeld] = useState<Held>({ key });

  useEffect(() => {
    const controller = new AbortController();
    const request = requestStandings(season, round, controller.signal);
    const store = (patch: Omit<Held, "key">) => {
      setHeld((prev) => ({ ...(prev.key === key ? prev : { key }), ...patch }));
    };
    // An aborted request answers undefined; the signal is checked as well, so that an
    // answer that lands after the abort is dropped whatever it carries.
    void request.drivers.then((drivers) => {
      if (drivers !== undefined && !controller.signal.aborted) store({ drivers });
    });
    void request.constructors.then((constructors) => {
      if (constructors !== undefined && !controller.signal.aborted) store({ constructors });
    });
    return () => controller.abort();
  }, [season, round, key]);

  return held.key === key
    ? { drivers: held.drivers, constructors: held.constructors }
    : { drivers: undefined, constructors: undefined };
}
