/** The timing widgets, one component per widget id. */
export { GapChart } from "./GapChart";
export { LapTimesList } from "./LapTimesList";
export { PaceHeatmap } from "./PaceHeatmap";
export { SectorTower } from "./SectorTower";
export { TelemetryPanel } from "./TelemetryPanel";
export { TimingTower } from "./TimingTower";
export { TireBadge } from "./parts";
export { TireTable } from "./TireTable";
export { WeatherSnapshot } from "./WeatherSnapshot";
