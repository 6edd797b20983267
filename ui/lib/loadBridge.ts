// The wrappers reach the bridge through a lazily loaded module, so pages that never
// touch the native side do not pay for it at start-up.
import type * as BridgeModule from "./bridge";

type Bridge = typeof BridgeModule;

let pending: Promise<Bridge> | undefined;

export function loadBridge(): Promise<Bridge> {
  pending ??= import("./bridge");
  return pending;
}

/**
 * Listens to a native event once the bridge has loaded. The returned function may be
 * called at any time, also before the bridge arrived; then the listener is never added.
 */
export function subscribeNative(event: string, handler: (payload: unknown) => void): () => void {
  let stopped = false;
  let unlisten: (() => void) | undefined;
  void loadBridge().then((bridge) => {
    if (stopped || !bridge.isDesktopHost()) return;
    unlisten = bridge.listen(event, handler);
  });
  return () => {
    stopped = true;
    unlisten?.();
    unlisten = undefined;
  };
}
