/**
 * Session view state shared by every view of the session page: the spoiler gate's
 * mode and hand-picked lap, presentation mode, and which finished session was already
 * switched to delayed mode for the viewer. It lives for one page load.
 */
import { create } from "zustand";

export type SpoilerMode = "live" | "delayed";

export interface SpoilerState {
  spoilerMode: SpoilerMode;
  /** A lap picked by hand; null while the lap follows MultiViewer's clock. */
  viewerLap: number | null;
  presentationMode: boolean;
  /** The last session switched to delayed mode automatically. */
  autoDelayedSessionId: string | null;
}

export interface SpoilerActions {
  setSpoilerMode: (mode: SpoilerMode) => void;
  toggleSpoiler: () => void;
  /** A whole lap of 0 or more, or null to follow the clock again; anything else is ignored. */
  setViewerLap: (lap: number | null) => void;
  setPresentationMode: (on: boolean) => void;
  togglePresentation: () => void;
  /**
   * Switches to delayed mode for a finished session, once per session id: true when
   * it switched, false when this session was already handled (the viewer's own choice
   * since then stands).
   */
  setSpoilerModeForReplay: (sessionId: string) => boolean;
}

export type SpoilerStore = SpoilerState & SpoilerActions;

export const useSpoilerStore = create<SpoilerStore>()((set, get) => ({
  spoilerMode: "live",
  viewerLap: null,
  presentationMode: false,
  autoDelayedSessionId: null,

  setSpoilerMode: (spoilerMode) => set({ spoilerMode }),
  toggleSpoiler: () =>
    set((state) => ({ spoilerMode: state.spoilerMode === "live" ? "delayed" : "live" })),
  setViewerLap: (lap) => {
    if (lap !== null && !(Number.isSafeInteger(lap) && lap >= 0)) return;
    set({ viewerLap: lap });
  },
  setPresentationMode: (presentationMode) => set({ presentationMode }),
  togglePresentation: () => set((state) => ({ presentationMode: !state.presentationMode })),
  setSpoilerModeForReplay: (sessionId) => {
    if (get().autoDelayedSessionId === sessionId) return false;
    set({ spoilerMode: "delayed", autoDelayedSessionId: sessionId });
    return true;
  },
}));
