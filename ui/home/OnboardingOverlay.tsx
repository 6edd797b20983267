import { useEffect, useRef, useState } from "react";
import { useMvConnection } from "../lib/connection/useMvConnection";
import type { ConnectionStatus } from "../lib/connection/health";
import { fetchSnapshot, type DriverInfo } from "../lib/mv/snapshot";
import { SEASON_2026_GRID } from "../lib/season";
import { readFavorites, readOnboarding, writeFavorites, writeOnboarding } from "../lib/stores";

export const MAX_ONBOARDING_FAVORITES = 5;

const STEPS = [
  { name: "Welcome", title: "Welcome to Vantor" },
  { name: "Pick favorites", title: "Pick your favorite drivers" },
  { name: "Connect MultiViewer", title: "Confirm MultiViewer" },
  { name: "You’re ready", title: "You’re race-ready" },
] as const;

const FAVORITES_STEP = 1;
const CONNECT_STEP = 2;
const LAST_STEP = STEPS.length - 1;

/** What the picker shows of a driver; the season roster and live timing both have it. */
type PickableDriver = Pick<DriverInfo, "number" | "code" | "fullName" | "team" | "teamColor">;

function byNumber(drivers: Iterable<PickableDriver>): PickableDriver[] {
  return [...drivers].sort((a, b) => a.number - b.number);
}

/** The first-run walkthrough, shown on every visit until it is finished or skipped. */
export function OnboardingOverlay() {
  const [open, setOpen] = useState(() => !readOnboarding().completed);

  if (!open) return null;
  return <OnboardingDialog onClose={() => setOpen(false)} />;
}

function OnboardingDialog({ onClose }: { onClose: () => void }) {
  const [step, setStep] = useState(0);
  const { status } = useMvConnection();
  const shortcutTaken = useRef(false);
  const dialogRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    dialogRef.current?.focus();
  }, []);

  const finish = () => {
    // When storage refuses the record the overlay still closes; it simply returns on
    // the next visit.
    writeOnboarding({ schemaVersion: 1, completed: true, completedAt: new Date().toISOString() });
    onClose();
  };

  const next = () => {
    let target = step + 1;
    // With MultiViewer already answering, confirming it is a wasted step.
    if (target === CONNECT_STEP && status === "connected" && !shortcutTaken.current) {
      shortcutTaken.current = true;
      target = LAST_STEP;
    }
    setStep(Math.min(target, LAST_STEP));
  };

  const current = STEPS[step]!;

  return (
    <div className="onboarding-backdrop">
      <div
        ref={dialogRef}
        className="onboarding"
        role="dialog"
        aria-modal="true"
        aria-label="Welcome to Vantor"
        tabIndex={-1}
      >
        <header className="onboarding-head">
          <div>
            <div className="eyebrow num">
              {current.name} · {step + 1} / {STEPS.length}
            </div>
            <h2 className="onboarding-title">{current.title}</h2>
          </div>
          <button type="button" className="button-ghost" onClick={finish}>
            Skip
          </button>
        </header>
        <div className="onboarding-body">
          {step === 0 && <WelcomeStep />}
          {step === FAVORITES_STEP && <FavoritesStep />}
          {step === CONNECT_STEP && <ConnectStep status={status} />}
          {step === LAST_STEP && <ReadyStep />}
        </div>
        <footer className="onboarding-foot">
          <div className="onboarding-progress" aria-hidden="true">
            {STEPS.map((s, i) => (
              <span key={s.name} className={i <= step ? "mark mark-filled" : "mark"} />
            ))}
          </div>
          {step > 0 && (
            <button type="button" className="button-ghost" onClick={() => setStep(step - 1)}>
              Back
            </button>
          )}
          {step < LAST_STEP ? (
            <button type="button" className="button-primary" onClick={next}>
              Next
            </button>
          ) : (
            <button type="button" className="button-primary" onClick={finish}>
              Done
            </button>
          )}
        </footer>
      </div>
    </div>
  );
}

function WelcomeStep() {
  return (
    <>
      <p>
        Vantor pairs with <strong>MultiViewer for F1</strong> to give you a polished race-day
        dashboard: pre-built layouts, automatic stream sync, spoiler protection, and a few real-time
        notifications.
      </p>
      <p className="muted">
        It runs entirely on your machine. Nothing syncs to the cloud, no accounts, no analytics.
        Three quick steps and you’re ready.
      </p>
    </>
  );
}

