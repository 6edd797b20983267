import { useEffect } from "react";
import { isDesktopHost, setAlwaysOnTop } from "../bridge";

/**
 * Keeps the application window above MultiViewer's player windows (which may sit on
 * top of everything) while a popover is open, and lets it go again afterwards.
 */
export function useRaiseWhileOpen(open: boolean): void {
  useEffect(() => {
    if (!open || !isDesktopHost()) return;
    setAlwaysOnTop(true).catch(() => {});
    return () => {
      setAlwaysOnTop(false).catch(() => {});
    };
  }, [open]);
}
