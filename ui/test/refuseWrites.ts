import { vi } from "vitest";

/**
 * Swaps in storage that refuses every write (or only those of the given keys), as a
 * full disk or a locked-down profile would; reads still reach the real storage. The
 * refusal is a full quota unless another error is given.
 */
export function refuseWrites(
  keys?: readonly string[],
  error: () => unknown = () => new DOMException("quota", "QuotaExceededError"),
): void {
  const real = localStorage;
  vi.stubGlobal("localStorage", {
    getItem: (key: string) => real.getItem(key),
    removeItem: (key: string) => real.removeItem(key),
    setItem: (key: string, value: string) => {
      if (keys === undefined || keys.includes(key)) {
        throw error();
      }
      real.setItem(key, value);
    },
  });
}
