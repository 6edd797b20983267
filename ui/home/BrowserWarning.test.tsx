import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { refuseWrites } from "../test/refuseWrites";
import {
  BROWSER_WARNING_DISMISSED_KEY,
  BrowserWarning,
  browserWarningReason,
} from "./BrowserWarning";

const UA = {
  firefox: "Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0",
  safariMac:
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Safari/605.1.15",
  safariIos:
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1",
  chrome:
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36",
  edge: "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/126.0.0.0 Safari/537.36 Edg/126.0.2592.87",
  android:
    "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Mobile Safari/537.36",
  // Not a real browser: Safari's engine string with Edge's token and no Chrome.
  edgeTokenOnly:
    "Mozilla/5.0 (Macintosh) AppleWebKit/605.1.15 (KHTML, like Gecko) Safari/605.1.15 Edg/126.0",
  firefoxLowercase: "some firefox-based thing",
};

const FIREFOX = /^Firefox is missing the Web Speech API/;
const SAFARI = /^Safari ships a partial Web Speech API/;

describe("browserWarningReason", () => {
  it.each([
    ["firefox", UA.firefox, FIREFOX],
    ["firefox in any case", UA.firefoxLowercase, FIREFOX],
    ["Safari on a Mac", UA.safariMac, SAFARI],
    ["Safari on an iPhone", UA.safariIos, SAFARI],
    ["Chrome", UA.chrome, null],
    ["Edge", UA.edge, null],
    ["Android's browser", UA.android, null],
    ["a Safari string carrying Edge's token", UA.edgeTokenOnly, null],
    ["an empty user agent", "", null],
  ])("%s", (_name, userAgent, expected) => {
    const reason = browserWarningReason(userAgent);
    if (expected === null) expect(reason).toBeNull();
    else expect(reason).toMatch(expected);
  });

  it("gives the texts whole", () => {
    expect(browserWarningReason(UA.firefox)).toBe(
      "Firefox is missing the Web Speech API (VantorChat voice input) and lags Chromium on streaming. Use Chrome, Edge, or the Vantor desktop app.",
    );
    expect(browserWarningReason(UA.safariMac)).toBe(
      "Safari ships a partial Web Speech API and mishears driver names. Use Chrome, Edge, or the Vantor desktop app.",
    );
  });
});

function withUserAgent(userAgent: string) {
  vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
}

describe("BrowserWarning", () => {
  it("shows the reason with a dismiss button, and stays away once dismissed", async () => {
    withUserAgent(UA.firefox);
    const first = render(<BrowserWarning />);
    const banner = screen.getByRole("status");
    expect(banner).toHaveTextContent("⚠");
    expect(banner).toHaveTextContent(/Firefox is missing the Web Speech API/);

    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(localStorage.getItem(BROWSER_WARNING_DISMISSED_KEY)).toBe("1");

    first.unmount();
    render(<BrowserWarning />);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });

  it("only the stored value 1 counts as dismissed", () => {
    withUserAgent(UA.safariMac);
    localStorage.setItem(BROWSER_WARNING_DISMISSED_KEY, "yes");
    render(<BrowserWarning />);
    expect(screen.getByRole("status")).toHaveTextContent(/Safari ships a partial Web Speech API/);
  });

  it("never shows inside the desktop host, whatever its engine says", () => {
    withUserAgent(UA.safariMac);
    installFakeHost();
    render(<BrowserWarning />);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });

  it("shows nothing in a browser that serves the dashboard well", () => {
    withUserAgent(UA.chrome);
    render(<BrowserWarning />);
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });

  it("hides on dismiss even when storage refuses to remember it", async () => {
    withUserAgent(UA.firefox);
    vi.spyOn(console, "warn").mockImplementation(() => {});
    refuseWrites();
    render(<BrowserWarning />);
    await userEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
  });
});
