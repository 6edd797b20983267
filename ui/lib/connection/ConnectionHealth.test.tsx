import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { facts, json, stubMv } from "../../test/fakeMv";
import { appendDiagnostic } from "../diagnostics";
import { ConnectionHealth } from "./ConnectionHealth";
import { APP_VERSION } from "./health";

const PING = "{ __typename }";

beforeEach(() => {
  vi.useFakeTimers({
    toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "performance"],
  });
});
afterEach(() => {
  vi.useRealTimers();
});

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const pill = () => screen.getByRole("button", { name: /^MultiViewer connection: / });
const openPanel = () => {
  fireEvent.click(pill());
  return screen.getByRole("dialog", { name: "MultiViewer connection details" });
};

function mvAnswering(ping: () => Response | Error, version = "2.7.3", latencyMs = 12) {
  return stubMv((req) => (req.query === PING ? ping() : facts(version)), latencyMs);
}

describe("ConnectionHealth pill", () => {
  const dot = () => pill().querySelector(".mv-dot");

  it("shows connecting, then the latency once connected", async () => {
    mvAnswering(() => json({ data: {} }));
    render(<ConnectionHealth />);
    expect(pill()).toHaveTextContent("Connecting…");
    expect(pill()).toHaveAccessibleName("MultiViewer connection: Connecting…. Click for details.");
    expect(dot()).toHaveClass("mv-dot-grey", "pulsing");
    await tick(12);
    expect(pill()).toHaveTextContent("MV connected · 12ms");
    expect(pill()).toHaveAccessibleName("MultiViewer connection: MV connected. Click for details.");
    expect(dot()).toHaveClass("mv-dot-green");
    expect(dot()).not.toHaveClass("pulsing");
  });

  it("shows the error while degraded and offline after the third failure", async () => {
    mvAnswering(() => json({}, 500));
    render(<ConnectionHealth />);
    await tick(12);
    const said = "MultiViewer answered with an error (HTTP 500)";
    expect(pill()).toHaveTextContent(`MV degraded · ${said}`);
    await tick(5000);
    expect(pill()).toHaveTextContent(`MV degraded · ${said}`);
    await tick(5000);
    expect(pill()).toHaveTextContent(`MV offline · ${said}`);
  });

  it("shows a slow connection as degraded without an error", async () => {
    mvAnswering(() => json({ data: {} }), "2.7.3", 2001);
    render(<ConnectionHealth />);
    await tick(2001);
    expect(pill().textContent).toBe("MV degraded");
  });
});

