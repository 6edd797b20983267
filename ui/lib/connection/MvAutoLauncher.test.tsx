import { render } from "@testing-library/react";
import { StrictMode } from "react";
import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";

// The launcher remembers per page load that it ran, so each test loads it afresh,
// together with the diagnostics ring it writes to.
async function freshLauncher() {
  vi.resetModules();
  const { MvAutoLauncher } = await import("./MvAutoLauncher");
  const diagnostics = await import("../diagnostics");
  const general = () =>
    diagnostics
      .readDiagnostics()
      .filter((e) => e.category === "general")
      .map((e) => e.text);
  return { MvAutoLauncher, general };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("MvAutoLauncher", () => {
  it.each([
    [{ kind: "already-running" }, []],
    [
      { kind: "started", path: "/opt/MultiViewer/multiviewer" },
      ["MV auto-launched from /opt/MultiViewer/multiviewer"],
    ],
    [
      { kind: "not-installed" },
      ["MV is not installed in any known location. Settings → MultiViewer → Download."],
    ],
    [
      { kind: "spawn-failed", path: "C:\\MV\\MultiViewer.exe", error: "Access is denied." },
      ["MV launch failed (C:\\MV\\MultiViewer.exe): Access is denied."],
    ],
  ])("records %j in the diagnostics ring", async (answer, expected) => {
    const { MvAutoLauncher, general } = await freshLauncher();
    const host = installFakeHost({ invoke: () => Promise.resolve(answer) });
    const { container } = render(<MvAutoLauncher />);
    await settle();
    expect(container).toBeEmptyDOMElement();
    expect(host.invoke).toHaveBeenCalledWith("mv_launch");
    expect(general()).toEqual(expected);
  });

  it("records a failed launch call", async () => {
    const { MvAutoLauncher, general } = await freshLauncher();
    installFakeHost({ invoke: () => Promise.reject("dispatcher unavailable") });
    render(<MvAutoLauncher />);
    await settle();
    expect(general()).toEqual(["MV auto-launch threw: dispatcher unavailable"]);
  });

  it("launches once per page load, also when mounted again", async () => {
    const { MvAutoLauncher, general } = await freshLauncher();
    const host = installFakeHost({
      invoke: () => Promise.resolve({ kind: "started", path: "/usr/bin/multiviewer" }),
    });
    const first = render(
      <StrictMode>
        <MvAutoLauncher />
      </StrictMode>,
    );
    await settle();
    first.unmount();
    render(<MvAutoLauncher />);
    await settle();
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect(general()).toEqual(["MV auto-launched from /usr/bin/multiviewer"]);
  });

  it("drops the answer when it is gone before the answer arrives", async () => {
    const { MvAutoLauncher, general } = await freshLauncher();
    let answer: (value: unknown) => void = () => {};
    installFakeHost({ invoke: () => new Promise((resolve) => (answer = resolve)) });
    const { unmount } = render(<MvAutoLauncher />);
    await settle();
    unmount();
    answer({ kind: "not-installed" });
    await settle();
    expect(general()).toEqual([]);
  });

  it("does nothing in a plain browser", async () => {
    const { MvAutoLauncher, general } = await freshLauncher();
    render(<MvAutoLauncher />);
    await settle();
    // Outside the host the launch wrapper would answer "not-installed"; nothing may be
    // recorded because nothing may be attempted.
    expect(general()).toEqual([]);
  });
});
