import { useState } from "react";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { WidgetProps } from "../../widgetTypes";
import { WidgetFrame } from "../WidgetFrame";
import { useFavoritesOnce } from "./hooks";
import {
  WAITING_FOR_CAR_DATA,
  candidateOptions,
  carAtPlace,
  telemetryCandidates,
  telemetryReadout,
} from "./telemetry";
import { VALUE_MASK, isRedacted, teamColor } from "./timing";
import "./timing.css";

/** The `telemetry-panel` widget: one car's speed, gear, pedals, RPM and overtake mode. */
export function TelemetryPanel({ state, currentLap, spoilerMode }: WidgetProps) {
  const favorites = useFavoritesOnce();
  const [place, setPlace] = useState(0);
  const live = state ?? OFFLINE_STATE;
  const candidates = telemetryCandidates(favorites, live);
  const car = carAtPlace(candidates, place);
  const chosenPlace = car === undefined ? 0 : candidates.indexOf(car);
  const sample = car === undefined ? undefined : live.telemetry[car];

  return (
    <WidgetFrame
      label="Telemetry"
      title="Telemetry"
      empty={sample === undefined || car === undefined ? WAITING_FOR_CAR_DATA : undefined}
      controls={
        <label className="tm-picker">
          <span className="widget-meta">Driver</span>
          <select
            className="tm-select"
            aria-label="Telemetry driver"
            disabled={candidates.length === 0}
            value={chosenPlace}
            onChange={(e) => setPlace(Number(e.target.value))}
          >
            {candidateOptions(candidates, live.drivers).map((o) => (
              <option key={o.place} value={o.place}>
                {o.label}
              </option>
            ))}
          </select>
        </label>
      }
    >
      {sample !== undefined && car !== undefined && (
        <Readout
          readout={telemetryReadout(sample, isRedacted(live.session, currentLap, spoilerMode))}
          color={teamColor(live.drivers[car])}
        />
      )}
    </WidgetFrame>
  );
}

function Readout({
  readout,
  color,
}: {
  readout: ReturnType<typeof telemetryReadout>;
  color: string;
}) {
  return (
    <dl className="tm-tele">
      <div className="tm-tele-row">
        <dt>Speed</dt>
        <dd className="num">
          {readout.speed}
          {readout.speed !== VALUE_MASK && <span className="tm-unit">kph</span>}
        </dd>
      </div>
      <div className="tm-tele-row">
        <dt>Gear</dt>
        <dd className="num">{readout.gear}</dd>
      </div>
      <Bar
        label="Throttle"
        text={readout.throttle}
        percent={readout.throttleBar}
        color="var(--green)"
      />
      <Bar label="Brake" text={readout.brake} percent={readout.brakeBar} color="var(--accent)" />
      <Bar label="RPM" text={readout.rpm} percent={readout.rpmBar} color={color} />
      <div className="tm-tele-row">
        <dt>Overtake</dt>
        <dd className={readout.overtakeActive ? "tm-overtake-on" : "tm-overtake"}>
          {readout.overtake}
        </dd>
      </div>
    </dl>
  );
}

function Bar({
  label,
  text,
  percent,
  color,
}: {
  label: string;
  text: string;
  percent: number;
  color: string;
}) {
  return (
    <div className="tm-tele-row tm-tele-bar">
      <dt>{label}</dt>
      <dd>
        <span className="num">{text}</span>
        <span className="tm-track" aria-hidden="true">
          <span
            className="tm-fill"
            data-testid={`${label.toLowerCase()}-bar`}
            style={{ width: `${percent}%`, background: color }}
          />
        </span>
      </dd>
    </div>
  );
}
