import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { SettingsBackLink } from "./SettingsPage";

describe("SettingsBackLink", () => {
  it.each([
    [1, false],
    [3, true],
  ])("with %d history entries goes back in history: %j", (entries, back) => {
    vi.spyOn(window.history, "length", "get").mockReturnValue(entries);
    const goBack = vi.spyOn(window.history, "back").mockImplementation(() => {});
    render(<SettingsBackLink />);
    const link = screen.getByRole("link", { name: "← Back" });
    expect(link).toHaveAttribute("href", "/");
    const followed = fireEvent.click(link);
    expect(goBack).toHaveBeenCalledTimes(back ? 1 : 0);
    // The link itself is followed only when there is nothing to go back to.
    expect(followed).toBe(!back);
  });
});
