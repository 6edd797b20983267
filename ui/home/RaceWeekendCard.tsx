import { useEffect, useState } from "react";
import { activeWeekend, fetchSeasonRaces, scheduledSessions, type SeasonRace } from "../lib/season";
import { RECOMMENDED_STARTER, sessionHref } from "./recommend";

const PAST_RACES_SHOWN = 5;

function weekdayOf(start: Date): string {
  return start.toLocaleDateString(undefined, { weekday: "short" });
}

function timeOf(start: Date): string {
  return start.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}

/** The season calendar's current weekend with its sessions in local time. */
export function RaceWeekendCard() {
  const [calendar, setCalendar] = useState<{ races: SeasonRace[]; now: number } | null>(null);

  useEffect(() => {
    const controller = new AbortController();
    void fetchSeasonRaces(new Date().getFullYear(), undefined, controller.signal).then((races) => {
      if (!controller.signal.aborted && races !== null) setCalendar({ races, now: Date.now() });
    });
    return () => controller.abort();
  }, []);

  if (calendar === null) return null;
  const { races, now } = calendar;
  const race = activeWeekend(races, now);
  if (race === null) return null;

  const past = races.slice(0, races.indexOf(race)).reverse().slice(0, PAST_RACES_SHOWN);
  const { circuitName, Location } = race.Circuit;

  return (
    <section className="card race-weekend" aria-label="Race weekend">
      <header className="card-head">
        <span className="eyebrow">Race weekend</span>
        <span className="muted num">
          Round {race.round} · {race.season}
        </span>
      </header>
      <h2 className="card-title">{race.raceName}</h2>
      <p className="muted race-weekend-place">
        {circuitName} · {Location.locality}, {Location.country}
      </p>
      <ul className="session-tiles">
        {scheduledSessions(race).map((session) => (
          <li key={session.kind}>
            <a
              className={`session-tile${session.start.getTime() <= now ? " session-started" : ""}`}
              href={sessionHref(RECOMMENDED_STARTER[session.kind].id)}
            >
              <span className="session-tile-label">{session.label}</span>
              <span className="session-tile-time num">
                <span>{weekdayOf(session.start)}</span> <span>{timeOf(session.start)}</span>
              </span>
            </a>
          </li>
        ))}
      </ul>
      {past.length > 0 && (
        <details className="past-races">
          <summary>Past races ({past.length})</summary>
          <ul>
            {past.map((p) => (
              <li key={p.round}>
                <span className="past-round num">R{p.round}</span>
                <span className="past-name">{p.raceName}</span>
                <span className="muted">{p.Circuit.Location.country}</span>
                <a href="/session?template=starter:race-day">Replay →</a>
              </li>
            ))}
          </ul>
        </details>
      )}
    </section>
  );
}
