import { AppFrame } from "../common/AppFrame";

export function SettingsPage() {
  return (
    <AppFrame page="settings">
      <div className="card">
        <h1 className="page-title">Settings</h1>
        <p className="muted">Every option of Vantor is edited here.</p>
      </div>
    </AppFrame>
  );
}
