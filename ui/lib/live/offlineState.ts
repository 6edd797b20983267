import { deepFreeze } from "../deepFreeze";
import type { LiveTimingState } from "../mv/snapshot";

/** What every view shows before MultiViewer has answered once. */
export const OFFLINE_STATE: LiveTimingState = deepFreeze<LiveTimingState>({
  session: {
    id: "mv:offline",
    type: "race",
    raceName: "—",
    circuitId: "unknown",
    currentLap: 0,
    flagState: "green",
    status: "inactive",
    weather: { airTempC: 0, trackTempC: 0, humidity: 0, windKph: 0, condition: "dry" },
  },
  drivers: {},
  liveDrivers: [],
  raceControl: [],
  telemetry: {},
});
