import { useEffect, useRef, useState } from "react";
import { useRaiseWhileOpen } from "../../lib/connection/useRaiseWhileOpen";
import { Glossary } from "./Glossary";
import { GLOSSARY_TERMS } from "./glossaryTerms";
import "./glossary.css";

/** The header button that opens the glossary in a popover below it. */
export function GlossaryButton() {
  const [open, setOpen] = useState(false);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const popoverRef = useRef<HTMLDivElement>(null);
  // MultiViewer's player windows may sit above everything; keep the popover visible.
  useRaiseWhileOpen(open);

  useEffect(() => {
    if (!open) return;
    const onPointerDown = (event: MouseEvent) => {
      const target = event.target;
      if (!(target instanceof Node)) return;
      // The button toggles on its own click; closing here too would reopen it at once.
      if (popoverRef.current?.contains(target) || buttonRef.current?.contains(target)) return;
      setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setOpen(false);
    };
    document.addEventListener("mousedown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open]);

  return (
    <div className="glossary-anchor">
      <button
        ref={buttonRef}
        type="button"
        className="glossary-button"
        aria-haspopup="dialog"
        aria-expanded={open}
        title={`F1 glossary — search ${GLOSSARY_TERMS.length} race-day terms`}
        onClick={() => setOpen((was) => !was)}
      >
        Glossary
      </button>
      {open && (
        <div ref={popoverRef} className="glossary-popover" role="dialog" aria-label="F1 glossary">
          <Glossary />
        </div>
      )}
    </div>
  );
}
