import { useRef, useState } from "react";
import { useRaiseWhileOpen } from "../../lib/connection/useRaiseWhileOpen";
import { useDismiss } from "../../lib/useDismiss";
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

  useDismiss(open, () => setOpen(false), [buttonRef, popoverRef]);

  return (
    <div className="glossary-anchor">
      <button
        ref={buttonRef}
        type="button"
        className="pill-button glossary-button"
        aria-haspopup="dialog"
        aria-expanded={open}
        title={`F1 glossary — search ${GLOSSARY_TERMS.length} race-day terms`}
        onClick={() => setOpen((was) => !was)}
      >
        Glossary
      </button>
      {open && (
        <div
          ref={popoverRef}
          className="popover glossary-popover"
          role="dialog"
          aria-label="F1 glossary"
        >
          <Glossary />
        </div>
      )}
    </div>
  );
}
