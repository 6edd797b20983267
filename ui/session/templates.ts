/** Layout templates: the built-in starters and the helpers that edit templates. */
import { deepFreeze } from "../lib/deepFreeze";
import { SESSION_TYPES, type SessionType } from "../lib/sessionType";
import {
  DEFAULT_GRID_SIZE,
  type Slot,
  type SlotContent,
  type SlotType,
  type Template,
  type WidgetId,
} from "../lib/templateSchema";

export * from "../lib/sessionType";
export * from "../lib/templateSchema";

// ---------------------------------------------------------------------------
// Starter templates: built in, never stored, never changed. Editing one forks it.

export const ALL_SESSION_TYPES: readonly SessionType[] = SESSION_TYPES;

type SlotSpec = [
  id: string,
  type: SlotType,
  position: [x: number, y: number, w: number, h: number],
  content: SlotContent,
];

const widget = (widgetId: WidgetId): SlotContent => ({ kind: "widget", widgetId });
const feed = (feedId: string): SlotContent => ({ kind: "mv_video", feedId });
const chat: SlotContent = { kind: "ai_chat" };

function slot([id, type, [x, y, w, h], content]: SlotSpec): Slot {
  return { id, type, position: { x, y, w, h }, content, pinned: false };
}

function starter(
  fields: Pick<Template, "id" | "name" | "schemaVersion" | "applicableSessions" | "description">,
  slots: SlotSpec[],
): Template {
  return {
    schemaVersion: fields.schemaVersion,
    id: fields.id,
    name: fields.name,
    description: fields.description,
    applicableSessions: [...fields.applicableSessions],
    origin: "starter",
    gridSize: { ...DEFAULT_GRID_SIZE },
    slots: slots.map(slot),
  };
}

export const RACE_DAY: Template = deepFreeze(
  starter(
    {
      id: "starter:race-day",
      name: "Race Day",
      schemaVersion: 17,
      applicableSessions: ["race", "sprint"],
      description:
        "Dominant world feed, one favorite onboard, MV's driver tracker, narrow timing tower, live championships (top 10 drivers + top 10 constructors), race control, battle-cam pair, VantorChat panel.",
    },
    [
      ["timing", "data_panel", [0, 0, 2, 7], widget("timing-tower")],
      ["world-feed", "video_main", [2, 0, 7, 7], feed("world-feed")],
      ["onboard-1", "video_secondary", [9, 0, 3, 3], feed("onboard:fav1")],
      ["driver-tracker", "video_secondary", [9, 3, 3, 3], feed("driver-tracker")],
      ["ai-chat", "chat", [9, 6, 3, 6], chat],
      ["championships", "data_panel", [0, 7, 3, 3], widget("championships-combined")],
      ["battle-lead", "video_secondary", [3, 7, 3, 3], feed("auto-battle-lead")],
      ["battle-chase", "video_secondary", [6, 7, 3, 3], feed("auto-battle-chase")],
      ["race-control", "data_panel", [0, 10, 3, 2], widget("race-control-feed")],
      ["weather", "data_panel", [3, 10, 2, 2], widget("weather-snapshot")],
      ["pit-window", "data_panel", [5, 10, 2, 2], widget("pit-window")],
      ["pace-heatmap", "data_panel", [7, 10, 2, 2], widget("pace-heatmap")],
    ],
  ),
);

const RACE_DAY_MULTI: Template = deepFreeze(
  (() => {
    const template = starter(
      {
        id: "starter:race-day-multi",
        name: "Race Day · Multi-Monitor",
        schemaVersion: 3,
        applicableSessions: ["race", "sprint"],
        description:
          "Dense dashboard on your primary monitor (timing, focal onboard + battle-cam pair, VantorChat tall, race control, championships, key moments, strategy strip). World feed full-bleed on a second monitor. Falls back gracefully to single-monitor.",
      },
      [
        ["timing", "data_panel", [0, 0, 2, 9], widget("timing-tower")],
        ["onboard-focal", "video_main", [2, 0, 4, 4], feed("onboard:focal")],
        ["battle-lead", "video_secondary", [6, 0, 3, 3], feed("auto-battle-lead")],
        ["battle-chase", "video_secondary", [6, 3, 3, 3], feed("auto-battle-chase")],
        ["race-control", "data_panel", [2, 4, 4, 3], widget("race-control-feed")],
        ["key-moments", "data_panel", [6, 6, 3, 3], widget("key-moments")],
        ["championships", "data_panel", [2, 7, 4, 2], widget("championships-combined")],
        ["ai-chat", "chat", [9, 0, 3, 9], chat],
        ["pit-window", "data_panel", [0, 9, 3, 3], widget("pit-window")],
        ["pace-heatmap", "data_panel", [3, 9, 3, 3], widget("pace-heatmap")],
        ["weather", "data_panel", [6, 9, 3, 3], widget("weather-snapshot")],
        ["tire-table", "data_panel", [9, 9, 3, 3], widget("tire-table")],
        ["world-feed", "video_main", [0, 0, 12, 12], feed("world-feed")],
      ],
    );
    // The world feed goes full-bleed onto the second monitor.
    const last = template.slots[template.slots.length - 1];
    if (last) last.screenIndex = 1;
    return template;
  })(),
);

