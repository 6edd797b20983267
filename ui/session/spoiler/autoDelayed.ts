/** Finished sessions are watched as replays: protect the viewer once per session. */
import type { LiveSession } from "../../lib/mv/snapshot";
import type { SpoilerActions } from "./spoilerStore";

export const AUTO_DELAYED_NOTICE = Object.freeze({
  title: "Vantor: Spoiler protection on",
  body: "Set to DELAYED automatically for replay watching. Toggle to LIVE in the header anytime.",
  group: "vantor-auto-delayed",
});

/**
 * Switches a finished session to delayed mode unless this session was switched
 * before; true when it switched now, which is when the notice is due.
 */
export function autoDelayForReplay(
  session: Pick<LiveSession, "id" | "status">,
  store: Pick<SpoilerActions, "setSpoilerModeForReplay">,
): boolean {
  return session.status === "finished" && store.setSpoilerModeForReplay(session.id);
}
