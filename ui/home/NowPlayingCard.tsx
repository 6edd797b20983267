import { useState } from "react";
import { fetchSnapshot, type LiveSession } from "../lib/mv/snapshot";
import { usePolling } from "../lib/usePolling";
import { FLAG_BADGE, RECOMMENDED_STARTER, SESSION_TYPE_NAME, sessionHref } from "./recommend";

export const NOW_PLAYING_POLL_MS = 5000;

/** The lap chip's text, or null when the session gives nothing worth showing. */
export function lapChipText(session: Pick<LiveSession, "currentLap" | "totalLaps">): string | null {
  if (session.totalLaps !== undefined) return `Lap ${session.currentLap} / ${session.totalLaps}`;
  if (session.currentLap > 0) return `Lap ${session.currentLap}`;
  return null;
}

function weatherChipText({ weather }: LiveSession): string {
  return `${Math.round(weather.airTempC)}° / ${Math.round(weather.trackTempC)}° ${weather.condition}`;
}

/**
 * Polls MultiViewer for whatever session it has loaded. `undefined` means no answer
 * yet; `null` means the latest answer was nothing.
 */
function useNowPlaying(): LiveSession | null | undefined {
  const [session, setSession] = useState<LiveSession | null | undefined>(undefined);
  usePolling(
    // The card shows the session only: the timing's bulk would be fetched and read
    // every five seconds for nothing.
    (signal) => fetchSnapshot(signal, "session"),
    (result) => setSession(result?.state.session ?? null),
    NOW_PLAYING_POLL_MS,
  );
  return session;
}

export function NowPlayingCard() {
  const session = useNowPlaying();

  if (session === undefined) {
    return (
      <section className="card now-playing" aria-label="Now playing">
        <p className="muted">Looking for an active MultiViewer session…</p>
      </section>
    );
  }

  if (session === null) {
    return (
      <section className="card now-playing now-playing-idle" aria-label="Now playing">
        <h2 className="card-title">No live session</h2>
        <p>
          Open MultiViewer and load any session — this card will surface it as soon as the live
          timing starts flowing.
        </p>
        <p className="muted">
          You can open a starter template below meanwhile: it fills in once a session plays.
        </p>
      </section>
    );
  }

  const flag = FLAG_BADGE[session.flagState];
  const lap = lapChipText(session);
  const starter = RECOMMENDED_STARTER[session.type];
  const typeName = SESSION_TYPE_NAME[session.type];

  return (
    <section className="card now-playing" aria-label="Now playing">
      <div className="now-playing-head">
        <span className="live-dot pulsing" aria-hidden="true" />
        <span className="eyebrow">Now playing</span>
      </div>
      <div className="now-playing-body">
        <div className="now-playing-title">
          <h2 className="card-title">{session.raceName}</h2>
          <span className="muted">{typeName}</span>
        </div>
        <div className="chips">
          <span className={`chip flag-badge tone-${flag.tone}`}>{flag.text}</span>
          {lap !== null && <span className="chip num">{lap}</span>}
          <span className="chip num">{weatherChipText(session)}</span>
        </div>
        <div className="now-playing-action">
          <a className="button-primary" href={sessionHref(starter.id)}>
            Open in {starter.name} →
          </a>
          <span className="muted">recommended for {typeName}</span>
        </div>
      </div>
    </section>
  );
}
