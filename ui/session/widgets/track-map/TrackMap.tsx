import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { OFFLINE_STATE } from "../../../lib/live/offlineState";
import type { PositionOutcome, PositionSample } from "../../../lib/mv/position";
import { readSettings } from "../../../lib/stores";
import { useFocalDriver } from "../../header/FocalDriverPicker";
import { templateParam } from "../../useSessionTemplate";
import type { WidgetProps } from "../../widgetTypes";
import { useFavoritesOnce } from "../timing/hooks";
import { WidgetFrame } from "../WidgetFrame";
import {
  carDots,
  offCircuitCars,
  placeLabels,
  trackFlag,
  yellowSectors,
  type CarDot,
} from "./trackMap";
import { OutlineBuilder, outlinePath, routeAlong, type Bounds, type Point } from "./trackOutline";
import { useTrackPositions } from "./useTrackPositions";
import "./trackMap.css";

type Feed =
  | { kind: "waiting" }
  | { kind: "none" }
  | { kind: "failed" }
  | {
      kind: "ok";
      samples: readonly PositionSample[];
      /** The outline once known, and the extent to fit the view to. */
      outline: readonly Point[] | null;
      bounds: Bounds | null;
    };

// The outline outlives the widget for as long as the session is the same: a slot
// edit or a template switch must not make the viewer wait another lap for it.
let remembered: { sessionId: string; outline: readonly Point[] } | null = null;

function builderFor(sessionId: string): OutlineBuilder {
  return new OutlineBuilder(remembered?.sessionId === sessionId ? remembered.outline : null);
}

/** Forgets the outline kept between widgets (for tests). */
export function forgetTrackOutline(): void {
  remembered = null;
}

/**
 * The layout size of an element that may come and go (the plot is drawn only once
 * there is something to show), following resizes. Returns a callback ref.
 */
