import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AppFrame } from "./AppFrame";
import { NotFoundPage } from "./NotFoundPage";

beforeEach(() => {
  // MultiViewer is not running: every ping fails.
  vi.stubGlobal(
    "fetch",
    vi.fn(() => Promise.reject(new TypeError("Failed to fetch"))),
  );
});

describe("AppFrame", () => {
  // The desktop host maps these extensionless routes onto the built pages, so the
  // links must not point at the .html files.
  it("has the logo home link, then glossary, settings and the connection pill", () => {
    render(
      <AppFrame page="settings">
        <p>body</p>
      </AppFrame>,
    );
    const header = screen.getByRole("banner");
    const home = within(header).getByRole("link", { name: "Vantor home" });
    expect(home).toHaveAttribute("href", "/");
    expect(within(home).getByRole("img", { name: "Vantor" })).toBeInTheDocument();

    const settings = within(header).getByRole("link", { name: "Settings" });
    expect(settings).toHaveAttribute("href", "/settings");
    expect(settings).toHaveAttribute("aria-current", "page");
    expect(within(header).getAllByRole("link")).toHaveLength(2);

    const glossary = within(header).getByRole("button", { name: "Glossary" });
    const pill = within(header).getByRole("button", {
      name: /^MultiViewer connection: Connecting…/,
    });
    const order = [home, glossary, settings, pill];
    for (let i = 1; i < order.length; i++) {
      expect(order[i - 1]!.compareDocumentPosition(order[i]!)).toBe(
        Node.DOCUMENT_POSITION_FOLLOWING,
      );
    }
    expect(screen.getByRole("main")).toHaveTextContent("body");
  });

  it("marks no page current outside the settings page", () => {
    render(
      <AppFrame page="home">
        <p>body</p>
      </AppFrame>,
    );
    expect(screen.getByRole("link", { name: "Settings" })).not.toHaveAttribute("aria-current");
  });

  it("opens the glossary from the header", async () => {
    render(
      <AppFrame page="home">
        <p>body</p>
      </AppFrame>,
    );
    await userEvent.click(screen.getByRole("button", { name: "Glossary" }));
    expect(screen.getByRole("dialog", { name: "F1 glossary" })).toBeInTheDocument();
  });
});

describe("NotFoundPage", () => {
  it("says the address names no page, inside the usual frame", () => {
    render(<NotFoundPage />);
    expect(
      screen.getByRole("heading", { name: "404: This page could not be found." }),
    ).toBeVisible();
    expect(screen.getByRole("link", { name: "Vantor home" })).toHaveAttribute("href", "/");
    // A way back that a reader of the page finds, not only the logo.
    expect(screen.getByRole("link", { name: "← Back to the home page" })).toHaveAttribute(
      "href",
      "/",
    );
  });
});