function FavoritesStep() {
  const [drivers, setDrivers] = useState<PickableDriver[]>(() =>
    byNumber(Object.values(SEASON_2026_GRID.drivers)),
  );
  const [chosen, setChosen] = useState<number[]>(() => readFavorites().driverNumbers);

  // The session loaded in MultiViewer knows this weekend's entry list (reserve
  // drivers included) better than the built-in roster does.
  useEffect(() => {
    const controller = new AbortController();
    void fetchSnapshot(controller.signal).then((result) => {
      if (controller.signal.aborted || result === null) return;
      const live = Object.values(result.state.drivers);
      if (live.length > 0) setDrivers(byNumber(live));
    });
    return () => controller.abort();
  }, []);

  const toggle = (number: number) => {
    // The store, not the last render, is the truth: clicks may come faster than
    // renders, and the settings page in another window may have changed it.
    const stored = readFavorites();
    const current = stored.driverNumbers;
    let wanted: number[];
    if (current.includes(number)) wanted = current.filter((n) => n !== number);
    else if (current.length < MAX_ONBOARDING_FAVORITES) wanted = [...current, number];
    else return;
    // Shown only once stored, so the picker never claims a choice the store lacks.
    if (writeFavorites({ ...stored, driverNumbers: wanted })) setChosen(wanted);
  };

  return (
    <>
      <p>
        Pick up to five drivers in priority order. They populate the “favorite onboard” slots in
        templates so Apply Layout knows which MV streams to position.
      </p>
      <p className="favorites-count num" aria-live="polite">
        {chosen.length}/{MAX_ONBOARDING_FAVORITES} selected
      </p>
      <div className="driver-picker">
        {drivers.map((driver) => {
          const priority = chosen.indexOf(driver.number);
          return (
            <button
              key={driver.number}
              type="button"
              className="driver-chip"
              aria-pressed={priority >= 0}
              title={`${driver.fullName} · ${driver.team}`}
              onClick={() => toggle(driver.number)}
            >
              <span
                className="team-bar"
                style={{ background: driver.teamColor }}
                aria-hidden="true"
              />
              <span className="driver-number num">{driver.number}</span>
              <span className="driver-code">{driver.code}</span>
              {priority >= 0 && <span className="driver-priority num">#{priority + 1}</span>}
            </button>
          );
        })}
      </div>
    </>
  );
}

function ConnectStep({ status }: { status: ConnectionStatus }) {
  return (
    <>
      <p>
        Vantor talks to MultiViewer’s GraphQL on <code>localhost:10101</code>. Make sure MultiViewer
        is running and signed in to F1 TV.
      </p>
      {status === "connected" ? (
        <div className="connect-status tone-green">
          <span className="status-dot status-dot-green" aria-hidden="true" />
          MultiViewer connected
        </div>
      ) : (
        <div className="connect-status tone-amber">
          <div className="connect-status-line">
            <span className="status-dot status-dot-amber pulsing" aria-hidden="true" />
            Looking for MultiViewer
          </div>
          <p className="muted connect-hint">
            Start MultiViewer and load a session. Inside the Vantor app an installed MultiViewer is
            started for you.
          </p>
        </div>
      )}
    </>
  );
}

const RUNDOWN: ReadonlyArray<[name: string, text: string]> = [
  ["RACE GO", " button — one click does Apply Layout + raise + audio anchor + sync on."],
  ["FEEDS pill", " — checklist of which MV streams the current template needs."],
  ["PIN", " — re-applies layout every second so videos stay locked."],
  [
    "SYNC",
    " — keeps every feed within ~50ms of the audio anchor. Click to disable if it misbehaves.",
  ],
  ["FULLSCREEN", " — the dashboard edge to edge, for a TV across the room."],
];

function ReadyStep() {
  return (
    <>
      <p>A 30-second rundown of the dashboard:</p>
      <ul className="rundown">
        {RUNDOWN.map(([name, text]) => (
          <li key={name}>
            <strong>{name}</strong>
            {text}
          </li>
        ))}
      </ul>
      <p>
        When you click Done, the home page’s “Now Playing” card will surface whatever MV has loaded.
        Or jump straight in:
      </p>
      <a className="button-link" href="/session?template=starter:race-day">
        Open Race Day →
      </a>
    </>
  );
}