describe("ConnectionHealth details panel", () => {
  it("lists latency, endpoint, versions and platform when connected", async () => {
    mvAnswering(() => json({ data: {} }), "2.7.3");
    render(<ConnectionHealth />);
    await tick(12); // ping
    await tick(12); // facts, asked once the status is connected
    const panel = openPanel();
    expect(panel).toHaveTextContent("MultiViewer is responding to GraphQL pings.");
    expect(panel).toHaveTextContent("Latency12ms");
    expect(panel).toHaveTextContent("Endpoint/mv/api/graphql");
    expect(panel).toHaveTextContent(`App version${APP_VERSION}`);
    expect(panel).toHaveTextContent("MV version2.7.3");
    expect(panel).toHaveTextContent("Platformlinux · x64");
    expect(panel).not.toHaveTextContent("MV check");
    expect(panel).not.toHaveTextContent("Failures");
  });

  it("shows no latency from an earlier good answer once pings fail", async () => {
    const mv = { up: true };
    mvAnswering(() => (mv.up ? json({ data: {} }) : new TypeError("Failed to fetch")));
    render(<ConnectionHealth />);
    await tick(12);
    await tick(12);
    const panel = openPanel();
    expect(panel).toHaveTextContent("Latency12ms");
    mv.up = false;
    await tick(5000);
    expect(panel).toHaveTextContent("Latency—");
    expect(panel).not.toHaveTextContent("12ms");
    mv.up = true;
    await tick(5012);
    expect(panel).toHaveTextContent("Latency12ms");
  });

  it("warns about an untested MultiViewer version", async () => {
    mvAnswering(() => json({ data: {} }), "2.8.0");
    render(<ConnectionHealth />);
    await tick(12);
    await tick(12);
    expect(openPanel()).toHaveTextContent(
      "MV checkMV 2.8.0 is newer than Vantor's tested maximum (2.7.99). Things may work, but this combination hasn't been verified.",
    );
  });

  it("shows the last error and the failure count, and no facts, when MultiViewer is gone", async () => {
    mvAnswering(() => new TypeError("Failed to fetch"));
    render(<ConnectionHealth />);
    await tick(5012);
    const panel = openPanel();
    expect(panel).toHaveTextContent("Pings are slow or intermittent — data may lag.");
    expect(panel).toHaveTextContent("Latency—");
    expect(panel).toHaveTextContent("Last errorMultiViewer is not answering — is it running?");
    expect(panel).toHaveTextContent("Failures2 in a row");
    expect(panel).not.toHaveTextContent("MV version");
    await tick(5000);
    expect(panel).toHaveTextContent(
      "MultiViewer is not responding. Start it, sign in to F1 TV, then click Retry.",
    );
  });

  it("describes the connecting state with the loopback address", () => {
    stubMv(() => "hang");
    render(<ConnectionHealth />);
    expect(openPanel()).toHaveTextContent("Reaching MultiViewer at 127.0.0.1:10101…");
  });

  it("closes on Escape and on a press outside, but not on a press inside", () => {
    mvAnswering(() => json({ data: {} }));
    render(
      <div>
        <ConnectionHealth />
        <p>elsewhere</p>
      </div>,
    );
    const panel = openPanel();
    fireEvent.mouseDown(panel);
    expect(screen.queryByRole("dialog")).toBeInTheDocument();
    fireEvent.keyDown(document, { key: "Escape" });
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    openPanel();
    fireEvent.mouseDown(screen.getByText("elsewhere"));
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();

    openPanel();
    fireEvent.click(pill());
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("retries once at a time", async () => {
    const mv = mvAnswering(() => new TypeError("Failed to fetch"));
    render(<ConnectionHealth />);
    await tick(12);
    openPanel();
    const retry = screen.getByRole("button", { name: "Retry connection" });
    fireEvent.click(retry);
    expect(retry).toHaveTextContent("Retrying…");
    expect(retry).toBeDisabled();
    fireEvent.click(retry);
    await tick(12);
    expect(retry).toHaveTextContent("Retry connection");
    expect(mv.requests.filter((r) => r.query === PING)).toHaveLength(2);
    expect(pill()).toHaveTextContent("MV degraded · MultiViewer is not answering — is it running?");
  });
});

describe("copying the diagnostic log", () => {
  function stubClipboard(writeText = vi.fn((_text: string) => Promise.resolve())) {
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    return writeText;
  }

  it("copies a header and the ring, and says so for 1.5 s", async () => {
    const writeText = stubClipboard();
    mvAnswering(() => new TypeError("Failed to fetch"));
    render(<ConnectionHealth />);
    await tick(12);
    openPanel();
    const count = Number(
      /\((\d+)\)/.exec(
        screen.getByRole("button", { name: /^Copy diagnostic log/ }).textContent,
      )![1],
    );
    act(() => appendDiagnostic("mv-fetch", "snapshot fetch failed: Failed to fetch"));
    const copy = screen.getByRole("button", { name: `Copy diagnostic log (${count + 1})` });
    expect(copy).toHaveAttribute(
      "title",
      "Copies the last ~200 errors to clipboard. Paste into chat when reporting an issue.",
    );

    fireEvent.click(copy);
    await tick(0);
    const text = writeText.mock.calls[0]![0];
    const lines = text.split("\n");
    expect(lines.slice(0, 4)).toEqual([
      `Vantor ${APP_VERSION}`,
      "MV: not connected",
      "Last error: MultiViewer is not answering — is it running?",
      "",
    ]);
    expect(lines.at(-1)).toMatch(
      /^\[\d{4}-\d{2}-\d{2}T[\d:.]+Z\] \[mv-fetch\] snapshot fetch failed: Failed to fetch$/,
    );
    expect(copy).toHaveTextContent("Copied ✓");
    await tick(1499);
    expect(copy).toHaveTextContent("Copied ✓");
    await tick(1);
    expect(copy).toHaveTextContent(/^Copy diagnostic log/);
  });

  it("ignores a clipboard failure", async () => {
    stubClipboard(vi.fn((_text: string) => Promise.reject(new Error("denied"))));
    mvAnswering(() => json({ data: {} }));
    render(<ConnectionHealth />);
    await tick(12);
    openPanel();
    const copy = screen.getByRole("button", { name: /^Copy diagnostic log/ });
    fireEvent.click(copy);
    await tick(0);
    expect(copy).toHaveTextContent(/^Copy diagnostic log/);
  });
});

describe("raising the window while the panel is open", () => {
  it("sets always-on-top inside the host and lets it go on close and unmount", async () => {
    const host = installFakeHost({
      host: (op) => (op === "fetch" ? Promise.reject("fetch refused") : Promise.resolve(null)),
    });
    const onTop = () =>
      host.host.mock.calls.filter(([op]) => op === "set_always_on_top").map(([, a]) => a);
    const { unmount } = render(<ConnectionHealth />);
    await tick(0);
    expect(onTop()).toEqual([]);
    openPanel();
    fireEvent.keyDown(document, { key: "Escape" });
    openPanel();
    unmount();
    expect(onTop()).toEqual([
      { enabled: true },
      { enabled: false },
      { enabled: true },
      { enabled: false },
    ]);
  });
});
