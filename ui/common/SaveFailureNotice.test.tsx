import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { expect, it, vi } from "vitest";
import { writeFavorites } from "../lib/stores";
import { refuseWrites } from "../test/refuseWrites";
import { SaveFailureNotice } from "./SaveFailureNotice";

const save = () => writeFavorites({ schemaVersion: 1, driverNumbers: [4], teams: [] });

it("shows a failure from before it was drawn, hides on dismiss, and shows the next one", async () => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
  refuseWrites();
  // The page was still starting when this save failed.
  expect(save()).toBe(false);
  render(<SaveFailureNotice />);
  expect(screen.getByRole("alert")).toHaveTextContent("Could not save: storage is full");

  await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
  expect(screen.queryByRole("alert")).toBeNull();

  act(() => void save());
  expect(screen.getByRole("alert")).toHaveTextContent("Could not save: storage is full");
});
