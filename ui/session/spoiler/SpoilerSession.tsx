import { useEffect, useRef } from "react";
import { useLiveState } from "../../lib/live/LiveStateProvider";
import { readSettings } from "../../lib/stores";
import { postNotification } from "../widgets/race-control/notify";
import { AUTO_DELAYED_NOTICE, autoDelayForReplay } from "./autoDelayed";
import { useSpoilerStore } from "./spoilerStore";

/**
 * The spoiler gate's page-level duties: start in the user's default mode, then switch
 * finished sessions to delayed mode and say so, once per session. Both live in one
 * hook so the default can never land after (and undo) the automatic switch.
 */
export function useSpoilerSession(): void {
  const { id, status } = useLiveState().session;
  const defaultApplied = useRef(false);

  useEffect(() => {
    // Once per page: a re-run must not overrule a switch made since.
    if (defaultApplied.current) return;
    defaultApplied.current = true;
    useSpoilerStore.getState().setSpoilerMode(readSettings().spoilerDefault);
  }, []);

  useEffect(() => {
    if (autoDelayForReplay({ id, status }, useSpoilerStore.getState())) {
      // Shown whether or not race notifications are switched on.
      const { title, body, group } = AUTO_DELAYED_NOTICE;
      void postNotification(title, body, group);
    }
  }, [id, status]);
}

/** Mount once on the session page, inside the live state provider. */
export function SpoilerSession() {
  useSpoilerSession();
  return null;
}
