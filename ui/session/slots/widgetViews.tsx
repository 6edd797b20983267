/**
 * Which component draws each widget. An id without a view here draws the generic
 * placeholder, so a new widget is one line in this map.
 */
import type { ComponentType } from "react";
import { GlossaryWidget } from "../../common/glossary/Glossary";
import { KeyMomentsWidget } from "../spoiler/KeyMomentsWidget";
import type { WidgetId } from "../templates";
import type { WidgetProps } from "../widgetTypes";
import { RaceControlFeed } from "../widgets/race-control/RaceControlFeed";

/** What a slot hands its widget; `driverNumber` only reaches `driver-radio`. */
export type SlotWidgetProps = WidgetProps & { driverNumber?: number };

export const WIDGET_VIEWS: Partial<Record<WidgetId, ComponentType<SlotWidgetProps>>> = {
  "race-control-feed": RaceControlFeed,
  "key-moments": KeyMomentsWidget,
  "glossary-quick": GlossaryWidget,
};
