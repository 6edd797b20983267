import type { ReactNode } from "react";
import { ConnectionHealth } from "../lib/connection/ConnectionHealth";
import { MvAutoLauncher } from "../lib/connection/MvAutoLauncher";
import logoUrl from "./logo.svg";

export type PageId = "home" | "session" | "settings";

const NAV: { page: PageId; href: string; label: string }[] = [
  { page: "session", href: "/session", label: "Session" },
  { page: "settings", href: "/settings", label: "Settings" },
];

interface AppFrameProps {
  page: PageId;
  /** Page-specific header items, between the navigation links and the connection pill. */
  headerEnd?: ReactNode;
  children: ReactNode;
}

/**
 * The frame of every page: a header row with the connection pill, and a content row
 * that scrolls on its own. It also starts MultiViewer once per page load.
 */
export function AppFrame({ page, headerEnd, children }: AppFrameProps) {
  return (
    <div className="app-frame">
      <header className="app-header">
        <a className="brand" href="/" aria-label="Vantor home">
          <img src={logoUrl} alt="Vantor" height={24} />
        </a>
        <nav>
          {NAV.map((item) => (
            <a
              key={item.page}
              href={item.href}
              aria-current={item.page === page ? "page" : undefined}
            >
              {item.label}
            </a>
          ))}
        </nav>
        {headerEnd}
        <ConnectionHealth />
      </header>
      <MvAutoLauncher />
      <main className="app-content">{children}</main>
    </div>
  );
}
