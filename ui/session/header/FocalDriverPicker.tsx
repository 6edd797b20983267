import { useEffect, useRef, useState } from "react";
import { useRaiseWhileOpen } from "../../lib/connection/useRaiseWhileOpen";
import { useDismiss } from "../../lib/useDismiss";
import { useLiveState } from "../../lib/live/LiveStateProvider";
import { onFocalDriverChanged, onSettingsChanged } from "../../lib/stores";
import { chooseFocalDriver, readFocalDriver, type FocalDriver } from "../focalDriver";
import { pickerDrivers } from "./headerModel";

/** The template's focal driver, read again whenever the choice or the favourites change. */
export function useFocalDriver(templateId: string): FocalDriver {
  const [focal, setFocal] = useState(() => readFocalDriver(templateId));
  useEffect(() => {
    const read = () => setFocal(readFocalDriver(templateId));
    read();
    const stopFocal = onFocalDriverChanged(read);
    const stopSettings = onSettingsChanged(read);
    return () => {
      stopFocal();
      stopSettings();
    };
  }, [templateId]);
  return focal;
}

const HELP_LINE = "Drives Driver Focus / Quali Focus widgets and the focal onboard.";

/** Header chip that picks which car this template follows. */
export function FocalDriverPicker({ templateId }: { templateId: string }) {
  const state = useLiveState();
  const focal = useFocalDriver(templateId);
  const [open, setOpen] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  useRaiseWhileOpen(open);

  useDismiss(open, () => setOpen(false), [rootRef]);

  const driver = focal.number === null ? undefined : state.drivers[focal.number];
  const shown = driver ? driver.code : focal.number !== null ? `#${focal.number}` : "—";
  const tooltip = driver
    ? `Focal driver: ${driver.fullName} (#${driver.number}, ${driver.team})\n${HELP_LINE}`
    : "Pick a focal driver — drives Driver Focus / Quali Focus widgets and the focal onboard";
  const choices = open ? pickerDrivers(state) : [];

  return (
    <div className="focal-picker" ref={rootRef}>
      <button
        type="button"
        className={`chip chip-button${focal.explicit ? " chip-accent" : ""}`}
        aria-label={`Focal driver: ${shown}. Click to change.`}
        aria-expanded={open}
        title={tooltip}
        onClick={() => setOpen((was) => !was)}
      >
        <span className="chip-caption">Focal</span>
        <span className="chip-value">{shown}</span>
      </button>
      {open && (
        <div className="popover focal-menu">
          {choices.length === 0 ? (
            <p className="focal-empty">
              No drivers in MV snapshot yet. Load a session in MultiViewer.
            </p>
          ) : (
            <ul className="focal-list" aria-label="Pick focal driver">
              {choices.map((d) => (
                <li key={d.number}>
                  <button
                    type="button"
                    className={`focal-option${d.number === focal.number ? " focal-current" : ""}`}
                    aria-current={d.number === focal.number ? "true" : undefined}
                    onClick={() => {
                      chooseFocalDriver(templateId, d.number);
                      setOpen(false);
                    }}
                  >
                    <span className="team-bar" style={{ background: d.teamColor }} />
                    <span className="focal-number num">#{d.number}</span>
                    <span className="focal-code">{d.code}</span>
                    <span className="focal-team">{d.team}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}
