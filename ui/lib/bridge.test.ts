// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import {
  deleteCredential,
  hostFetch,
  hostNotify,
  invoke,
  isDesktopHost,
  listMonitors,
  listen,
  openExternal,
  readCredential,
  setAlwaysOnTop,
  storeCredential,
} from "./bridge";

const okAnswer = (body: string, status = 200) => ({
  status,
  statusText: status === 200 ? "OK" : "Whatever",
  headers: [["content-type", "application/json"]],
  body,
});

describe("desktop-host detection", () => {
  it("follows the injected marker", () => {
    expect(isDesktopHost()).toBe(false);
    installFakeHost();
    expect(isDesktopHost()).toBe(true);
  });
});

describe("invoke and listen", () => {
  it("passes commands through and turns string rejections into errors with the same text", async () => {
    const host = installFakeHost({
      invoke: (cmd) =>
        cmd === "radio_start" ? Promise.reject("unknown model: huge.en") : Promise.resolve(42),
    });
    await expect(invoke("mv_installed")).resolves.toBe(42);
    expect(host.invoke).toHaveBeenCalledWith("mv_installed");
    await expect(invoke("radio_start", { modelLabel: "huge.en" })).rejects.toThrow(
      new Error("unknown model: huge.en"),
    );
    expect(host.invoke).toHaveBeenLastCalledWith("radio_start", { modelLabel: "huge.en" });
  });

  it("refuses commands outside the host", async () => {
    await expect(invoke("mv_status")).rejects.toThrow(/desktop app/);
  });

  it("delivers events until unlistened, and unlisten may be called twice", () => {
    const host = installFakeHost();
    const seen: unknown[] = [];
    const stop = listen("radio:status", (p) => seen.push(p));
    host.emit("radio:status", { a: 1 });
    stop();
    stop();
    host.emit("radio:status", { a: 2 });
    expect(seen).toEqual([{ a: 1 }]);
    expect(host.listenerCount("radio:status")).toBe(0);
  });

  it("gives a do-nothing unlisten outside the host", () => {
    const stop = listen("radio:status", () => {});
    expect(() => stop()).not.toThrow();
  });
});

