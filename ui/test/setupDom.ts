// Clean-up between tests that render or keep state in the page.
import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { GAP_HISTORY } from "../session/widgets/timing/gapChart";
import { PACE_HISTORY } from "../session/widgets/timing/paceHeatmap";
import { removeFakeHost } from "./fakeHost";

afterEach(() => {
  cleanup();
  // A test may have swapped in a storage of its own; clear the page's real one.
  vi.unstubAllGlobals();
  localStorage.clear();
  removeFakeHost();
  // The charts' histories live for the page; each test is a fresh page.
  GAP_HISTORY.clear();
  PACE_HISTORY.clear();
});
