import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { removeFakeHost } from "./fakeHost";

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  localStorage.clear();
  removeFakeHost();
});
