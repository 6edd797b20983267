import type { ReactNode } from "react";
import logoUrl from "./logo.svg";

export type PageId = "home" | "session" | "settings";

const NAV: { page: PageId; href: string; label: string }[] = [
  { page: "session", href: "/session", label: "Session" },
  { page: "settings", href: "/settings", label: "Settings" },
];

interface AppFrameProps {
  page: PageId;
  /** Drawn at the right end of the header, after the navigation links. */
  headerEnd?: ReactNode;
  children: ReactNode;
}

/** Header row plus a content row that scrolls on its own. */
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
      </header>
      <main className="app-content">{children}</main>
    </div>
  );
}
