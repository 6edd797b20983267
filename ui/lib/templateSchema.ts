/**
 * The stored form of a layout template: the Template and Slot records and their
 * validators. The built-in starters and the editing helpers live with the session
 * page; these records are what settings and local storage keep.
 */
import { z } from "zod";
import { deepFreeze } from "./deepFreeze";
import { SessionTypeSchema } from "./sessionType";
import { TimestampSchema } from "./timestamp";

export const WIDGET_IDS = [
  "timing-tower",
  "race-control-feed",
  "track-map",
  "telemetry-panel",
  "championship-panel",
  "constructors-panel",
  "championships-combined",
  "tire-table",
  "gap-chart",
  "weather-snapshot",
  "team-radio-feed",
  "sector-tower",
  "lap-times-list",
  "pit-history",
  "pit-window",
  "pace-heatmap",
  "final-standings",
  "replay-timeline",
  "key-moments",
  "driver-radio",
  "glossary-quick",
] as const;
export const WidgetIdSchema = z.enum(WIDGET_IDS);
export type WidgetId = z.infer<typeof WidgetIdSchema>;

export const SLOT_TYPES = [
  "video_main",
  "video_secondary",
  "data_panel",
  "data_strip",
  "chat",
] as const;
export const SlotTypeSchema = z.enum(SLOT_TYPES);
export type SlotType = z.infer<typeof SlotTypeSchema>;

const positiveInt = z.number().int().min(1);
const nonNegativeInt = z.number().int().min(0);

export const GridSizeSchema = z.object({ cols: positiveInt, rows: positiveInt });
export type GridSize = z.infer<typeof GridSizeSchema>;

export const DEFAULT_GRID_SIZE: GridSize = deepFreeze({ cols: 12, rows: 12 });

export const SlotPositionSchema = z.object({
  x: nonNegativeInt,
  y: nonNegativeInt,
  w: positiveInt,
  h: positiveInt,
});
export type SlotPosition = z.infer<typeof SlotPositionSchema>;

export const SlotContentSchema = z.discriminatedUnion("kind", [
  z.object({ kind: z.literal("mv_video"), feedId: z.string() }),
  z.object({
    kind: z.literal("widget"),
    widgetId: WidgetIdSchema,
    // Props are data handed to the widget: every key is kept, values are anything.
    props: z.record(z.string(), z.unknown()).optional(),
  }),
  z.object({ kind: z.literal("ai_chat") }),
  z.object({ kind: z.literal("empty") }),
]);
export type SlotContent = z.infer<typeof SlotContentSchema>;

export const SlotSchema = z.object({
  id: z.string(),
  type: SlotTypeSchema,
  position: SlotPositionSchema,
  content: SlotContentSchema,
  pinned: z.boolean().default(false),
  zIndex: z.number().int().optional(),
  screenIndex: z.number().int().min(0).max(7).optional(),
});
export type Slot = z.infer<typeof SlotSchema>;

export const TemplateSchema = z.object({
  schemaVersion: positiveInt,
  id: z.string(),
  name: z.string(),
  description: z.string(),
  applicableSessions: z.array(SessionTypeSchema),
  origin: z.enum(["starter", "forked", "custom"]),
  parentId: z.string().optional(),
  gridSize: GridSizeSchema,
  slots: z.array(SlotSchema),
  createdAt: TimestampSchema.optional(),
  updatedAt: TimestampSchema.optional(),
});
export type Template = z.infer<typeof TemplateSchema>;
