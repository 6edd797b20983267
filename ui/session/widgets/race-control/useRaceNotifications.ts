import { useEffect, useRef, useState } from "react";
import { useLiveState } from "../../../lib/live/LiveStateProvider";
import { onSettingsChanged, readFavorites, readSettings } from "../../../lib/stores";
import { postNotification, postWebNotification } from "./notify";
import {
  EMPTY_EVENT_MEMORY,
  EMPTY_FLAG_MEMORY,
  FLAG_GROUP,
  NOTIFICATION_TITLE,
  watchEvents,
  watchFlag,
} from "./watchers";

/**
 * The `notificationsEnabled` setting: false until read after the first paint, then
 * read again whenever settings change here or in another window.
 */
export function useNotificationsEnabled(): boolean {
  const [enabled, setEnabled] = useState(false);
  useEffect(() => {
    const read = () => setEnabled(readSettings().notificationsEnabled);
    read();
    const stopSettings = onSettingsChanged(read);
    window.addEventListener("storage", read);
    return () => {
      stopSettings();
      window.removeEventListener("storage", read);
    };
  }, []);
  return enabled;
}

/**
 * Posts flag changes, favourite drivers' pit stops and fastest-lap improvements while
 * the session page is open. The memory lives as long as the page.
 */
export function useRaceNotifications(): void {
  const state = useLiveState();
  const enabled = useNotificationsEnabled();
  const flagMemory = useRef(EMPTY_FLAG_MEMORY);
  const eventMemory = useRef(EMPTY_EVENT_MEMORY);
  // The placeholder shown before MultiViewer answers has a session id of its own, so
  // the first real state starts a fresh memory instead of counting as a change.
  const { id, flagState } = state.session;

  useEffect(() => {
    const step = watchFlag(flagMemory.current, { id, flagState }, enabled);
    flagMemory.current = step.memory;
    if (step.body !== null) void postWebNotification(NOTIFICATION_TITLE, step.body, FLAG_GROUP);
  }, [id, flagState, enabled]);

  useEffect(() => {
    const step = watchEvents(eventMemory.current, state, readFavorites().driverNumbers, enabled);
    eventMemory.current = step.memory;
    for (const notice of step.notices) {
      void postNotification(notice.title, notice.body, notice.group);
    }
  }, [state, enabled]);
}

/** Mount once on the session page, whatever widgets its template holds. */
export function RaceNotifications() {
  useRaceNotifications();
  return null;
}
