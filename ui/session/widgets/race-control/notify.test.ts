// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../../test/fakeHost";
import { postNotification } from "./notify";

/** A stand-in for the browser's Notification API with a scripted permission flow. */
function stubWebNotifications(
  permission: NotificationPermission,
  answer: NotificationPermission | Error = permission,
  failOnShow = false,
) {
  const shown: { title: string; options: NotificationOptions | undefined }[] = [];
  const requestPermission = vi.fn(() =>
    answer instanceof Error ? Promise.reject(answer) : Promise.resolve(answer),
  );
  class FakeNotification {
    static permission = permission;
    static requestPermission = requestPermission;
    constructor(title: string, options?: NotificationOptions) {
      if (failOnShow) throw new TypeError("Illegal constructor");
      shown.push({ title, options });
    }
  }
  vi.stubGlobal("Notification", FakeNotification);
  return { shown, requestPermission };
}

describe("postNotification in a plain browser", () => {
  it.each<[string, NotificationPermission, NotificationPermission | Error, boolean, boolean]>([
    ["granted: shown at once", "granted", "granted", false, true],
    ["asked and granted: shown", "default", "granted", true, true],
    ["asked and refused: not shown", "default", "denied", true, false],
    ["asked and dismissed: not shown", "default", "default", true, false],
    ["the request fails: not shown", "default", new Error("blocked"), true, false],
    ["denied before: not asked again", "denied", "granted", false, false],
  ])("%s", async (_name, permission, answer, asks, shows) => {
    const web = stubWebNotifications(permission, answer);
    await expect(postNotification("Vantor", "NOR pitted — stop 1", "vantor-event")).resolves.toBe(
      shows,
    );
    expect(web.requestPermission).toHaveBeenCalledTimes(asks ? 1 : 0);
    expect(web.shown).toEqual(
      shows
        ? [
            {
              title: "Vantor",
              options: { body: "NOR pitted — stop 1", tag: "vantor-event", renotify: true },
            },
          ]
        : [],
    );
  });

  it("answers false without a notification interface or when showing throws", async () => {
    vi.stubGlobal("Notification", undefined);
    await expect(postNotification("t", "b", "g")).resolves.toBe(false);
    stubWebNotifications("granted", "granted", true);
    await expect(postNotification("t", "b", "g")).resolves.toBe(false);
  });
});

describe("postNotification in the desktop host", () => {
  it("sends title and body through the host and reports the outcome", async () => {
    const web = stubWebNotifications("default", "denied");
    const host = installFakeHost({ host: () => Promise.resolve(null) });
    await expect(
      postNotification("Vantor", "Fastest lap: NOR — 1:31.204", "vantor-event"),
    ).resolves.toBe(true);
    expect(host.host).toHaveBeenCalledWith("notify", {
      title: "Vantor",
      body: "Fastest lap: NOR — 1:31.204",
    });
    // The host path never goes through the page's permission flow.
    expect(web.requestPermission).not.toHaveBeenCalled();

    host.host.mockImplementation(() => Promise.reject("notification service unavailable"));
    await expect(postNotification("Vantor", "x", "vantor-event")).resolves.toBe(false);
  });
});
