/**
 * Where things are on the screens, in the unit MultiViewer's windows take: the
 * page's own (device-independent) pixels. The window shell reports monitors in
 * physical pixels, so they are scaled down by each monitor's factor first.
 */
import { isDesktopHost, listMonitors as hostMonitors } from "../../lib/bridge";
import type { GridSize, SlotPosition } from "../templates";
import type { Rectangle } from "./players";

/** The page seen from the screen: where the window is and how its frame is drawn. */
export interface ScreenView {
  screenX: number;
  screenY: number;
  outerHeight: number;
  innerHeight: number;
  innerWidth: number;
}

function pageView(): { doc: Document; view: ScreenView } | null {
  if (typeof document === "undefined" || typeof window === "undefined") return null;
  return { doc: document, view: window };
}

function escapeAttr(value: string): string {
  return typeof CSS !== "undefined" && typeof CSS.escape === "function"
    ? CSS.escape(value)
    : value.replace(/["\\]/g, "\\$&");
}

/** The drawn grid of `templateId`, if the page shows it. */
export function gridElement(templateId: string): Element | null {
  if (typeof document === "undefined") return null;
  return document.querySelector(`[data-template-id="${escapeAttr(templateId)}"]`);
}

// Kept for the rest of the current task: the desktop engine asks the window system
// for each of the window's screen figures and waits for the answer, and laying out
// the players reads them for the dashboard and again for every tile in one go.
let originThisTask: { view: ScreenView; x: number; y: number } | null = null;

/** Top-left corner of the web content on screen: below the window's title bar. */
function contentOrigin(view: ScreenView): { x: number; y: number } {
  if (originThisTask?.view === view) return originThisTask;
  const read = { view, x: view.screenX, y: view.screenY + (view.outerHeight - view.innerHeight) };
  originThisTask = read;
  queueMicrotask(() => {
    if (originThisTask === read) originThisTask = null;
  });
  return read;
}

/** The grid of `templateId` on screen; the whole content area when the grid is not drawn. */
export function dashboardScreenRect(templateId: string): Rectangle | null {
  const page = pageView();
  if (!page) return null;
  const { view } = page;
  const origin = contentOrigin(view);
  const grid = gridElement(templateId);
  if (!grid) {
    return { x: origin.x, y: origin.y, width: view.innerWidth, height: view.innerHeight };
  }
  const r = grid.getBoundingClientRect();
  return {
    x: Math.round(origin.x + r.left),
    y: Math.round(origin.y + r.top),
    width: Math.round(r.width),
    height: Math.round(r.height),
  };
}

/** A slot's cells inside a screen rectangle, by plain grid arithmetic. */
export function gridRectToScreen(
  position: SlotPosition,
  grid: GridSize,
  screen: Rectangle,
): Rectangle {
  const cellW = screen.width / grid.cols;
  const cellH = screen.height / grid.rows;
  return {
    x: Math.round(screen.x + position.x * cellW),
    y: Math.round(screen.y + position.y * cellH),
    width: Math.round(position.w * cellW),
    height: Math.round(position.h * cellH),
  };
}

/**
 * The tile of `slotId` as drawn, rounded outward so a window laid over it covers it
 * whole; `fallback` when the tile is not on the page.
 */
export function slotScreenRect(slotId: string, fallback: Rectangle): Rectangle {
  const page = pageView();
  if (!page) return fallback;
  const { doc, view } = page;
  const tile = doc.querySelector(`[data-slot-id="${escapeAttr(slotId)}"]`);
  if (!tile) return fallback;
  const r = tile.getBoundingClientRect();
  const origin = contentOrigin(view);
  const x = Math.floor(origin.x + r.left);
  const y = Math.floor(origin.y + r.top);
  return {
    x,
    y,
    width: Math.ceil(origin.x + r.right) - x,
    height: Math.ceil(origin.y + r.bottom) - y,
  };
}

function screenAsSeen(): Rectangle[] {
  const s = typeof window === "undefined" ? undefined : window.screen;
  return [{ x: 0, y: 0, width: s?.width ?? 0, height: s?.height ?? 0 }];
}

/**
 * The monitors in the shell's order, in device-independent pixels. Without the
 * desktop host, or when the shell lists nothing, the one screen the page sees.
 */
export async function listMonitors(): Promise<Rectangle[]> {
  if (!isDesktopHost()) return screenAsSeen();
  try {
    const monitors = await hostMonitors();
    if (monitors.length === 0) return screenAsSeen();
    return monitors.map((m) => {
      const scale = m.scale_factor > 0 ? m.scale_factor : 1;
      return {
        x: Math.round(m.x / scale),
        y: Math.round(m.y / scale),
        width: Math.round(m.width / scale),
        height: Math.round(m.height / scale),
      };
    });
  } catch {
    return screenAsSeen();
  }
}

/** Every monitor but the first, by its index: where slots for other screens go. */
export function extraScreens(monitors: readonly Rectangle[]): Map<number, Rectangle> {
  return new Map(monitors.slice(1).map((rect, i) => [i + 1, rect]));
}