describe("hostFetch", () => {
  it("hands the request to the host and builds a real Response from the answer", async () => {
    const host = installFakeHost({ host: () => Promise.resolve(okAnswer('{"data":{"x":1}}')) });
    const res = await hostFetch("http://127.0.0.1:10101/api/graphql", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Extra": "1" },
      body: '{"query":"{ __typename }"}',
    });
    expect(res).toBeInstanceOf(Response);
    expect(res.ok).toBe(true);
    expect(res.headers.get("content-type")).toBe("application/json");
    expect(await res.json()).toEqual({ data: { x: 1 } });

    const [op, args] = host.host.mock.calls[0]!;
    expect(op).toBe("fetch");
    expect(args).toMatchObject({
      url: "http://127.0.0.1:10101/api/graphql",
      method: "POST",
      body: '{"query":"{ __typename }"}',
    });
    const headers = (args?.headers as [string, string][]).map(([k, v]) => [k.toLowerCase(), v]);
    expect(headers).toEqual(
      expect.arrayContaining([
        ["content-type", "application/json"],
        ["x-extra", "1"],
      ]),
    );
    expect(typeof args?.requestId).toBe("string");
  });

  it.each([
    { status: 500, ok: false, text: "boom" },
    { status: 204, ok: true, text: "" },
    { status: 304, ok: false, text: "" },
  ])("keeps status $status", async ({ status, ok, text }) => {
    installFakeHost({ host: () => Promise.resolve(okAnswer(text, status)) });
    const res = await hostFetch("http://127.0.0.1:10101/api/graphql");
    expect(res.status).toBe(status);
    expect(res.ok).toBe(ok);
    expect(await res.text()).toBe(text);
  });

  it("sends no body for a GET and unique request ids per call", async () => {
    const host = installFakeHost({ host: () => Promise.resolve(okAnswer("")) });
    await hostFetch("http://127.0.0.1:10101/a");
    await hostFetch("http://127.0.0.1:10101/b");
    const [first, second] = host.host.mock.calls.map((c) => c[1]);
    expect(first).toMatchObject({ method: "GET", body: null });
    expect(first?.requestId).not.toBe(second?.requestId);
  });

  it.each([
    ["a refusal", () => Promise.reject("fetch refused: http://example.com/"), /^fetch refused/],
    ["a malformed answer", () => Promise.resolve({ status: "200" }), /malformed/],
    ["an impossible status", () => Promise.resolve(okAnswer("", 0)), /status 0/],
  ])("rejects with a TypeError on %s", async (_what, answer, message) => {
    installFakeHost({ host: answer });
    const error = await hostFetch("http://127.0.0.1:10101/").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(TypeError);
    expect((error as TypeError).message).toMatch(message);
  });

  it("aborts the host request and rejects with an AbortError at once", async () => {
    let rejectFetch: (reason: unknown) => void = () => {};
    const host = installFakeHost({
      host: (op) =>
        op === "fetch"
          ? new Promise((_resolve, reject) => (rejectFetch = reject))
          : Promise.resolve(null),
    });
    const controller = new AbortController();
    const pending = hostFetch("http://127.0.0.1:10101/", { signal: controller.signal });
    await vi.waitFor(() => expect(host.host).toHaveBeenCalledTimes(1));
    controller.abort();
    const error = await pending.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(DOMException);
    expect((error as DOMException).name).toBe("AbortError");
    const requestId = host.host.mock.calls[0]?.[1]?.requestId;
    expect(host.host).toHaveBeenLastCalledWith("fetch_abort", { requestId });
    // The host's own late rejection must not surface anywhere.
    rejectFetch("aborted");
  });

  it("does not reach the host with an already aborted signal", async () => {
    const host = installFakeHost({ host: () => Promise.resolve(okAnswer("")) });
    const error = await hostFetch("http://127.0.0.1:10101/", {
      signal: AbortSignal.abort(),
    }).catch((e: unknown) => e);
    expect((error as DOMException).name).toBe("AbortError");
    expect(host.host).not.toHaveBeenCalled();
  });

  it("aborts without reaching the host when the signal fires while an unusual body is read", async () => {
    const host = installFakeHost({ host: () => Promise.resolve(okAnswer("")) });
    const controller = new AbortController();
    const pending = hostFetch("http://127.0.0.1:10101/", {
      method: "POST",
      body: new Blob(["x"]),
      signal: controller.signal,
    });
    controller.abort();
    const error = await pending.catch((e: unknown) => e);
    expect((error as DOMException).name).toBe("AbortError");
    expect(host.host).not.toHaveBeenCalled();
  });

  it("uses the page's own fetch outside the host", async () => {
    const pageFetch = vi.fn(() => Promise.resolve(new Response("page")));
    vi.stubGlobal("fetch", pageFetch);
    const res = await hostFetch("/mv/api/graphql", { method: "POST", body: "x" });
    expect(await res.text()).toBe("page");
    expect(pageFetch).toHaveBeenCalledWith("/mv/api/graphql", { method: "POST", body: "x" });
  });
});

