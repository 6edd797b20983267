import { AppFrame } from "../common/AppFrame";

export function HomePage() {
  return (
    <AppFrame page="home">
      <h1 className="page-title">Race Day, dialed in.</h1>
      <p className="muted">
        Vantor mirrors whatever’s loaded in MultiViewer and decorates it with sync, spoiler
        protection, and slot-based templates.
      </p>
    </AppFrame>
  );
}
