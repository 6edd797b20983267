import { render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { writeOnboarding } from "../lib/stores";
import { HomePage } from "./HomePage";
import { isHomePath } from "./route";

describe("HomePage", () => {
  beforeEach(() => {
    // Nothing answers: neither MultiViewer nor the season service.
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.reject(new TypeError("Failed to fetch"))),
    );
    vi.spyOn(console, "warn").mockImplementation(() => {});
    writeOnboarding({ schemaVersion: 1, completed: true });
  });

  it("opens with the heading, the cards that can be drawn and the starters", async () => {
    render(<HomePage />);
    expect(screen.getByRole("heading", { level: 1, name: "Race Day, dialed in." })).toBeVisible();
    expect(
      screen.getByText(
        "Vantor mirrors whatever’s loaded in MultiViewer and decorates it with sync, spoiler protection, and slot-based templates.",
      ),
    ).toBeInTheDocument();
    expect(await screen.findByText("No live session")).toBeInTheDocument();
    expect(screen.queryByRole("region", { name: "Race weekend" })).toBeNull();
    expect(screen.queryByText("Your custom templates")).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();

    const starters = screen.getByRole("region", { name: "All starter templates" });
    const cards = within(starters).getAllByRole("link");
    expect(cards.map((c) => c.querySelector(".template-name")?.textContent)).toEqual([
      "Race Day",
      "Race Day · Multi-Monitor",
      "Quali Focus",
      "Pit Wall",
      "Driver Focus",
    ]);
    expect(cards[2]).toHaveAttribute("href", "/session?template=starter%3Aquali-mode");
    expect(cards[2]).toHaveTextContent("qualifying · sprint qualifying");
    expect(within(cards[2]!).getByRole("img")).toHaveAccessibleName("Quali Focus layout preview");
    expect(cards[4]).toHaveTextContent(/^Driver Focus.*Deep-dive on a single driver/);

    // There is no demo session to open, so no link promises one.
    expect(screen.queryByText(/demo/i)).toBeNull();
  });

  it("shows the onboarding until it is completed", () => {
    writeOnboarding({ schemaVersion: 1, completed: false });
    render(<HomePage />);
    expect(screen.getByRole("dialog", { name: "Welcome to Vantor" })).toBeInTheDocument();
  });
});

describe("isHomePath", () => {
  it.each([
    ["/", true],
    ["/index.html", true],
    ["/index", true],
    ["/nope", false],
    ["/session/extra", false],
    ["/docs/", false],
    ["", false],
  ])("%s → %s", (path, home) => {
    expect(isHomePath(path)).toBe(home);
  });
});
