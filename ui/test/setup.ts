import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { afterEach, vi } from "vitest";
import { removeFakeHost } from "./fakeHost";

afterEach(() => {
  vi.unstubAllGlobals();
  // Suites that talk to loopback servers run in Node's own environment, without a page.
  if (typeof window === "undefined") return;
  cleanup();
  localStorage.clear();
  removeFakeHost();
});
