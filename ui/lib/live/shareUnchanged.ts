import { useEffect, useRef } from "react";

/**
 * Structural sharing between two polled states: the next state with every part that
 * equals the previous state's part replaced by that previous part. Each poll builds
 * its state afresh, so without this every widget would see new objects and redraw
 * even when its own cars, messages or weather did not move; with it, a part that
 * did not change keeps its identity and memoised views skip it.
 *
 * Only plain data is shared: records and arrays are compared member by member,
 * everything else with `Object.is`. The result equals `next` in every member.
 */
export function shareUnchanged<T>(previous: unknown, next: T): T {
  return share(previous, next) as T;
}

function isPlainRecord(x: unknown): x is Record<string, unknown> {
  if (typeof x !== "object" || x === null || Array.isArray(x)) return false;
  const proto = Object.getPrototypeOf(x) as unknown;
  return proto === Object.prototype || proto === null;
}

// Nothing is copied while every member so far equals the previous one; a copy of
// `next` is made only where a changed part holds unchanged ones.
function share(previous: unknown, next: unknown): unknown {
  if (Object.is(previous, next)) return previous;
  if (Array.isArray(previous) && Array.isArray(next)) {
    const keys = Array.from(next.keys(), String);
    return shareMembers(
      asMembers(previous),
      asMembers(next),
      keys,
      previous.length === next.length,
    );
  }
  if (isPlainRecord(previous) && isPlainRecord(next)) {
    const keys = Object.keys(next);
    const sameKeys =
      keys.length === Object.keys(previous).length && keys.every((k) => Object.hasOwn(previous, k));
    return shareMembers(previous, next, keys, sameKeys);
  }
  return next;
}

type Members = Record<string, unknown>;

const asMembers = (x: unknown[]): Members => x as unknown as Members;

function shareMembers(
  previous: Members,
  next: Members,
  keys: readonly string[],
  sameKeys: boolean,
): Members {
  let same = sameKeys;
  let out: Members | undefined;
  const copy = (): Members => (Array.isArray(next) ? asMembers(next.slice()) : { ...next });
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i] as string;
    const item = next[key];
    const had = Object.hasOwn(previous, key);
    const kept = had ? share(previous[key], item) : item;
    const held = had && Object.is(kept, previous[key]);
    if (same && held) continue;
    if (same) {
      // The first change: every member before it is the previous one.
      same = false;
      out = copy();
      for (let j = 0; j < i; j++) out[keys[j] as string] = previous[keys[j] as string];
    }
    if (kept !== item) (out ??= copy())[key] = kept;
  }
  return same ? previous : (out ?? next);
}

/**
 * `value` shared with what the same call gave on the previous render: a view model
 * rebuilt on every render keeps its identity, and that of each unchanged row, while
 * its content stays the same, so memoised parts of the view skip their redraw.
 */
export function useShared<T>(value: T): T {
  const last = useRef<T>(value);
  // Read during render on purpose: the ref holds the value of the last committed
  // render (written in an effect), so a render React throws away changes nothing.
  // eslint-disable-next-line react-hooks/refs
  const shared = shareUnchanged(last.current, value);
  useEffect(() => {
    last.current = shared;
  });
  return shared;
}
