import { AppFrame } from "../common/AppFrame";

export function SessionPage() {
  return (
    <AppFrame page="session">
      <div className="card">
        <h1 className="page-title">Session</h1>
        <p className="muted">The session dashboard is drawn here.</p>
      </div>
    </AppFrame>
  );
}
