import { useLiveState, useLiveStateMeta } from "../lib/live/LiveStateProvider";

const SOURCE_LABEL: Record<string, string> = {
  live: "Live",
  stale: "Stale — MultiViewer is silent",
  unreachable: "Waiting for MultiViewer",
  fixture: "Fixed data",
};

/** A compact view of the live state until the widget grid takes this place. */
export function LiveSummary() {
  const state = useLiveState();
  const { source } = useLiveStateMeta();
  const { session } = state;
  const lap =
    session.totalLaps !== undefined
      ? `Lap ${session.currentLap} / ${session.totalLaps}`
      : `Lap ${session.currentLap}`;

  return (
    <section className="card live-summary">
      <header className="live-summary-head">
        <h1 className="page-title">{session.raceName}</h1>
        <span className="muted">{session.type.replaceAll("_", " ")}</span>
        <span className="num">{lap}</span>
        <span>{session.flagState.replaceAll("_", " ")}</span>
        <span className={`live-source live-source-${source}`}>
          {SOURCE_LABEL[source] ?? source}
        </span>
      </header>
      {state.liveDrivers.length === 0 ? (
        <p className="muted">No timing lines yet.</p>
      ) : (
        <table className="live-summary-table num">
          <thead>
            <tr>
              <th>Pos</th>
              <th>Driver</th>
              <th>Gap</th>
              <th>Int</th>
              <th>Last lap</th>
              <th>Tyre</th>
            </tr>
          </thead>
          <tbody>
            {state.liveDrivers.map((line) => {
              const driver = state.drivers[line.number];
              return (
                <tr key={line.number}>
                  <td>{line.position || "—"}</td>
                  <td>
                    <span
                      className="team-bar"
                      style={{ background: driver?.teamColor ?? "#888888" }}
                    />
                    {driver?.code ?? line.number}
                  </td>
                  <td>{line.gapToLeader}</td>
                  <td>{line.intervalToAhead}</td>
                  <td>{line.lastLap}</td>
                  <td>
                    {line.tire.compound} · {line.tire.age}
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      )}
    </section>
  );
}
