import type { ReactNode } from "react";
import { ConnectionHealth } from "../lib/connection/ConnectionHealth";
import { MvAutoLauncher } from "../lib/connection/MvAutoLauncher";
import { GlossaryButton } from "./glossary/GlossaryButton";
import { SaveFailureNotice } from "./SaveFailureNotice";
import logoUrl from "./logo.svg";

export type PageId = "home" | "session" | "settings" | "not-found";

interface AppFrameProps {
  page: PageId;
  /** Page-specific header items, before the glossary button. */
  headerEnd?: ReactNode;
  children: ReactNode;
}

/**
 * The frame of every page: a header row with the glossary, the settings link and the
 * connection pill, and a content row that scrolls on its own. It also starts
 * MultiViewer once per page load and says when a change could not be saved.
 */
export function AppFrame({ page, headerEnd, children }: AppFrameProps) {
  return (
    <div className="app-frame">
      <header className="app-header">
        <a className="brand" href="/" aria-label="Vantor home">
          <img src={logoUrl} alt="Vantor" height={22} />
        </a>
        {headerEnd}
        <GlossaryButton />
        <nav aria-label="Pages">
          <a href="/settings" aria-current={page === "settings" ? "page" : undefined}>
            Settings
          </a>
        </nav>
        <ConnectionHealth />
      </header>
      <MvAutoLauncher />
      <SaveFailureNotice />
      <main className="app-content">{children}</main>
    </div>
  );
}
