/** What the session page hands the widgets it draws. */
import type { LiveTimingState } from "../lib/mv/snapshot";
import type { SpoilerMode } from "./spoiler/spoilerStore";

export type { SpoilerMode };

/**
 * The spoiler inputs: `currentLap` is the viewer's lap when there is one, otherwise
 * the session's current lap.
 */
export interface WidgetSpoilerProps {
  currentLap: number;
  spoilerMode: SpoilerMode;
}

/** What every gated widget receives: the newest live state (null before any) and the spoiler inputs. */
export interface WidgetProps extends WidgetSpoilerProps {
  state: LiveTimingState | null;
  /**
   * Cars whose tyre at the viewer's lap is unknown while the state is shown as of that
   * lap: their badge shows no compound rather than today's.
   */
  hiddenTires?: ReadonlySet<number>;
}
