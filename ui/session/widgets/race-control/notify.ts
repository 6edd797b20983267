/**
 * Desktop notifications. Inside the desktop host they go through the host's own
 * notification facility; in a plain browser through the web Notification API with
 * its permission flow. Neither path ever throws: a notification that cannot be shown
 * is simply not shown, and the next event tries again.
 */
import { hostNotify, isDesktopHost } from "../../../lib/bridge";

// Not every DOM typing knows `renotify` yet.
type NotificationOptionsWithRenotify = NotificationOptions & { renotify?: boolean };

/**
 * Shows a web notification. The group becomes the tag and re-alerting is on, so a
 * new notification replaces the shown one of its group and still alerts. A browser
 * that answered "denied" is not asked again.
 */
export async function postWebNotification(
  title: string,
  body: string,
  group: string,
): Promise<boolean> {
  try {
    if (typeof Notification === "undefined") return false;
    if (Notification.permission === "denied") return false;
    if (Notification.permission !== "granted") {
      const answer = await Notification.requestPermission();
      if (answer !== "granted") return false;
    }
    const options: NotificationOptionsWithRenotify = { body, tag: group, renotify: true };
    new Notification(title, options);
    return true;
  } catch {
    return false;
  }
}

/** Shows one desktop notification and says whether it was shown. */
export async function postNotification(
  title: string,
  body: string,
  group: string,
): Promise<boolean> {
  if (!isDesktopHost()) return postWebNotification(title, body, group);
  try {
    // The host shows its notifications without asking and has no notion of groups.
    await hostNotify(title, body);
    return true;
  } catch {
    return false;
  }
}
