// The track map widget against a scripted MultiViewer: when it asks for positions,
// what it draws from them, and that it shows nothing in delayed mode.
import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SNAPSHOT_QUERY, TRACK_POSITION_QUERY } from "../../../lib/mv/operations";
import type { LiveTimingState } from "../../../lib/mv/snapshot";
import { writeFavorites } from "../../../lib/stores";
import { json, stubMv, type MvRequest } from "../../../test/fakeMv";
import { driverInfo, liveDriver, liveState } from "../../../test/liveState";
import { forgetTrackOutline, TrackMap } from "./TrackMap";

const T0 = Date.parse("2026-07-05T14:00:00Z");
const PERIOD = 3000;

// A square circuit of 4 × 1.2 km in feed units, driven anticlockwise in 80 s.
const SIDE = 12_000;
const LAP_MS = 80_000;
function around(fraction: number): { X: number; Y: number } {
  const d = (((fraction % 1) + 1) % 1) * 4 * SIDE;
  const side = Math.floor(d / SIDE);
  const along = d - side * SIDE;
  return [
    { X: along, Y: 0 },
    { X: SIDE, Y: along },
    { X: SIDE - along, Y: SIDE },
    { X: 0, Y: SIDE - along },
  ][side]!;
}

/** The feed's batch at `t` ms: four samples over the last three quarters of a second. */
function batch(t: number, cars: Record<number, number>, status = "OnTrack") {
  return {
    data: {
      liveTimingState: {
        Position: {
          Position: [750, 500, 250, 0].map((back) => ({
            Timestamp: new Date(T0 + t - back).toISOString(),
            Entries: Object.fromEntries(
              Object.entries(cars).map(([car, start]) => [
                car,
                { Status: status, ...around(start + (t - back) / LAP_MS), Z: 0 },
              ]),
            ),
          })),
        },
      },
    },
  };
}

const STATE: LiveTimingState = liveState(
  [liveDriver(1, 1), liveDriver(44, 2), liveDriver(16, 3, { inPit: true })],
  { id: "track-map-test" },
  [
    driverInfo(1, { code: "VER", teamColor: "#3671C6" }),
    driverInfo(44, { code: "HAM", teamColor: "#E80020" }),
    driverInfo(16, { code: "LEC", teamColor: "#E80020" }),
  ],
);

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const positionRequests = (requests: MvRequest[]) =>
  requests.filter((r) => r.query === TRACK_POSITION_QUERY);
const dot = (car: number) => document.querySelector<SVGGElement>(`g[data-car="${car}"]`);

