import { useCallback, useEffect, useRef, useState } from "react";
import { fetchSnapshot, type DriverInfo } from "../lib/mv/snapshot";
import { SEASON_2026_GRID } from "../lib/season";
import { readFavorites, writeFavorites } from "../lib/stores";

type RosterDriver = Pick<DriverInfo, "number" | "code" | "fullName" | "teamColor">;

const REFRESH_MS = 10_000;
// The store refuses a longer list; the editor says so before the user tries.
export const MAX_FAVORITES = 10;
const UNKNOWN_TEAM_COLOR = "#666";

function byNumber(drivers: Iterable<RosterDriver>): RosterDriver[] {
  return [...drivers].sort((a, b) => a.number - b.number);
}

const FIXTURE_ROSTER = byNumber(Object.values(SEASON_2026_GRID.drivers));

interface Roster {
  drivers: RosterDriver[];
  source: "fixture" | "live";
}

/**
 * The drivers to pick from: the built-in grid until MultiViewer has a session with
 * drivers, then that session's entry list, looked up again every ten seconds.
 */
function useRoster() {
  const [roster, setRoster] = useState<Roster>({ drivers: FIXTURE_ROSTER, source: "fixture" });
  const [refreshing, setRefreshing] = useState(false);
  const inFlight = useRef<AbortController | null>(null);

  const refresh = useCallback(async () => {
    if (inFlight.current) return;
    const controller = new AbortController();
    inFlight.current = controller;
    setRefreshing(true);
    const result = await fetchSnapshot(controller.signal);
    if (controller.signal.aborted) return;
    inFlight.current = null;
    setRefreshing(false);
    const live = result === null ? [] : Object.values(result.state.drivers);
    if (live.length > 0) setRoster({ drivers: byNumber(live), source: "live" });
  }, []);

  useEffect(() => {
    // The first look right after the page shows, then every ten seconds.
    const first = setTimeout(() => void refresh(), 0);
    const timer = setInterval(() => void refresh(), REFRESH_MS);
    return () => {
      clearTimeout(first);
      clearInterval(timer);
      inFlight.current?.abort();
      inFlight.current = null;
    };
  }, [refresh]);

  return { roster, refreshing, refresh };
}

/** Chooses and orders the favourite drivers that fill the templates' favourite onboards. */
export function FavoritesForm() {
  const [favorites, setFavorites] = useState<number[]>(() => readFavorites().driverNumbers);
  const { roster, refreshing, refresh } = useRoster();

  const change = (next: number[]) => {
    // The team list is not edited here and stays as stored.
    if (writeFavorites({ ...readFavorites(), driverNumbers: next })) setFavorites(next);
  };
  const move = (index: number, by: -1 | 1) => {
    const next = [...favorites];
    const [a, b] = [next[index], next[index + by]];
    if (a === undefined || b === undefined) return;
    next[index] = b;
    next[index + by] = a;
    change(next);
  };

  const known = new Map(roster.drivers.map((d) => [d.number, d]));
  const full = favorites.length >= MAX_FAVORITES;
  const rosterButton = (
    <button
      type="button"
      className="button-ghost settings-roster-button"
      disabled={refreshing}
      onClick={() => void refresh()}
    >
      {refreshing ? "Refreshing…" : `From ${roster.source === "live" ? "MV" : "fixture"}`}
    </button>
  );

  return (
    <section className="settings-section card settings-favorites" aria-labelledby="favorites-title">
      <h2 id="favorites-title" className="settings-section-title">
        Favorite drivers
      </h2>
      <p className="settings-section-description muted">
        Used to resolve <code>onboard:fav1..favN</code> feed IDs in templates. Order matters:
        position 1 is your top favorite.
      </p>

      <h3 className="settings-subtitle">
        Your favorites <span className="muted num">{favorites.length} selected</span>
      </h3>
      {favorites.length === 0 ? (
        <p className="muted">No favorites yet. Click a driver below to add.</p>
      ) : (
        <ol className="settings-favorite-list">
          {favorites.map((number, index) => {
            const driver = known.get(number);
            const code = driver?.code ?? `#${number}`;
            return (
              <li key={number} className="settings-favorite">
                <span className="num settings-favorite-position">{index + 1}.</span>
                <span
                  className="team-bar"
                  style={{ background: driver?.teamColor ?? UNKNOWN_TEAM_COLOR }}
                  aria-hidden="true"
                />
                <span className="settings-favorite-code">{code}</span>
                <span className="settings-favorite-name">
                  {driver?.fullName ?? `Driver ${number}`}
                </span>
                <span className="settings-favorite-actions">
                  <button
                    type="button"
                    className="button-ghost"
                    aria-label={`Move ${code} up`}
                    disabled={index === 0}
                    onClick={() => move(index, -1)}
                  >
                    ↑
                  </button>
                  <button
                    type="button"
                    className="button-ghost"
                    aria-label={`Move ${code} down`}
                    disabled={index === favorites.length - 1}
                    onClick={() => move(index, 1)}
                  >
                    ↓
                  </button>
                  <button
                    type="button"
                    className="button-ghost"
                    aria-label={`Remove ${code}`}
                    onClick={() => change(favorites.filter((n) => n !== number))}
                  >
                    ✕
                  </button>
                </span>
              </li>
            );
          })}
        </ol>
      )}

      <div className="settings-subtitle-row">
        <h3 className="settings-subtitle">
          Available drivers <span className="muted num">({roster.drivers.length})</span>
        </h3>
        {rosterButton}
      </div>
      {roster.source === "fixture" && (
        <p className="settings-hint muted">
          Showing the 2026 demo grid (22 drivers) because MultiViewer doesn’t have a session loaded.
          Open MV, pick any session with <code>Replay</code> checked, and this picker will refresh
          to the live grid within 10 seconds — no need to click anything.
        </p>
      )}
      {full && (
        <p className="settings-hint tone-amber" role="status">
          {MAX_FAVORITES} favorites is the most Vantor keeps. Remove one to add another.
        </p>
      )}
      <div className="settings-roster">
        {roster.drivers.map((driver) => {
          const chosen = favorites.includes(driver.number);
          return (
            <button
              key={driver.number}
              type="button"
              className="driver-chip"
              aria-label={`Add ${driver.code} to favorites`}
              aria-pressed={chosen}
              title={chosen ? undefined : full ? "Remove a favorite first" : driver.fullName}
              disabled={chosen || full}
              onClick={() => change([...favorites, driver.number])}
            >
              <span
                className="team-bar"
                style={{ background: driver.teamColor }}
                aria-hidden="true"
              />
              <span className="num">{driver.number}</span>
              <span className="driver-code">{driver.code}</span>
            </button>
          );
        })}
      </div>
    </section>
  );
}
