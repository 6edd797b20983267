import { useSpoilerStore } from "./spoilerStore";
import "./spoiler.css";

/** The header switch between showing everything and holding back what lies ahead. */
export function SpoilerToggle() {
  const mode = useSpoilerStore((s) => s.spoilerMode);
  const toggle = useSpoilerStore((s) => s.toggleSpoiler);
  const delayed = mode === "delayed";
  return (
    <button
      type="button"
      className={`spoiler-toggle${delayed ? " spoiler-toggle-delayed" : ""}`}
      aria-label={`Spoiler mode: ${mode}. Click to toggle.`}
      onClick={toggle}
    >
      <span className="spoiler-caption">Spoiler</span>
      <span className="spoiler-mode">{delayed ? "DELAYED" : "LIVE"}</span>
    </button>
  );
}
