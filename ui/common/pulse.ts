/**
 * The blink of every pulsing status dot, driven by one timer for the whole page.
 *
 * A CSS animation would be simpler, but WebKitGTK painting on the CPU services a
 * running animation on every display frame even when it only changes in steps: one
 * pulsing dot on the home page kept a tenth of a core busy. The timer marks the dots
 * themselves, twice a cycle, so only they are restyled and repainted; marking an
 * ancestor would restyle and repaint the whole page each time.
 */

/** Half of the 1.6 s blink: this long bright, then this long dim. */
export const PULSE_HALF_PERIOD_MS = 800;

/** Set on a pulsing element while it is dim; the style sheet dims it. */
export const PULSE_DIM_ATTRIBUTE = "data-pulse-dim";

/** Starts the blink for `doc`; the returned function stops it and leaves the dots bright. */
export function startPulse(doc: Document = document): () => void {
  // Every dot blinks in step, a dot that starts pulsing included. A live list: the
  // engine keeps it between ticks and looks again only after the page changed,
  // where a query would search the whole page at every tick.
  const dots = doc.getElementsByClassName("pulsing");
  let dim = false;
  const timer = setInterval(() => {
    dim = !dim;
    for (const dot of Array.from(dots)) dot.toggleAttribute(PULSE_DIM_ATTRIBUTE, dim);
  }, PULSE_HALF_PERIOD_MS);
  return () => {
    clearInterval(timer);
    for (const dot of doc.querySelectorAll(`[${PULSE_DIM_ATTRIBUTE}]`)) {
      dot.removeAttribute(PULSE_DIM_ATTRIBUTE);
    }
  };
}
