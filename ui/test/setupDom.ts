// Clean-up between tests that render or keep state in the page.
import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { removeFakeHost } from "./fakeHost";

afterEach(() => {
  cleanup();
  // A test may have swapped in a storage of its own; clear the page's real one.
  vi.unstubAllGlobals();
  localStorage.clear();
  removeFakeHost();
});