function useElementSize<T extends HTMLElement>() {
  const [element, setElement] = useState<T | null>(null);
  const [size, setSize] = useState({ width: 0, height: 0 });
  useLayoutEffect(() => {
    if (element === null) return;
    const measure = () => setSize({ width: element.offsetWidth, height: element.offsetHeight });
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [element]);
  return [setElement, size] as const;
}

/** Dots never move for longer than a poll, so that the next answer finds them at rest. */
function reducedMotion(): boolean {
  return typeof window.matchMedia === "function"
    ? window.matchMedia("(prefers-reduced-motion: reduce)").matches
    : false;
}

interface Shown {
  x: number;
  y: number;
  at: number;
}

const translate = (p: Point) => `translate(${Math.round(p.x)}px, ${Math.round(-p.y)}px)`;

/**
 * Moves each dot to its newest place: from where it stood, through this answer's
 * samples, along the outline where both ends lie on it, at an even pace over the time
 * the samples span (at most one poll). The browser runs the movement; React draws the
 * dots only once per answer.
 */
function useDotMotion(feed: Feed, elements: RefObject<Map<number, SVGGElement>>, periodMs: number) {
  const shown = useRef(new Map<number, Shown>());
  const running = useRef(new Map<number, Animation>());
  useLayoutEffect(() => {
    if (feed.kind !== "ok") return;
    const still = reducedMotion();
    const gone = new Set(shown.current.keys());
    for (const [car, element] of elements.current) {
      gone.delete(car);
      const own = feed.samples
        .map((s) => ({ at: s.at, place: s.cars.get(car) }))
        .filter(
          (s): s is { at: number; place: NonNullable<typeof s.place> } => s.place !== undefined,
        );
      const last = own[own.length - 1];
      if (last === undefined) continue;
      const target = { x: last.place.x, y: last.place.y, at: last.at };
      const from = shown.current.get(car);
      shown.current.set(car, target);
      running.current.get(car)?.cancel();
      running.current.delete(car);
      element.style.setProperty("transform", translate(target));
      if (from === undefined || still || typeof element.animate !== "function") continue;
      const later = own.filter((s) => s.at > from.at).map((s) => ({ x: s.place.x, y: s.place.y }));
      if (later.length === 0) continue;
      const route = [...routeAlong(feed.outline, from, later[0]!), ...later.slice(1)];
      const lengths = [0];
      for (let i = 1; i < route.length; i++) {
        const a = route[i - 1]!;
        const b = route[i]!;
        lengths.push(lengths[i - 1]! + Math.hypot(b.x - a.x, b.y - a.y));
      }
      const total = lengths[lengths.length - 1]!;
      const duration = Math.min(target.at - from.at, periodMs);
      if (total === 0 || duration <= 0) continue;
      const animation = element.animate(
        route.map((p, i) => ({ transform: translate(p), offset: lengths[i]! / total })),
        { duration, easing: "linear", fill: "forwards" },
      );
      running.current.set(car, animation);
    }
    for (const car of gone) {
      shown.current.delete(car);
      running.current.get(car)?.cancel();
      running.current.delete(car);
    }
  }, [feed, elements, periodMs]);
}

function viewBox(bounds: Bounds | null): [number, number, number, number] | null {
  if (bounds === null) return null;
  const width = Math.max(bounds.maxX - bounds.minX, 1000);
  const height = Math.max(bounds.maxY - bounds.minY, 1000);
  const pad = Math.max(width, height) * 0.06;
  const cx = (bounds.minX + bounds.maxX) / 2;
  const cy = -(bounds.minY + bounds.maxY) / 2;
  return [cx - width / 2 - pad, cy - height / 2 - pad, width + 2 * pad, height + 2 * pad];
}

function DotView({
  dot,
  unit,
  register,
}: {
  dot: CarDot;
  unit: number;
  register: (car: number, element: SVGGElement | null) => void;
}) {
  const r = (dot.focal ? 6.5 : dot.favorite ? 5.5 : 4.5) * unit;
  const classes = `tmap-car${dot.inPit ? " tmap-pit" : ""}${dot.focal ? " tmap-focal" : ""}${dot.favorite ? " tmap-fav" : ""}`;
  return (
    <g ref={(el) => register(dot.number, el)} className={classes} data-car={dot.number}>
      <title>{`${dot.code}${dot.inPit ? " (pit lane)" : ""}`}</title>
      <circle r={r} fill={dot.color} strokeWidth={(dot.focal || dot.favorite ? 2 : 1) * unit} />
      {dot.labelled && (
        <text x={r + 2 * unit} y={3.5 * unit} fontSize={10 * unit} strokeWidth={3 * unit}>
          {dot.code}
        </text>
      )}
    </g>
  );
}

/** The `track-map` widget: the circuit drawn from the cars' own positions, with the cars on it. */
export function TrackMap({ state, spoilerMode }: WidgetProps) {
  const live = state ?? OFFLINE_STATE;
  const hidden = spoilerMode === "delayed";
  const [period] = useState(() => readSettings().syncCheckIntervalMs);
  const favorites = useFavoritesOnce();
  const focal = useFocalDriver(templateParam(window.location.search)).number;
  const [feed, setFeed] = useState<Feed>({ kind: "waiting" });
  const sessionId = live.session.id;
  const [firstBuilder] = useState(() => ({ sessionId, outline: builderFor(sessionId) }));
  const builder = useRef(firstBuilder);
  const liveRef = useRef(live);
  useLayoutEffect(() => {
    liveRef.current = live;
  });

  useTrackPositions(!hidden && state !== null, period, (outcome: PositionOutcome) => {
    if (outcome.kind !== "ok") {
      // A missed answer keeps the dots where they are.
      setFeed((f) => (f.kind === "ok" ? f : outcome));
      return;
    }
    const current = liveRef.current;
    if (builder.current.sessionId !== current.session.id) {
      builder.current = { sessionId: current.session.id, outline: builderFor(current.session.id) };
    }
    const outlineBuilder = builder.current.outline;
    const before = outlineBuilder.outline;
    outlineBuilder.add(outcome.samples, offCircuitCars(current));
    const after = outlineBuilder.outline;
    if (after !== null && after !== before) {
      remembered = { sessionId: current.session.id, outline: after };
    }
    setFeed({
      kind: "ok",
      samples: outcome.samples,
      outline: outlineBuilder.outline,
      bounds: outlineBuilder.bounds,
    });
  });

  const [bodyRef, size] = useElementSize<HTMLDivElement>();
  const outline = feed.kind === "ok" ? feed.outline : null;
  const box = viewBox(feed.kind === "ok" ? feed.bounds : null);
  const path = useMemo(() => (outline === null ? "" : outlinePath(outline)), [outline]);

  const elements = useRef(new Map<number, SVGGElement>());
  const register = useCallback((car: number, element: SVGGElement | null) => {
    if (element === null) elements.current.delete(car);
    else elements.current.set(car, element);
  }, []);
  useDotMotion(feed, elements, period);

  const flag = trackFlag(live.session.flagState);
  const yellows = yellowSectors(live.raceControl);

  let empty: string | undefined;
  if (hidden) empty = "Car positions are hidden in delayed mode.";
  else if (state === null) empty = "Waiting for MultiViewer's live timing.";
  else if (feed.kind === "waiting") empty = "Waiting for car positions…";
  else if (feed.kind === "none")
    empty =
      "No car positions in this session's live timing: the map needs MultiViewer's Position data.";
  else if (feed.kind === "failed") empty = "Car positions unavailable: MultiViewer did not answer.";

  // User units per screen pixel: dots and labels keep their size whatever the zoom.
  const unit =
    box === null || size.width === 0 || size.height === 0
      ? (box?.[2] ?? 1000) / 300
      : Math.max(box[2] / size.width, box[3] / size.height);

  // A code is about 26 px wide and 12 px high on screen.
  const dots = useMemo(
    () =>
      feed.kind === "ok"
        ? placeLabels(carDots(feed.samples, live, focal, favorites), 30 * unit, 12 * unit)
        : [],
    [feed, live, focal, favorites, unit],
  );

  return (
    <WidgetFrame
      label="Track map"
      title="Track"
      meta={empty === undefined ? `${dots.length} on track` : undefined}
      metaTitle="Cars the live timing places on the circuit"
      empty={empty}
    >
      <div className="tmap-body">
        {(flag.label !== undefined || yellows.length > 0) && (
          <div className="tmap-flags" role="status">
            {flag.label !== undefined && (
              <span className={`tmap-chip tmap-chip-${flag.tone}`}>{flag.label}</span>
            )}
            {yellows.map((y) => (
              <span
                key={y.sector}
                className="tmap-chip tmap-chip-yellow"
                title={`${y.double ? "Double yellow" : "Yellow"} in marshal sector ${y.sector}`}
              >
                {y.double ? "YY" : "Y"} S{y.sector}
              </span>
            ))}
          </div>
        )}
        <div className="tmap-plot" ref={bodyRef}>
          {box !== null && (
            <svg
              className="tmap-svg"
              viewBox={box.map((v) => Math.round(v)).join(" ")}
              preserveAspectRatio="xMidYMid meet"
              role="img"
              aria-label={
                outline === null
                  ? "Car positions; circuit outline not known yet"
                  : `Circuit outline with ${dots.length} cars`
              }
            >
              {path !== "" && (
                <path className={`tmap-outline tmap-${flag.tone}`} d={path} data-testid="outline" />
              )}
              {dots.map((dot) => (
                <DotView key={dot.number} dot={dot} unit={unit} register={register} />
              ))}
            </svg>
          )}
        </div>
        {outline === null && (
          <p className="tmap-building">
            Building the circuit outline… it takes about one lap of car positions.
          </p>
        )}
      </div>
    </WidgetFrame>
  );
}
