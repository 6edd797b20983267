import type { MouseEvent } from "react";
import { AppFrame } from "../common/AppFrame";
import { isDesktopHost } from "../lib/bridge";
import { FavoritesForm } from "./FavoritesForm";
import { SettingsForm } from "./SettingsForm";
import "./settings.css";

/** Back to where the user came from, or home when the page was opened directly. */
export function SettingsBackLink() {
  const back = (event: MouseEvent<HTMLAnchorElement>) => {
    if (window.history.length > 1) {
      event.preventDefault();
      window.history.back();
    }
  };
  return (
    <a className="settings-back" href="/" onClick={back}>
      ← Back
    </a>
  );
}

export function SettingsPage() {
  return (
    <AppFrame page="settings">
      <div className="settings-page">
        <header className="settings-heading">
          <SettingsBackLink />
          <p className="settings-eyebrow">Configuration</p>
          <h1 className="page-title">Settings</h1>
          <p className="settings-small muted">
            Everything here stays on this computer and is never synchronised anywhere.{" "}
            {isDesktopHost()
              ? "VantorChat credentials are kept in the system credential store."
              : "In the browser, VantorChat credentials are kept only until this page closes."}
          </p>
        </header>
        <SettingsForm />
        <FavoritesForm />
      </div>
    </AppFrame>
  );
}
