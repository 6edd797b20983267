import { useCallback, useEffect, useState } from "react";
import {
  findStarter,
  RACE_DAY,
  replaceSlotContent,
  type SlotContent,
  type Template,
} from "./templates";
import { findTemplate, forkTemplate, saveUserTemplate } from "./userTemplates";

/** The address of a template's session page, as the home page links to it. */
export function sessionHref(templateId: string): string {
  return `/session?template=${encodeURIComponent(templateId)}`;
}

/** The `template` query parameter of the page's address (Race Day without one). */
export function templateParam(search: string): string {
  return new URLSearchParams(search).get("template") ?? RACE_DAY.id;
}

export interface SessionTemplate {
  template: Template;
  /** Applies a slot edit: forks a starter first, stores the result and shows it. */
  editSlot: (slotId: string, content: SlotContent) => void;
}

/**
 * The template the session page shows. Starters show at once; a user template comes
 * from storage right after the first paint, and an id nobody has leaves Race Day.
 */
export function useSessionTemplate(): SessionTemplate {
  const [requested] = useState(() => templateParam(window.location.search));
  const [template, setTemplate] = useState<Template>(() => findStarter(requested) ?? RACE_DAY);

  useEffect(() => {
    // A starter is already on screen; anything else is looked up once, after it.
    if (findStarter(requested) !== undefined) return;
    const found = findTemplate(requested);
    // Deliberately after the first display: storage is read once the page is up.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (found !== undefined) setTemplate(found);
  }, [requested]);

  const editSlot = useCallback(
    (slotId: string, content: SlotContent) => {
      const wasStarter = template.origin === "starter";
      const base = wasStarter ? forkTemplate(template) : template;
      // The fork could not be stored: the starter stays, unchanged, as it really is.
      if (base === undefined) return;
      // When the edit cannot be stored, show what is: the stored fork without it.
      const saved = saveUserTemplate(replaceSlotContent(base, slotId, content)) ?? base;
      setTemplate(saved);
      if (wasStarter) {
        // A reload must open the fork, not the starter it came from.
        window.history.replaceState(window.history.state, "", sessionHref(saved.id));
      }
    },
    [template],
  );

  return { template, editSlot };
}
