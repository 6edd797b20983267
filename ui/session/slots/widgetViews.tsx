/**
 * Which component draws each widget. An id without a view here draws the generic
 * placeholder, so a new widget is one line in this map.
 */
import type { ComponentType } from "react";
import { GlossaryWidget } from "../../common/glossary/Glossary";
import { KeyMomentsWidget } from "../spoiler/KeyMomentsWidget";
import type { WidgetId } from "../templates";
import type { WidgetProps } from "../widgetTypes";
import {
  ChampionshipsCombined,
  ConstructorsChampionshipPanel,
  DriversChampionshipPanel,
} from "../widgets/championship/ChampionshipWidgets";
import { PitHistoryWidget, PitWindowWidget } from "../widgets/pit/PitWidgets";
import { RaceControlFeed } from "../widgets/race-control/RaceControlFeed";
import { DriverRadioWidget } from "../widgets/radio/DriverRadioWidget";
import { TrackMap } from "../widgets/track-map/TrackMap";
import {
  GapChart,
  LapTimesList,
  PaceHeatmap,
  SectorTower,
  TelemetryPanel,
  TimingTower,
  TireTable,
  WeatherSnapshot,
} from "../widgets/timing";

/** What a slot hands its widget; `driverNumber` only reaches `driver-radio`. */
export type SlotWidgetProps = WidgetProps & { driverNumber?: number };

export const WIDGET_VIEWS: Partial<Record<WidgetId, ComponentType<SlotWidgetProps>>> = {
  "timing-tower": TimingTower,
  "race-control-feed": RaceControlFeed,
  "telemetry-panel": TelemetryPanel,
  "tire-table": TireTable,
  "gap-chart": GapChart,
  "weather-snapshot": WeatherSnapshot,
  "lap-times-list": LapTimesList,
  "pace-heatmap": PaceHeatmap,
  "sector-tower": SectorTower,
  "championship-panel": DriversChampionshipPanel,
  "constructors-panel": ConstructorsChampionshipPanel,
  "championships-combined": ChampionshipsCombined,
  "pit-window": PitWindowWidget,
  "pit-history": PitHistoryWidget,
  "key-moments": KeyMomentsWidget,
  "glossary-quick": GlossaryWidget,
  "driver-radio": DriverRadioWidget,
  "track-map": TrackMap,
};