const QUALI_FOCUS: Template = deepFreeze(
  starter(
    {
      id: "starter:quali-mode",
      name: "Quali Focus",
      schemaVersion: 3,
      applicableSessions: ["qualifying", "sprint_qualifying"],
      description:
        "World feed + sector tower + focal-driver onboard, timing tower, MV driver tracker, telemetry, weather, race control, VantorChat. Pick the driver to follow from the header chip — built for qualifying and sprint shootouts.",
    },
    [
      ["timing", "data_panel", [0, 0, 3, 8], widget("timing-tower")],
      ["weather", "data_panel", [0, 8, 3, 4], widget("weather-snapshot")],
      ["world-feed", "video_main", [3, 0, 6, 6], feed("world-feed")],
      ["sector-tower", "data_panel", [9, 0, 3, 6], widget("sector-tower")],
      ["driver-onboard", "video_secondary", [3, 6, 3, 3], feed("onboard:focal")],
      ["track-map", "video_secondary", [6, 6, 3, 3], feed("driver-tracker")],
      ["ai-chat", "chat", [9, 6, 3, 3], chat],
      ["race-control", "data_panel", [3, 9, 3, 3], widget("race-control-feed")],
      ["telemetry", "data_panel", [6, 9, 6, 3], widget("telemetry-panel")],
    ],
  ),
);

const PIT_WALL: Template = deepFreeze(
  starter(
    {
      id: "starter:pit-wall",
      name: "Pit Wall",
      schemaVersion: 5,
      applicableSessions: ["race", "sprint"],
      description:
        "World feed + battle-cam pair + focal-driver onboard. Telemetry, timing tower, VantorChat, tire/pit/weather strip, race control. For strategy-watchers who want the fight on screen at all times.",
    },
    [
      ["timing", "data_panel", [0, 0, 3, 9], widget("timing-tower")],
      ["world-feed", "video_main", [3, 0, 6, 6], feed("world-feed")],
      ["battle-lead", "video_secondary", [9, 0, 3, 3], feed("auto-battle-lead")],
      ["battle-chase", "video_secondary", [9, 3, 3, 3], feed("auto-battle-chase")],
      ["telemetry", "data_panel", [3, 6, 6, 3], widget("telemetry-panel")],
      ["onboard-focal", "video_secondary", [9, 6, 3, 3], feed("onboard:focal")],
      ["tire-table", "data_panel", [0, 9, 2, 3], widget("tire-table")],
      ["pit-history", "data_panel", [2, 9, 2, 3], widget("pit-history")],
      ["weather", "data_panel", [4, 9, 2, 3], widget("weather-snapshot")],
      ["race-control", "data_panel", [6, 9, 3, 3], widget("race-control-feed")],
      ["ai-chat", "chat", [9, 9, 3, 3], chat],
    ],
  ),
);

const DRIVER_FOCUS: Template = deepFreeze(
  starter(
    {
      id: "starter:driver-focus",
      name: "Driver Focus",
      schemaVersion: 3,
      applicableSessions: [...ALL_SESSION_TYPES],
      description:
        "Deep-dive on a single driver — onboard, telemetry, lap times, sector tower, tires, team radio, pit history. Pick the driver from the header chip; swap any time. VantorChat panel for context.",
    },
    [
      ["onboard-focal", "video_main", [0, 0, 6, 6], feed("onboard:focal")],
      ["world-feed", "video_secondary", [6, 0, 3, 3], feed("world-feed")],
      ["telemetry", "data_panel", [9, 0, 3, 6], widget("telemetry-panel")],
      ["lap-times", "data_panel", [6, 3, 3, 3], widget("lap-times-list")],
      ["team-radio", "data_panel", [0, 6, 6, 3], widget("team-radio-feed")],
      ["sector-tower", "data_panel", [6, 6, 3, 3], widget("sector-tower")],
      ["tire-table", "data_panel", [9, 6, 3, 3], widget("tire-table")],
      ["pit-history", "data_panel", [0, 9, 6, 3], widget("pit-history")],
      ["race-control", "data_panel", [6, 9, 3, 3], widget("race-control-feed")],
      ["ai-chat", "chat", [9, 9, 3, 3], chat],
    ],
  ),
);

export const STARTERS: readonly Template[] = deepFreeze([
  RACE_DAY,
  RACE_DAY_MULTI,
  QUALI_FOCUS,
  PIT_WALL,
  DRIVER_FOCUS,
]);

export function findStarter(id: string): Template | undefined {
  return STARTERS.find((template) => template.id === id);
}

// ---------------------------------------------------------------------------
// Pure template operations. They never change the template they are given.

/**
 * A copy whose slots, their positions and contents, the session list and the grid
 * size are new objects. A widget's `props` stay shared with the source: they are
 * opaque data handed to the widget and never edited in place.
 */
export function cloneTemplate(template: Template): Template {
  return {
    ...template,
    applicableSessions: [...template.applicableSessions],
    gridSize: { ...template.gridSize },
    slots: template.slots.map((s) => ({
      ...s,
      position: { ...s.position },
      content: { ...s.content },
    })),
  };
}

/** The template with every slot of that id showing the new content; stores nothing. */
export function replaceSlotContent(
  template: Template,
  slotId: string,
  content: SlotContent,
): Template {
  const copy = cloneTemplate(template);
  copy.slots = copy.slots.map((s) => (s.id === slotId ? { ...s, content: { ...content } } : s));
  return copy;
}

// ---------------------------------------------------------------------------
// Feed ids: what a video slot asks MultiViewer to show.

export const FOCAL_ONBOARD_FEED = "onboard:focal";
export const BATTLE_FEEDS = ["auto-battle-lead", "auto-battle-chase"] as const;

/** True when the template shows the focal driver's onboard somewhere. */
export function hasFocalOnboard(template: Template): boolean {
  return template.slots.some(
    (s) => s.content.kind === "mv_video" && s.content.feedId === FOCAL_ONBOARD_FEED,
  );
}
