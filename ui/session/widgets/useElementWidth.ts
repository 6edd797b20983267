import { useLayoutEffect, useRef, useState, type RefObject } from "react";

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
