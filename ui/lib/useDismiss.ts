import { useEffect, useRef, type RefObject } from "react";

/**
 * While `open`, calls `dismiss` on Escape or on a press outside every element in
 * `inside`. A popover lists itself and the control that opens it: that control
 * toggles on its own click, and dismissing here too would reopen it at once.
 */
export function useDismiss(
  open: boolean,
  dismiss: () => void,
  inside: readonly RefObject<Element | null>[],
): void {
  // The latest callback and elements, without listening again on every render.
  const latest = useRef({ dismiss, inside });
  useEffect(() => {
    latest.current = { dismiss, inside };
  });

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      if (latest.current.inside.some((ref) => ref.current?.contains(target))) return;
      latest.current.dismiss();
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") latest.current.dismiss();
    };
    document.addEventListener("mousedown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);
}