describe("window and system facilities", () => {
  it("opens links through the host inside it and in a new tab outside", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal("https://multiviewer.app/download");
    expect(open).toHaveBeenCalledWith("https://multiviewer.app/download", "_blank", "noopener");

    open.mockClear();
    const host = installFakeHost({
      host: (_op, args) =>
        args?.url === "https://evil.example/"
          ? Promise.reject("open refused: https://evil.example/")
          : Promise.resolve(null),
    });
    await openExternal("https://docs.anthropic.com/x");
    expect(host.host).toHaveBeenCalledWith("open_url", { url: "https://docs.anthropic.com/x" });
    await expect(openExternal("https://evil.example/")).rejects.toThrow(
      "open refused: https://evil.example/",
    );
    expect(open).not.toHaveBeenCalled();
  });

  it("notifies through the host inside it, and through a granted web notification outside", async () => {
    const shown: { title: string; options?: NotificationOptions }[] = [];
    class FakeNotification {
      static permission: NotificationPermission = "granted";
      constructor(title: string, options?: NotificationOptions) {
        shown.push({ title, options });
      }
    }
    vi.stubGlobal("Notification", FakeNotification);
    await hostNotify("Red flag", "Session suspended");
    FakeNotification.permission = "denied";
    await hostNotify("Safety car", "Deployed");
    expect(shown).toEqual([{ title: "Red flag", options: { body: "Session suspended" } }]);

    const host = installFakeHost({ host: () => Promise.resolve(null) });
    await hostNotify("Yellow flag", "Sector 2");
    expect(host.host).toHaveBeenCalledWith("notify", { title: "Yellow flag", body: "Sector 2" });
    expect(shown).toHaveLength(1);
  });

  it("switches always-on-top only inside the host", async () => {
    await expect(setAlwaysOnTop(true)).resolves.toBeUndefined();
    const host = installFakeHost({ host: () => Promise.resolve(null) });
    await setAlwaysOnTop(true);
    expect(host.host).toHaveBeenCalledWith("set_always_on_top", { enabled: true });
  });

  it("lists the host's monitors, validated", async () => {
    const monitors = [
      { name: "DP-1", x: 0, y: 0, width: 3840, height: 2160, scale_factor: 2, primary: true },
      { name: "HDMI-1", x: 3840, y: 0, width: 1920, height: 1080, scale_factor: 1, primary: false },
    ];
    const host = installFakeHost({ host: () => Promise.resolve(monitors) });
    await expect(listMonitors()).resolves.toEqual(monitors);
    host.host.mockResolvedValueOnce([{ name: "DP-1" }]);
    await expect(listMonitors()).rejects.toThrow(/malformed/);
  });

  it("reports the page's screen as the one monitor outside the host", async () => {
    vi.spyOn(window, "devicePixelRatio", "get").mockReturnValue(1.5);
    vi.spyOn(window.screen, "width", "get").mockReturnValue(1280);
    vi.spyOn(window.screen, "height", "get").mockReturnValue(720);
    expect(await listMonitors()).toEqual([
      { name: "screen", x: 0, y: 0, width: 1920, height: 1080, scale_factor: 1.5, primary: true },
    ]);
  });
});

describe("credentials", () => {
  it("reads, stores and deletes through the host", async () => {
    const host = installFakeHost({
      host: (op) => Promise.resolve(op === "credential_get" ? "sk-secret" : null),
    });
    await expect(readCredential("aiByoKey")).resolves.toBe("sk-secret");
    await storeCredential("aiSharedToken", "tok");
    await deleteCredential("aiByoKey");
    expect(host.host.mock.calls).toEqual([
      ["credential_get", { name: "aiByoKey" }],
      ["credential_set", { name: "aiSharedToken", value: "tok" }],
      ["credential_delete", { name: "aiByoKey" }],
    ]);
  });

  it("treats a missing credential as null and a host failure as an error", async () => {
    const host = installFakeHost({ host: () => Promise.resolve(null) });
    await expect(readCredential("aiByoKey")).resolves.toBeNull();
    host.host.mockRejectedValueOnce("no keyring");
    await expect(storeCredential("aiByoKey", "k")).rejects.toThrow("no keyring");
  });

  it("refuses to handle secrets outside the host", async () => {
    await expect(storeCredential("aiByoKey", "k")).rejects.toThrow(/desktop app/);
    await expect(readCredential("aiByoKey")).rejects.toThrow(/desktop app/);
  });
});
