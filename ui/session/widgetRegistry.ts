/**
 * The widget catalogue: every widget a slot can hold, with what the slot editor and
 * the placeholder tile show. Entries are in catalogue order, the order the editor
 * lists them in.
 */
import { deepFreeze } from "../lib/deepFreeze";
import { ALL_SESSION_TYPES, type SessionType, type SlotType, type WidgetId } from "./templates";

export interface WidgetEntry {
  id: WidgetId;
  displayName: string;
  description: string;
  /** The slot types that may hold the widget. */
  slotTypes: readonly SlotType[];
  /** Sessions the widget is meant for; informational only. */
  applicableSessions: readonly SessionType[];
  spoilerSafe: true;
  naturalShape: "tall" | "wide" | "square";
  experimental?: true;
}

const PANEL: readonly SlotType[] = ["data_panel"];
const PANEL_OR_STRIP: readonly SlotType[] = ["data_panel", "data_strip"];
const ALL = ALL_SESSION_TYPES;
const RACES: readonly SessionType[] = ["race", "sprint"];

type Entry = Omit<WidgetEntry, "id" | "spoilerSafe">;

function entries<T extends Record<WidgetId, Entry>>(table: T): { [K in WidgetId]: WidgetEntry } {
  const out = {} as Record<WidgetId, WidgetEntry>;
  for (const [id, entry] of Object.entries(table) as [WidgetId, Entry][]) {
    out[id] = { id, ...entry, spoilerSafe: true };
  }
  return out;
}

export const WIDGET_REGISTRY: Readonly<Record<WidgetId, WidgetEntry>> = deepFreeze(
  entries({
    "timing-tower": {
      displayName: "Timing Tower",
      description: "Live positions, gaps, last lap, tire compound, tire age.",
      slotTypes: PANEL_OR_STRIP,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "race-control-feed": {
      displayName: "Race Control",
      description: "Race control message feed with optional AI translation.",
      slotTypes: PANEL_OR_STRIP,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "track-map": {
      displayName: "Track Map",
      description: "Static circuit SVG with live car positions and marshal sectors.",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "square",
    },
    "telemetry-panel": {
      displayName: "Telemetry",
      description: "Speed, gear, throttle, brake, RPM, DRS for the focal driver.",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "square",
    },
    "championship-panel": {
      displayName: "Drivers' Championship",
      description:
        "Top 10 drivers projected onto the current race result, with up/down arrows vs. pre-race standings.",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "constructors-panel": {
      displayName: "Constructors' Championship",
      description:
        'Top 10 constructors with both drivers folded in — "if the race ended now" projection with movement arrows.',
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "championships-combined": {
      displayName: "Championships",
      description:
        "Drivers' + Constructors' projected standings side by side. Same live math as the dedicated panels, packed into one slot (top 6 each).",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "square",
    },
    "tire-table": {
      displayName: "Tire Ages",
      description: "Compound and age laps per driver.",
      slotTypes: PANEL,
      applicableSessions: RACES,
      naturalShape: "tall",
    },
    "gap-chart": {
      displayName: "Gap Chart",
      description: "Time-series gap to leader over the race for selected drivers.",
      slotTypes: PANEL_OR_STRIP,
      applicableSessions: RACES,
      naturalShape: "wide",
    },
    "weather-snapshot": {
      displayName: "Weather",
      description: "Air/track temp, wind, rainfall, humidity, conditions.",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "square",
    },
    "team-radio-feed": {
      displayName: "Team Radio",
      description: "Radio messages with timestamps and audio playback.",
      slotTypes: PANEL_OR_STRIP,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "sector-tower": {
      displayName: "Sector Tower",
      description: "Per-driver sector deltas vs personal/session best.",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "lap-times-list": {
      displayName: "Lap Times",
      description: "Lap-by-lap times, optionally filtered to one driver.",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "pit-history": {
      displayName: "Pit History",
      description: "Pit stops by driver, durations, predicted pit windows.",
      slotTypes: PANEL,
      applicableSessions: RACES,
      naturalShape: "tall",
    },
    "pit-window": {
      displayName: "Pit Window",
      description:
        'Projected next-stop window per driver from current tire compound + age. Heuristic stint-length expectations; surfaces "OVERDUE" for stretched tires and "STOP" once a driver enters their window.',
      slotTypes: PANEL_OR_STRIP,
      applicableSessions: RACES,
      naturalShape: "wide",
    },
    "pace-heatmap": {
      displayName: "Pace Heatmap",
      description:
        "Top drivers × last 5 laps grid; cells colored by lap-time delta vs each driver's personal best. Reads as \"who's on it right now.\"",
      slotTypes: PANEL_OR_STRIP,
      applicableSessions: RACES,
      naturalShape: "wide",
    },
    "final-standings": {
      displayName: "Final Standings",
      description: "End-of-session results. Replay only.",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "replay-timeline": {
      displayName: "Replay Timeline",
      description: "Lap-indexed scrubber with key-moment markers.",
      slotTypes: ["data_strip"],
      applicableSessions: RACES,
      naturalShape: "wide",
      experimental: true,
    },
    "glossary-quick": {
      displayName: "Glossary",
      description: "Searchable F1 terminology lookup.",
      slotTypes: PANEL,
      applicableSessions: ALL,
      naturalShape: "tall",
    },
    "key-moments": {
      displayName: "Key Moments",
      description:
        "Notable race-control events (flags, safety cars, incidents, penalties, weather) as a clickable timeline. Click any moment to jump the spoiler gate to that lap — pairs with the replay scrubber.",
      slotTypes: PANEL_OR_STRIP,
      applicableSessions: RACES,
      naturalShape: "tall",
    },
    "driver-radio": {
      displayName: "Driver Radio",
      description:
        "Per-driver radio transcript chain — pairs with an onboard slot. Captures F1 TV's audio via WASAPI loopback and runs Whisper locally. Implementation lands in v1.1 (see docs/WHISPER-IMPLEMENTATION-PLAN.md); the widget is registered now so templates can be authored against it.",
      slotTypes: PANEL,
      applicableSessions: RACES,
      naturalShape: "tall",
      experimental: true,
    },
  }),
);

/** The catalogue entries in catalogue order. */
export const WIDGET_ENTRIES: readonly WidgetEntry[] = Object.values(WIDGET_REGISTRY);

/** The widgets a slot of this type may hold, in catalogue order. */
export function widgetsForSlotType(type: SlotType): WidgetEntry[] {
  return WIDGET_ENTRIES.filter((entry) => entry.slotTypes.includes(type));
}

/** The registry entry of an id, or nothing for an id the catalogue does not know. */
export function widgetEntry(id: string): WidgetEntry | undefined {
  return Object.hasOwn(WIDGET_REGISTRY, id) ? WIDGET_REGISTRY[id as WidgetId] : undefined;
}
