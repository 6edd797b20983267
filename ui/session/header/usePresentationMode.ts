import { useEffect } from "react";
import { useSpoilerStore } from "../spoiler/spoilerStore";

/** Fullscreen may be refused or missing altogether; the page works the same without. */
function ignoreFailure(action: () => Promise<void> | undefined): void {
  try {
    Promise.resolve(action()).catch(() => {});
  } catch {
    // Not supported here.
  }
}

/**
 * Keeps the document's fullscreen state and presentation mode together: turning it on
 * asks for fullscreen (a refusal leaves the edge-to-edge page without it), turning it
 * off leaves fullscreen, and leaving fullscreen some other way (Esc) turns it off.
 */
export function usePresentationMode(): boolean {
  const on = useSpoilerStore((s) => s.presentationMode);

  useEffect(() => {
    const fullscreen = document.fullscreenElement != null;
    if (on && !fullscreen) {
      ignoreFailure(() => document.documentElement.requestFullscreen());
    } else if (!on && fullscreen) {
      ignoreFailure(() => document.exitFullscreen());
    }
  }, [on]);

  useEffect(() => {
    const onChange = () => {
      if (document.fullscreenElement == null) {
        useSpoilerStore.getState().setPresentationMode(false);
      }
    };
    document.addEventListener("fullscreenchange", onChange);
    return () => document.removeEventListener("fullscreenchange", onChange);
  }, []);

  return on;
}
