import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { MV_DOWNLOAD_URL, type MvStatus } from "../lib/multiviewer";
import { installFakeHost } from "../test/fakeHost";
import { MultiViewerSettings } from "./MultiViewerSettings";

const user = userEvent.setup();
const NOT_FOUND =
  "MultiViewer wasn’t found in any of the standard install locations. Install it (link above), then click Launch.";
const PATH = "/opt/MultiViewer/multiviewer";

function hostAnswering(status: () => Promise<unknown>, launch?: () => Promise<unknown>) {
  return installFakeHost({
    invoke: (cmd) =>
      cmd === "mv_status"
        ? status()
        : cmd === "mv_launch" && launch
          ? launch()
          : Promise.reject(`unexpected ${cmd}`),
    host: () => Promise.resolve(null),
  });
}

const statusLine = () => screen.getByRole("status").textContent;

describe("MultiViewerSettings", () => {
  it.each<[string, () => Promise<unknown>, string, string, boolean]>([
    [
      "running",
      () => Promise.resolve({ kind: "already-running" }),
      "MultiViewer is running.detected in the process list",
      "Reinstall / update MultiViewer →",
      false,
    ],
    [
      "installed, not running",
      () => Promise.resolve({ kind: "started", path: PATH }),
      `MultiViewer is installed but not running.${PATH}`,
      "Reinstall / update MultiViewer →",
      false,
    ],
    [
      "not installed",
      () => Promise.resolve({ kind: "not-installed" }),
      "MultiViewer not installed.",
      "Download MultiViewer →",
      true,
    ],
    [
      "failing to answer",
      () => Promise.reject("dispatcher gone"),
      "MultiViewer not installed.",
      "Download MultiViewer →",
      true,
    ],
    [
      "answering nonsense",
      () => Promise.resolve({ kind: "flying" }),
      "MultiViewer not installed.",
      "Download MultiViewer →",
      true,
    ],
  ])("%s", async (_, status, line, link, warned) => {
    hostAnswering(status);
    render(<MultiViewerSettings />);
    expect(statusLine()).toBe("Checking…");
    // Unknown while checking: the warning shows until the answer says otherwise.
    expect(screen.getByText(NOT_FOUND)).toBeInTheDocument();
    await waitFor(() => expect(statusLine()).toBe(line));
    expect(screen.getByRole("button", { name: link })).toBeInTheDocument();
    expect(screen.queryByText(NOT_FOUND) !== null).toBe(warned);
  });

  it("launching shows its progress, ignores presses meanwhile and then the answer", async () => {
    let answer: (s: MvStatus) => void = () => {};
    const host = hostAnswering(
      () => Promise.resolve({ kind: "started", path: PATH }),
      () => new Promise((resolve) => (answer = resolve)),
    );
    render(<MultiViewerSettings />);
    await screen.findByText("MultiViewer is installed but not running.");
    await user.click(screen.getByRole("button", { name: "Launch MultiViewer" }));
    const busy = screen.getByRole("button", { name: "Launching…" });
    await user.click(busy);
    expect(host.invoke.mock.calls.filter(([cmd]) => cmd === "mv_launch")).toHaveLength(1);
    await act(async () => {
      answer({ kind: "started", path: PATH });
      await Promise.resolve();
    });
    expect(statusLine()).toBe(`MultiViewer was just launched.${PATH}`);
  });

  it.each<[MvStatus, string, boolean]>([
    [{ kind: "already-running" }, "MultiViewer is running", true],
    [{ kind: "spawn-failed", path: PATH, error: "Permission denied" }, "Launch MultiViewer", false],
  ])("a launch answering %j", async (result, button, disabled) => {
    hostAnswering(
      () => Promise.resolve({ kind: "started", path: PATH }),
      () => Promise.resolve(result),
    );
    render(<MultiViewerSettings />);
    await screen.findByText("MultiViewer is installed but not running.");
    await user.click(screen.getByRole("button", { name: "Launch MultiViewer" }));
    const after = await screen.findByRole("button", { name: button });
    expect(after.hasAttribute("disabled")).toBe(disabled);
    if (result.kind === "spawn-failed") {
      expect(statusLine()).toBe("MultiViewer found but launch failed.⚠ Permission denied");
    }
  });

  it("a launch the host rejects shows its error instead of hanging", async () => {
    hostAnswering(
      () => Promise.resolve({ kind: "not-installed" }),
      () => Promise.reject("dispatcher gone"),
    );
    render(<MultiViewerSettings />);
    await screen.findByText("MultiViewer not installed.");
    await user.click(screen.getByRole("button", { name: "Launch MultiViewer" }));
    expect(await screen.findByText("⚠ dispatcher gone")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Launch MultiViewer" })).toBeEnabled();
  });

  it("the install link opens MultiViewer's download page in the browser", async () => {
    const host = hostAnswering(() => Promise.resolve({ kind: "not-installed" }));
    render(<MultiViewerSettings />);
    await user.click(await screen.findByRole("button", { name: "Download MultiViewer →" }));
    expect(host.host).toHaveBeenCalledWith("open_url", { url: MV_DOWNLOAD_URL });
  });
});
