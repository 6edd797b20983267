/**
 * What a feed id reads as to a person. Each named feed has two spellings: its name
 * (pickers, lists) and the caption a video tile or a layout preview writes under it.
 */
export const FEED_LABELS = {
  "world-feed": { name: "World Feed", caption: "World feed" },
  "pit-lane": { name: "Pit Lane", caption: "Pit lane" },
  "driver-tracker": { name: "Driver Tracker", caption: "Driver tracker" },
  "data-channel": { name: "Data Channel", caption: "Data channel" },
  "auto-battle-lead": { name: "Battle Cam (lead)", caption: "Battle cam · lead" },
  "auto-battle-chase": { name: "Battle Cam (chase)", caption: "Battle cam · chase" },
} as const satisfies Record<string, { name: string; caption: string }>;

export type NamedFeedId = keyof typeof FEED_LABELS;

/** The channels MultiViewer streams under a title; the battle cams are picked live. */
export const CHANNEL_FEED_IDS = [
  "world-feed",
  "pit-lane",
  "driver-tracker",
  "data-channel",
] as const satisfies readonly NamedFeedId[];

export function namedFeed(feedId: string): { name: string; caption: string } | undefined {
  return Object.hasOwn(FEED_LABELS, feedId) ? FEED_LABELS[feedId as NamedFeedId] : undefined;
}

/** The caption of a video tile. */
export function feedLabel(feedId: string): string {
  if ((CHANNEL_FEED_IDS as readonly string[]).includes(feedId)) {
    return FEED_LABELS[feedId as NamedFeedId].caption;
  }
  if (feedId.startsWith("onboard:fav"))
    return `Favorite ${feedId.slice("onboard:fav".length)} onboard`;
  if (feedId.startsWith("onboard:")) return `#${feedId.slice("onboard:".length)} onboard`;
  return feedId;
}

/** The car number a `driver-radio` slot follows, when its props name one. */
export function propsDriverNumber(props: Record<string, unknown> | undefined): number | undefined {
  const value = props?.driverNumber;
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}
