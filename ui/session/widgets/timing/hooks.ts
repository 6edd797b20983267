/** React glue the timing widgets share: favourites read once, histories. */
import { useState } from "react";
import type { LiveTimingState } from "../../../lib/mv/snapshot";
import { readFavorites } from "../../../lib/stores";
import { GAP_HISTORY } from "./gapChart";
import { PACE_HISTORY } from "./paceHeatmap";
import { SECTOR_HISTORY } from "./sectorTower";
import type { SessionHistory } from "./sessionHistory";
import { PART_LAPS_HISTORY } from "./timingTower";

/** The favourite car numbers, read once when the widget is shown. */
export function useFavoritesOnce(): readonly number[] {
  const [favorites] = useState(() => readFavorites().driverNumbers);
  return favorites;
}

/**
 * The page-level history of the shown session with `state` folded in. The fold runs
 * during render and is idempotent per state, so the first draw of a state already
 * includes it, however many views fold the same state.
 */
export function useSessionHistory<H>(
  store: SessionHistory<H>,
  state: LiveTimingState | null,
  empty: H,
): H {
  return state === null ? empty : store.fold(state);
}

/**
 * Folds every new state into the charts' page-level histories, so a chart added by a
 * slot edit later in the session already has the laps polled before it was shown.
 * Called by the page above the grid, so a state is folded before any chart draws it.
 */
export function useRecordChartHistories(state: LiveTimingState | null): void {
  if (state === null) return;
  GAP_HISTORY.fold(state);
  PACE_HISTORY.fold(state);
  SECTOR_HISTORY.fold(state);
  PART_LAPS_HISTORY.fold(state);
}
