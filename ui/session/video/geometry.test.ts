// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { dashboardScreenRect, slotScreenRect } from "./geometry";

/** The window at (x, y) on screen under a 30 px title bar; counts reads of its position. */
function placeWindow(x: number, y: number) {
  const reads = { count: 0 };
  const figures = { screenX: x, screenY: y, outerHeight: 830, innerHeight: 800 };
  for (const [name, value] of Object.entries(figures)) {
    vi.spyOn(window, name as keyof typeof figures, "get").mockImplementation(() => {
      if (name === "screenX") reads.count++;
      return value;
    });
  }
  return reads;
}

function tile(attribute: string, value: string, rect: Partial<DOMRect>) {
  const el = document.createElement("div");
  el.setAttribute(attribute, value);
  el.getBoundingClientRect = () =>
    ({ left: 0, top: 0, right: 0, bottom: 0, width: 0, height: 0, ...rect }) as DOMRect;
  document.body.append(el);
}

const FALLBACK = { x: -1, y: -1, width: 1, height: 1 };

afterEach(() => {
  vi.restoreAllMocks();
  document.body.replaceChildren();
});

describe("screen rectangles", () => {
  it("places the grid and a tile below the title bar, rounding the tile outward", () => {
    placeWindow(100, 50);
    tile("data-template-id", "t1", { left: 10, top: 20, width: 600, height: 400 });
    tile("data-slot-id", "s1", { left: 10.4, top: 20.6, right: 300.2, bottom: 200.1 });
    expect(dashboardScreenRect("t1")).toEqual({ x: 110, y: 100, width: 600, height: 400 });
    expect(slotScreenRect("s1", FALLBACK)).toEqual({ x: 110, y: 100, width: 291, height: 181 });
    expect(slotScreenRect("missing", FALLBACK)).toBe(FALLBACK);
  });

  it("asks for the window's position once per task, and again in the next", async () => {
    const reads = placeWindow(100, 50);
    tile("data-template-id", "t1", { width: 600, height: 400 });
    tile("data-slot-id", "s1", { right: 10, bottom: 10 });
    tile("data-slot-id", "s2", { right: 10, bottom: 10 });
    dashboardScreenRect("t1");
    slotScreenRect("s1", FALLBACK);
    slotScreenRect("s2", FALLBACK);
    expect(reads.count).toBe(1);

    await Promise.resolve();
    vi.restoreAllMocks();
    placeWindow(400, 50);
    expect(dashboardScreenRect("t1")?.x).toBe(400);
  });
});
