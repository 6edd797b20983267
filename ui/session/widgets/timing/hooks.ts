/** React glue the timing widgets share: favourites read once, histories, measured width. */
import { useLayoutEffect, useRef, useState, type RefObject } from "react";
import type { LiveTimingState } from "../../../lib/mv/snapshot";
import { readFavorites } from "../../../lib/stores";

/** The favourite car numbers, read once when the widget is shown. */
export function useFavoritesOnce(): readonly number[] {
  const [favorites] = useState(() => readFavorites().driverNumbers);
  return favorites;
}

/**
 * A history folded over every new state the widget receives. It lives as long as the
 * widget does and starts from `empty` each time the widget is shown. The fold runs
 * during render, so the first draw of a state already includes it.
 */
export function useHistory<H>(
  state: LiveTimingState | null,
  empty: H,
  record: (history: H, state: LiveTimingState) => H,
): H {
  const [tracked, setTracked] = useState<{ seen: LiveTimingState | null; history: H }>({
    seen: null,
    history: empty,
  });
  if (state === null || state === tracked.seen) return tracked.history;
  const next = { seen: state, history: record(tracked.history, state) };
  setTracked(next);
  return next.history;
}

/**
 * The element's layout width in its own CSS pixels, following resizes; 0 until it is
 * laid out. The layout width, not the drawn one: under the larger text sizes a widget
 * is zoomed, and a 240 px tile then holds only 126 px of its columns.
 */
export function useElementWidth<T extends Element>(): [RefObject<T | null>, number] {
  const ref = useRef<T>(null);
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const element = ref.current;
    if (element === null) return;
    const measure = () =>
      setWidth(
        element instanceof HTMLElement
          ? element.offsetWidth
          : element.getBoundingClientRect().width,
      );
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}
