import { render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AppFrame } from "./AppFrame";

describe("AppFrame", () => {
  // The desktop host maps these extensionless routes onto the built pages, so the
  // links must not point at the .html files.
  it("links to the three pages by route and carries the connection pill", () => {
    // MultiViewer is not running: every ping fails.
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.reject(new TypeError("Failed to fetch"))),
    );
    render(
      <AppFrame page="settings">
        <p>body</p>
      </AppFrame>,
    );
    expect(screen.getByRole("link", { name: "Vantor home" })).toHaveAttribute("href", "/");
    expect(screen.getByRole("link", { name: "Session" })).toHaveAttribute("href", "/session");
    const settings = screen.getByRole("link", { name: "Settings" });
    expect(settings).toHaveAttribute("href", "/settings");
    expect(settings).toHaveAttribute("aria-current", "page");
    expect(screen.getByRole("img", { name: "Vantor" })).toBeInTheDocument();
    expect(screen.getByRole("main")).toHaveTextContent("body");
    expect(
      screen.getByRole("button", { name: /^MultiViewer connection: Connecting…/ }),
    ).toBeInTheDocument();
  });
});
