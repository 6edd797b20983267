// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { PULSE_DIM_ATTRIBUTE, PULSE_HALF_PERIOD_MS, startPulse } from "./pulse";

const dim = (el: Element) => el.hasAttribute(PULSE_DIM_ATTRIBUTE);

function add(className: string): HTMLElement {
  const el = document.createElement("span");
  el.className = className;
  document.body.append(el);
  return el;
}

describe("startPulse", () => {
  let stop: (() => void) | undefined;
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    stop?.();
    stop = undefined;
    document.body.replaceChildren();
    vi.useRealTimers();
  });

  it("dims and brightens the pulsing dots in turn, one half period each, and nothing else", () => {
    const dot = add("status-dot pulsing");
    const still = add("status-dot");
    stop = startPulse();
    const seen: boolean[] = [];
    for (let i = 0; i < 4; i++) {
      seen.push(dim(dot));
      vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS);
    }
    expect(seen).toEqual([false, true, false, true]);
    expect(dim(still)).toBe(false);
    expect(dim(document.documentElement)).toBe(false);
  });

  it("keeps a dot that starts pulsing in step with the others", () => {
    const first = add("pulsing");
    stop = startPulse();
    vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS * 2);
    const late = add("pulsing");
    vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS);
    expect([dim(first), dim(late)]).toEqual([true, true]);
    vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS);
    expect([dim(first), dim(late)]).toEqual([false, false]);
  });

  it("follows elements that start or stop pulsing after the blink started", () => {
    const leaving = add("dot pulsing");
    const joining = add("dot");
    stop = startPulse();
    vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS * 2);
    leaving.classList.remove("pulsing");
    joining.classList.add("pulsing");
    vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS);
    expect([dim(leaving), dim(joining)]).toEqual([false, true]);
    joining.remove();
    vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS);
    expect(dim(joining)).toBe(true);
  });

  it("stops leaving every dot bright", () => {
    const dot = add("pulsing");
    stop = startPulse();
    vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS);
    expect(dim(dot)).toBe(true);
    stop();
    stop = undefined;
    expect(dim(dot)).toBe(false);
    vi.advanceTimersByTime(PULSE_HALF_PERIOD_MS * 3);
    expect(dim(dot)).toBe(false);
  });
});
