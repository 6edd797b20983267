/** Ways into the dashboard that need no MultiViewer. */
export function DemoSection() {
  return (
    <section className="card demo" aria-labelledby="demo-heading">
      <header className="card-head">
        <h2 id="demo-heading" className="card-title">
          Demo · 2024 Brazil GP, Lap 32
        </h2>
        <span className="tag">no MV required</span>
      </header>
      <p className="muted">
        No MultiViewer at hand? Open a starter anyway and look around: every layout, header control
        and widget is there, showing the live session once MultiViewer plays one and its offline
        state until then.
      </p>
      <div className="demo-links">
        <a href="/session?template=starter:race-day">Open in Race Day →</a>
        <a href="/session?template=starter:pit-wall">Pit Wall view →</a>
        <a href="/session?template=starter:driver-focus">Driver Focus →</a>
      </div>
    </section>
  );
}
