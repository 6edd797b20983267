/**
 * A page of timing widgets for the redraw benchmark (bench/timing-redraw.mjs) and
 * for looking at them in a real browser. Not part of the application.
 *
 * "race-day" places the timing widgets of the Race Day starter on its 12 × 12 grid
 * (tower, weather, pace heatmap); "all" shows every timing widget.
 */
import type { ComponentType, CSSProperties } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import "../common/app.css";
import type { LiveTimingState } from "../lib/mv/snapshot";
import type { SpoilerMode } from "../session/spoiler/spoilerStore";
import type { WidgetProps } from "../session/widgetTypes";
import {
  GapChart,
  LapTimesList,
  PaceHeatmap,
  TelemetryPanel,
  TimingTower,
  TireTable,
  WeatherSnapshot,
} from "../session/widgets/timing/index";
import { syntheticRace } from "./raceFixture";

type Cell = [x: number, y: number, w: number, h: number, View: ComponentType<WidgetProps>];

export const LAYOUTS: Readonly<Record<string, readonly Cell[]>> = {
  "race-day": [
    [0, 0, 2, 7, TimingTower],
    [3, 10, 2, 2, WeatherSnapshot],
    [7, 10, 2, 2, PaceHeatmap],
  ],
  all: [
    [0, 0, 2, 12, TimingTower],
    [2, 0, 2, 6, LapTimesList],
    [2, 6, 2, 6, TireTable],
    [4, 0, 5, 4, GapChart],
    [4, 4, 5, 4, PaceHeatmap],
    [9, 0, 3, 3, WeatherSnapshot],
    [9, 3, 3, 5, TelemetryPanel],
    [4, 8, 2, 2, WeatherSnapshot],
    [6, 8, 3, 2, PaceHeatmap],
  ],
};

const slotStyle = ([x, y, w, h]: Cell): CSSProperties => ({
  gridColumn: `${x + 1} / span ${w}`,
  gridRow: `${y + 1} / span ${h}`,
  minWidth: 0,
  minHeight: 0,
  overflow: "hidden",
  border: "1px solid var(--border)",
  borderRadius: 4,
  background: "var(--panel)",
});

function Page({
  layout,
  state,
  currentLap,
  spoilerMode,
}: {
  layout: readonly Cell[];
  state: LiveTimingState;
  currentLap: number;
  spoilerMode: SpoilerMode;
}) {
  return (
    <div
      style={{
        display: "grid",
        gridTemplateColumns: "repeat(12, minmax(0, 1fr))",
        gridTemplateRows: "repeat(12, minmax(0, 1fr))",
        gap: 4,
        height: "100vh",
        padding: 4,
        boxSizing: "border-box",
      }}
    >
      {layout.map((cell, i) => {
        const View = cell[4];
        return (
          <div key={i} style={slotStyle(cell)}>
            <View state={state} currentLap={currentLap} spoilerMode={spoilerMode} />
          </div>
        );
      })}
    </div>
  );
}

/** The race after `poll` polls of 3 s: about 30 polls a lap, gaps moving a little each poll. */
export function raceAtPoll(poll: number, totalLaps = 57): LiveTimingState {
  const lap = Math.min(totalLaps, 1 + Math.floor(poll / 30));
  const state = syntheticRace({ lap, totalLaps });
  const drift = (poll % 30) * 0.011;
  state.liveDrivers = state.liveDrivers.map((d) => {
    const gap = /^\+(\d+\.\d+)$/.exec(d.gapToLeader);
    return gap === null ? d : { ...d, gapToLeader: `+${(Number(gap[1]) + drift).toFixed(3)}` };
  });
  return state;
}

export interface RedrawHarness {
  /** Draws the state of one poll, then forces style and layout; returns the time taken in ms. */
  redraw(poll: number): number;
}

export function mountHarness(
  container: HTMLElement,
  layoutName: string,
  spoilerMode: SpoilerMode,
  viewerLap?: number,
): RedrawHarness {
  const layout = LAYOUTS[layoutName] ?? LAYOUTS["race-day"]!;
  const root = createRoot(container);
  return {
    redraw(poll) {
      const state = raceAtPoll(poll);
      const currentLap = viewerLap ?? state.session.currentLap;
      performance.mark("timing-redraw-start");
      flushSync(() =>
        root.render(
          <Page layout={layout} state={state} currentLap={currentLap} spoilerMode={spoilerMode} />,
        ),
      );
      // Reading a layout property makes the browser recalculate style and lay out now.
      void container.offsetHeight;
      performance.mark("timing-redraw-end");
      return performance.measure("timing-redraw", "timing-redraw-start", "timing-redraw-end")
        .duration;
    },
  };
}
