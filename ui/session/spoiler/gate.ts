/**
 * The live state as a viewer behind live may see it: cars in their order at the
 * viewer's lap, and nothing of what happened to them after it. Every widget draws
 * from this, so none of them can give the race away on its own. No React here.
 */
import type { LiveDriver, LiveSession, LiveTimingState } from "../../lib/mv/snapshot";
import type { SessionType } from "../../lib/sessionType";
import type { SessionLapHistory } from "../../lib/stores";
import { placeAtLap, retiredFromLap, type KnownPlace } from "./lapHistory";
import type { SpoilerMode } from "./spoilerStore";

export interface GatedView {
  state: LiveTimingState;
  /** Cars whose tyre at the viewer's lap is unknown: their badge must not show today's. */
  hiddenTires: ReadonlySet<number>;
  /** Said in the widget when what it shows is not the whole truth of the lap. */
  notice: string | undefined;
  /**
   * Which widgets say it: an unknown order concerns only the lists of cars; a session
   * hidden whole concerns every widget that draws from it.
   */
  noticeScope: "car-lists" | "all";
}

/** Races and sprints count laps; practice and qualifying only run a clock. */
export function sessionHasLaps(type: SessionType): boolean {
  return type === "race" || type === "sprint";
}

/**
 * Whether the viewer is held back from the newest timing: in delayed mode, behind
 * the lap the timing has reached, or in any session without laps (there is no lap
 * to show it as of).
 */
export function isGated(
  session: Pick<LiveSession, "type" | "currentLap">,
  lap: number,
  spoilerMode: SpoilerMode,
): boolean {
  return spoilerMode === "delayed" && (!sessionHasLaps(session.type) || lap < session.currentLap);
}

export const NO_LAPS_NOTICE =
  "Delayed mode hides this session's order and times. Switch to LIVE to see them.";

export function unknownOrderNotice(lap: number): string {
  return `Positions at lap ${lap} unknown — cars listed by number.`;
}

export function partlyUnknownNotice(lap: number): string {
  return `Some positions at lap ${lap} unknown — those cars listed by number.`;
}

const NONE: ReadonlySet<number> = new Set();

interface Placed {
  driver: LiveDriver;
  place: KnownPlace | undefined;
  retired: boolean;
}

// Running cars with a place by place (the lap's own before a lapped car's older
// one), then running cars without one by number, then the retired.
function compare(a: Placed, b: Placed): number {
  if (a.retired !== b.retired) return a.retired ? 1 : -1;
  if ((a.place === undefined) !== (b.place === undefined)) return a.place === undefined ? 1 : -1;
  if (a.place !== undefined && b.place !== undefined && !a.retired) {
    return a.place.position - b.place.position || b.place.lap - a.place.lap;
  }
  return a.driver.number - b.driver.number;
}

/**
 * The state to draw for a viewer at `lap`. Unchanged when not gated. In a session
 * without laps nothing of the running order is left. Behind live in a race: each car
 * at its place at that lap (position 0 when unknown), retired only from the lap it
 * retired on, out of the pit lane, with the pit stops and tyre of that lap where the
 * page recorded them; race-control messages and lap positions after the lap are gone.
 * Times and gaps stay for the widgets to mask, which they do whenever the viewer is
 * behind, and the histories the charts keep read them.
 */
export function gateState(
  state: LiveTimingState,
  history: SessionLapHistory | undefined,
  lap: number,
  spoilerMode: SpoilerMode,
): GatedView {
  if (!isGated(state.session, lap, spoilerMode)) {
    return { state, hiddenTires: NONE, notice: undefined, noticeScope: "car-lists" };
  }
  if (!sessionHasLaps(state.session.type)) {
    const { lapPositions: _later, ...rest } = state;
    return {
      state: { ...rest, liveDrivers: [], raceControl: [], telemetry: {} },
      hiddenTires: NONE,
      notice: NO_LAPS_NOTICE,
      noticeScope: "all",
    };
  }

  const placed: Placed[] = state.liveDrivers.map((driver) => {
    const from = retiredFromLap(driver, history);
    return {
      driver,
      place: placeAtLap(driver, lap, state.lapPositions, history),
      retired: from !== undefined && from <= lap,
    };
  });
  placed.sort(compare);

  const hiddenTires = new Set<number>();
  const liveDrivers = placed.map(({ driver, place, retired }): LiveDriver => {
    const entry = place?.entry;
    if (entry === undefined) hiddenTires.add(driver.number);
    const { lapsCompleted: _later, ...rest } = driver;
    return {
      ...rest,
      position: place?.position ?? 0,
      retired,
      inPit: false,
      ...(entry !== undefined && {
        pitStops: entry[1],
        tire: { compound: entry[2], age: entry[3] },
      }),
    };
  });

  const unknown = placed.filter((p) => !p.retired && p.place === undefined).length;
  const running = placed.filter((p) => !p.retired).length;
  let notice: string | undefined;
  if (running > 0 && unknown === running) notice = unknownOrderNotice(lap);
  else if (unknown > 0) notice = partlyUnknownNotice(lap);

  const gated: LiveTimingState = {
    ...state,
    liveDrivers,
    raceControl: state.raceControl.filter((m) => (m.lap ?? 0) <= lap),
  };
  if (state.lapPositions !== undefined) {
    gated.lapPositions = Object.fromEntries(
      Object.entries(state.lapPositions).map(([n, series]) => [n, series.slice(0, lap + 1)]),
    );
  }
  return { state: gated, hiddenTires, notice, noticeScope: "car-lists" };
}
