/** Captions of video tiles: what a feed id reads as to a person. */
const CHANNEL_LABELS: Record<string, string> = {
  "world-feed": "World feed",
  "pit-lane": "Pit lane",
  "driver-tracker": "Driver tracker",
  "data-channel": "Data channel",
};

export function feedLabel(feedId: string): string {
  if (Object.hasOwn(CHANNEL_LABELS, feedId)) return CHANNEL_LABELS[feedId] ?? feedId;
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
