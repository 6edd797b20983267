/**
 * Puts the autoswitch on the session page: hands it every pick of the observer while
 * it is switched on, and lays its players over their tiles again when the page
 * enters or leaves fullscreen or the grid changes size. It draws nothing.
 */
import { useEffect, useState } from "react";
import { onSettingsChanged, readSettings } from "../../lib/stores";
import type { Template } from "../templates";
import { onGridResized } from "../video/PlayerControls";
import { createAutoswitch, PAGE_AUTOSWITCH_ENV, type AutoswitchEnv } from "./autoswitch";
import { useBattleHidden, useBattlePick } from "./BattleObserverProvider";

/** The page takes a moment to settle after it changed size; once early, once late. */
export const PLACE_AGAIN_AFTER_MS = [350, 900] as const;

const readEnabled = () => readSettings().aiBattleCamAutoswitchEnabled;

export function BattleAutoswitch({
  template,
  env = PAGE_AUTOSWITCH_ENV,
}: {
  template: Template;
  env?: AutoswitchEnv;
}) {
  const { pick } = useBattlePick();
  const [enabled, setEnabled] = useState(readEnabled);
  const [autoswitch] = useState(() => createAutoswitch(template, enabled, env));

  useEffect(() => autoswitch.configure(template, enabled), [autoswitch, template, enabled]);

  useEffect(() => onSettingsChanged(() => setEnabled(readEnabled())), []);

  // Behind the newest lap the pick would open onboards of a fight still to come; the
  // players shown stay as they are until the viewer catches up.
  const hidden = useBattleHidden();
  useEffect(() => {
    if (enabled && !hidden) void autoswitch.offer(pick);
  }, [autoswitch, pick, enabled, hidden]);

  useEffect(() => {
    const timers = new Set<ReturnType<typeof setTimeout>>();
    const schedule = () => {
      for (const ms of PLACE_AGAIN_AFTER_MS) {
        const timer = setTimeout(() => {
          timers.delete(timer);
          void autoswitch.placeAgain();
        }, ms);
        timers.add(timer);
      }
    };
    const cancel = () => {
      for (const timer of timers) clearTimeout(timer);
      timers.clear();
    };
    document.addEventListener("fullscreenchange", schedule);
    // The tiles also move when the grid changes size (a banner above it, the window
    // resized); a drag reports many sizes, and only the last one counts.
    const stopGrid = onGridResized(template.id, () => {
      cancel();
      schedule();
    });
    return () => {
      document.removeEventListener("fullscreenchange", schedule);
      stopGrid();
      cancel();
    };
  }, [autoswitch, template.id]);

  // The players stay open in MultiViewer when the page lets go of them.
  useEffect(() => () => autoswitch.release(), [autoswitch]);

  return null;
}