function show(state: LiveTimingState | null = STATE, spoilerMode: "live" | "delayed" = "live") {
  return render(<TrackMap state={state} currentLap={30} spoilerMode={spoilerMode} />);
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  forgetTrackOutline();
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("asking for positions", () => {
  it("asks in its own operation while shown, once per period, and stops when removed", async () => {
    let t = 1000;
    const mv = stubMv(() => json(batch((t += PERIOD), { 1: 0 })));
    const view = show();
    await tick(0);
    expect(positionRequests(mv.requests)).toHaveLength(1);
    await tick(PERIOD * 3);
    expect(positionRequests(mv.requests)).toHaveLength(4);
    // The widget never sends the snapshot, and its own query carries nothing else.
    expect(mv.requests.every((r) => r.query === TRACK_POSITION_QUERY)).toBe(true);
    expect(SNAPSHOT_QUERY).not.toContain("Position");
    view.unmount();
    await tick(PERIOD * 5);
    expect(positionRequests(mv.requests)).toHaveLength(4);
  });

  it("never sends a request while one is unanswered, and aborts it when removed", async () => {
    const mv = stubMv(() => "hang");
    const view = show();
    await tick(PERIOD * 6);
    expect(mv.requests).toHaveLength(1);
    expect(mv.requests[0]!.signal!.aborted).toBe(false);
    view.unmount();
    expect(mv.requests[0]!.signal!.aborted).toBe(true);
  });

  it("waits for MultiViewer's live timing before asking", async () => {
    const mv = stubMv(() => json(batch(1000, { 1: 0 })));
    show(null);
    await tick(PERIOD * 2);
    expect(mv.requests).toHaveLength(0);
    expect(screen.getByText("Waiting for MultiViewer's live timing.")).toBeTruthy();
  });
});

describe("delayed mode", () => {
  it("shows no cars and asks for nothing", async () => {
    const mv = stubMv(() => json(batch(1000, { 1: 0, 44: 0.5 })));
    show(STATE, "delayed");
    await tick(PERIOD * 3);
    expect(mv.requests).toHaveLength(0);
    expect(screen.getByText("Car positions are hidden in delayed mode.")).toBeTruthy();
    expect(document.querySelector("svg")).toBeNull();
  });

  it("hides the cars already drawn when the viewer switches to delayed", async () => {
    const mv = stubMv(() => json(batch(1000, { 1: 0, 44: 0.5 })));
    const view = show();
    await tick(0);
    expect(dot(1)).not.toBeNull();
    view.rerender(<TrackMap state={STATE} currentLap={30} spoilerMode="delayed" />);
    const sent = mv.requests.length;
    await tick(PERIOD * 3);
    expect(mv.requests).toHaveLength(sent);
    expect(dot(1)).toBeNull();
    expect(screen.getByText("Car positions are hidden in delayed mode.")).toBeTruthy();
  });
});

describe("what it draws", () => {
  it("says so when MultiViewer has no positions for the session", async () => {
    stubMv(() => json({ data: { liveTimingState: { Position: null } } }));
    show();
    await tick(0);
    expect(screen.getByText(/No car positions in this session's live timing/)).toBeTruthy();
  });

  it("places the cars at once, says the outline is being built, then draws it after a lap", async () => {
    let t = 1000;
    stubMv(() => json(batch((t += PERIOD), { 1: 0, 44: 0.5, 16: 0.9 })));
    show();
    await tick(0);
    expect(dot(1)).not.toBeNull();
    expect(dot(44)).not.toBeNull();
    expect(screen.getByText(/Building the circuit outline…/)).toBeTruthy();
    expect(screen.queryByTestId("outline")).toBeNull();
    expect(screen.getByText("3 on track")).toBeTruthy();

    await tick(LAP_MS + 10 * PERIOD);
    const outline = screen.getByTestId("outline");
    expect(outline.getAttribute("d")).toMatch(/^M-?\d+ -?\d+ (L-?\d+ -?\d+ )+Z$/);
    expect(screen.queryByText(/Building the circuit outline…/)).toBeNull();
    // The square's corners span the view; the feed's Y is drawn upwards.
    const [x, y, w, h] = document
      .querySelector("svg")!
      .getAttribute("viewBox")!
      .split(" ")
      .map(Number);
    expect(x).toBeLessThan(0);
    expect(x! + w!).toBeGreaterThan(SIDE);
    expect(y).toBeLessThan(-SIDE);
    expect(y! + h!).toBeGreaterThan(0);
  });

  it("moves each dot between polls, through the new samples, without redrawing it", async () => {
    const animate = vi.fn();
    Object.defineProperty(SVGElement.prototype, "animate", { value: animate, configurable: true });
    try {
      let t = 1000;
      stubMv(() => json(batch((t += PERIOD), { 1: 0 })));
      show();
      await tick(0);
      const element = dot(1)!;
      const first = element.style.transform;
      expect(first).toMatch(/^translate\(-?\d+px, -?\d+px\)$/);
      expect(animate).not.toHaveBeenCalled();
      await tick(PERIOD);
      expect(dot(1)).toBe(element);
      const second = element.style.transform;
      expect(second).not.toBe(first);
      expect(animate).toHaveBeenCalledTimes(1);
      const [keyframes, options] = animate.mock.calls[0]! as [
        { transform: string; offset: number }[],
        KeyframeAnimationOptions,
      ];
      // From where the dot stood to where it is now, through this answer's samples.
      expect(keyframes[0]).toEqual({ transform: first, offset: 0 });
      expect(keyframes[keyframes.length - 1]).toEqual({ transform: second, offset: 1 });
      expect(keyframes.length).toBeGreaterThanOrEqual(5);
      expect(options).toMatchObject({ duration: PERIOD, easing: "linear" });
    } finally {
      delete (SVGElement.prototype as { animate?: unknown }).animate;
    }
  });

  it("leaves out cars off the track and dims the pit lane", async () => {
    stubMv(() => json(batch(1000, { 1: 0, 16: 0.95 })));
    show();
    await tick(0);
    expect(dot(16)!.getAttribute("class")).toContain("tmap-pit");
    stubMv(() => json(batch(4000, { 1: 0, 16: 0.95 }, "OffTrack")));
    await tick(PERIOD);
    expect(dot(1)).toBeNull();
    expect(screen.getByText("0 on track")).toBeTruthy();
  });

  it("highlights the focal driver and the favourites", async () => {
    expect(writeFavorites({ schemaVersion: 1, driverNumbers: [44, 16], teams: [] })).toBe(true);
    stubMv(() => json(batch(1000, { 1: 0, 44: 0.5, 16: 0.9 })));
    show();
    await tick(0);
    // Without a choice for the template, the first favourite is the focal driver.
    expect(dot(44)!.getAttribute("class")).toContain("tmap-focal");
    expect(dot(16)!.getAttribute("class")).toContain("tmap-fav");
    expect(dot(1)!.getAttribute("class")).toBe("tmap-car");
    expect(dot(44)!.textContent).toContain("HAM");
    expect(dot(1)!.querySelector("circle")!.getAttribute("fill")).toBe("#3671C6");
  });

  it("shows the track's flag and the marshal sectors under yellow", async () => {
    stubMv(() => json(batch(1000, { 1: 0 })));
    const flagged: LiveTimingState = {
      ...STATE,
      session: { ...STATE.session, flagState: "safety_car" },
      raceControl: [
        { utc: "2026-07-05T14:00:00Z", category: "flag", text: "DOUBLE YELLOW IN TRACK SECTOR 9" },
        { utc: "2026-07-05T14:00:01Z", category: "flag", text: "YELLOW IN TRACK SECTOR 4" },
      ],
    };
    show(flagged);
    await tick(0);
    const flags = screen.getByRole("status");
    expect(flags.textContent).toBe("SAFETY CARY S4YY S9");
    expect(screen.getByTitle("Double yellow in marshal sector 9")).toBeTruthy();
  });
});
