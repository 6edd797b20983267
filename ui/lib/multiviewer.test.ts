// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import { MV_DOWNLOAD_URL, launchMv, mvStatus } from "./multiviewer";

describe("MultiViewer wrappers", () => {
  it("names MultiViewer's download page", () => {
    expect(MV_DOWNLOAD_URL).toBe("https://multiviewer.app/download");
  });

  it("answers not-installed in a plain browser without reaching any host", async () => {
    expect(await mvStatus()).toEqual({ kind: "not-installed" });
    expect(await launchMv()).toEqual({ kind: "not-installed" });
  });

  it.each([
    { kind: "already-running" },
    { kind: "started", path: "/opt/MultiViewer/multiviewer" },
    { kind: "not-installed" },
    { kind: "spawn-failed", path: "/opt/MultiViewer/multiviewer", error: "Permission denied" },
  ])("passes the $kind answer through", async (answer) => {
    const host = installFakeHost({ invoke: () => Promise.resolve(answer) });
    expect(await launchMv()).toEqual(answer);
    expect(host.invoke).toHaveBeenCalledWith("mv_launch");
  });

  it("turns a failed or malformed mv_status into not-installed", async () => {
    const host = installFakeHost({ invoke: () => Promise.reject("dispatcher gone") });
    expect(await mvStatus()).toEqual({ kind: "not-installed" });
    host.invoke.mockResolvedValueOnce({ kind: "started" });
    expect(await mvStatus()).toEqual({ kind: "not-installed" });
  });

  it("lets a failed mv_launch reach the caller", async () => {
    installFakeHost({ invoke: () => Promise.reject("dispatcher gone") });
    await expect(launchMv()).rejects.toThrow(new Error("dispatcher gone"));
  });
});
