/**
 * Delayed mode over the real 2025 Miami sprint. The recording is replayed line by line
 * into the normaliser and the page's lap recorder, as a page left open during the
 * session would see it; then every widget that lists cars is drawn at several of the
 * viewer's laps. The expected order of a lap comes from a plain scan of the raw
 * TimingData lines (each car's position when its lap count reached that lap; the grid
 * from TimingAppData for lap 0), not from the code under test.
 */
import { act, cleanup, render, within } from "@testing-library/react";
import { readdirSync } from "node:fs";
import { basename } from "node:path";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { LiveStateProvider } from "../../lib/live/LiveStateProvider";
import { mapToLiveTimingState, type LiveTimingState } from "../../lib/mv/snapshot";
import { DEFAULT_LAP_HISTORY, type LapHistory } from "../../lib/stores";
import {
  HAVE_FIXTURES,
  applyPatch,
  fixturePath,
  fixtureSuiteName,
  readJsonStream,
  snapshotTopics,
} from "../../test/liveTiming";
import { SlotContentView } from "../slots/SlotContentView";
import type { WidgetId } from "../templates";
import type { DriverStanding } from "../../lib/season";
import type * as StandingsModule from "../widgets/championship/standings";
import { EMPTY_MEMORY, recordSnapshot } from "./lapHistory";
import { useLapHistoryStore } from "./lapHistoryStore";
import { useSpoilerStore } from "./spoilerStore";

// The championship widgets start from standings in which every driver has 0 points,
// so that their order is the projection of the viewer's lap alone.
const standings = vi.hoisted(() => ({ drivers: [] as DriverStanding[] }));
vi.mock("../widgets/championship/standings", async (original) => ({
  ...(await original<typeof StandingsModule>()),
  requestStandings: () => ({
    drivers: Promise.resolve(standings.drivers),
    constructors: Promise.resolve([]),
  }),
}));

type Rec = Record<string, unknown>;
const isRecord = (x: unknown): x is Rec => typeof x === "object" && x !== null && !Array.isArray(x);
const FOLDER = fixturePath("livetiming", "2025-miami-sprint");

interface Replayed {
  /** What the page would show at the end, live. */
  end: LiveTimingState;
  /** What it would show at 01:38:00, lap 15 live. */
  midRace: LiveTimingState;
  /** Recorded up to the end, and up to 01:38:00. */
  history: LapHistory;
  midHistory: LapHistory;
  /** Raw: car number → position at the end of each lap (index 0 the grid). */
  rawLaps: Map<number, Map<number, number>>;
  codes: Map<number, string>;
  /** Raw race-control messages with their lap. */
  messages: Array<{ lap: number; text: string }>;
}

const MID_RACE_MS = 5_880_000;

/** Every topic line in time order, merged one by one; the recorder sees each lap change. */
function replay(): Replayed {
  const lines: Array<{ offsetMs: number; topic: string; value: unknown }> = [];
  for (const name of readdirSync(FOLDER).sort()) {
    if (!name.endsWith(".jsonStream")) continue;
    const topic = basename(name, ".jsonStream");
    for (const line of readJsonStream(`${FOLDER}/${name}`)) lines.push({ ...line, topic });
  }
  lines.sort((a, b) => a.offsetMs - b.offsetMs);

  const topics: Rec = {};
  let acc = { history: DEFAULT_LAP_HISTORY, memory: EMPTY_MEMORY };
  let midRace: LiveTimingState | undefined;
  let midHistory: LapHistory | undefined;
  const rawLaps = new Map<number, Map<number, number>>();
  const rawPosition = new Map<number, number>();
  const codes = new Map<number, string>();
  const messages: Array<{ lap: number; text: string }> = [];
  const normalise = () => mapToLiveTimingState(snapshotTopics(topics))!;

  for (const { offsetMs, topic, value } of lines) {
    if (midRace === undefined && offsetMs > MID_RACE_MS) {
      midRace = normalise();
      midHistory = acc.history;
    }
    topics[topic] = applyPatch(topics[topic], value);
    let lapChanged = false;
    if (topic === "TimingData" && isRecord(value) && isRecord(value.Lines)) {
      for (const [key, raw] of Object.entries(value.Lines)) {
        if (!isRecord(raw)) continue;
        const n = Number(key);
        if (typeof raw.Position === "string") rawPosition.set(n, Number(raw.Position));
        if (typeof raw.NumberOfLaps === "number") {
          const laps = rawLaps.get(n) ?? new Map<number, number>();
          laps.set(raw.NumberOfLaps, rawPosition.get(n)!);
          rawLaps.set(n, laps);
          lapChanged = true;
        }
        if (raw.Retired !== undefined) lapChanged = true;
      }
    }
    if (topic === "TimingAppData" && isRecord(value) && isRecord(value.Lines)) {
      for (const [key, raw] of Object.entries(value.Lines)) {
        if (!isRecord(raw) || typeof raw.GridPos !== "string") continue;
        const laps = rawLaps.get(Number(key)) ?? new Map<number, number>();
        laps.set(0, Number(raw.GridPos));
        rawLaps.set(Number(key), laps);
      }
    }
    if (topic === "DriverList" && isRecord(value)) {
      for (const [key, raw] of Object.entries(value)) {
        if (isRecord(raw) && typeof raw.Tla === "string") codes.set(Number(key), raw.Tla);
      }
    }
    if (topic === "RaceControlMessages" && isRecord(value)) {
      const list = Array.isArray(value.Messages)
        ? value.Messages
        : Object.values(isRecord(value.Messages) ? value.Messages : {});
      for (const m of list) {
        if (isRecord(m) && typeof m.Message === "string" && typeof m.Lap === "number") {
          messages.push({ lap: m.Lap, text: m.Message });
        }
      }
    }
    // A page polls every few seconds; seeing every change of a lap count is the same
    // record, without normalising twenty thousand states.
    if (lapChanged) acc = recordSnapshot(acc.history, acc.memory, normalise(), offsetMs);
  }
  return {
    end: normalise(),
    midRace: midRace!,
    history: acc.history,
    midHistory: midHistory!,
    rawLaps,
    codes,
    messages,
  };
}

const CAR_LISTS: Array<[WidgetId, string]> = [
  ["timing-tower", "Timing tower"],
  ["tire-table", "Tire ages"],
  ["pit-history", "Pit history"],
  ["pit-window", "Pit Window"],
  ["lap-times-list", "Lap times"],
];
const OTHER_WIDGETS: Array<[WidgetId, string]> = [
  ["race-control-feed", "Race Control"],
  ["key-moments", "Key Moments"],
  ["gap-chart", "Gap chart"],
  ["pace-heatmap", "Pace heatmap"],
  ["telemetry-panel", "Telemetry"],
  ["championship-panel", "Drivers' Championship"],
  ["championships-combined", "Championships"],
];

function dashboard(state: LiveTimingState) {
  return (
    <LiveStateProvider state={state} source="live">
      {[...CAR_LISTS, ...OTHER_WIDGETS].map(([id]) => (
        <div key={id} data-widget={id}>
          <SlotContentView content={{ kind: "widget", widgetId: id }} />
        </div>
      ))}
    </LiveStateProvider>
  );
}

/** Every text and every title, label and tooltip a viewer could read. */
function readable(root: HTMLElement): string {
  const attributes = [...root.querySelectorAll("*")].flatMap((el) =>
    ["title", "aria-label", "aria-valuetext"].map((a) => el.getAttribute(a) ?? ""),
  );
  return `${root.textContent}\n${attributes.join("\n")}`;
}

function rowCodes(root: HTMLElement, widget: WidgetId, codes: ReadonlySet<string>): string[] {
  const slot = root.querySelector<HTMLElement>(`[data-widget="${widget}"]`)!;
  return [...slot.querySelectorAll("tbody tr")].map((row) =>
    [...row.querySelectorAll("td, span")].map((c) => c.textContent).find((t) => codes.has(t))!,
  );
}

describe.skipIf(!HAVE_FIXTURES)(fixtureSuiteName("delayed mode over the 2025 Miami sprint"), () => {
  let race: Replayed;
  beforeAll(() => {
    race = replay();
    standings.drivers = [...race.codes.entries()].map(([number, code], i) => ({
      position: String(i + 1),
      points: "0",
      Driver: {
        driverId: code.toLowerCase(),
        permanentNumber: String(number),
        code,
        givenName: code,
        familyName: code,
      },
      Constructors: [{ constructorId: "team", name: "Team" }],
    }));
  }, 120_000);

  afterEach(() => {
    cleanup();
    act(() => {
      useSpoilerStore.setState(useSpoilerStore.getInitialState(), true);
      useLapHistoryStore.setState({ history: DEFAULT_LAP_HISTORY });
    });
  });

  /** The cars that completed lap N, by their position then; the rest unordered. */
  function expectedOrder(lap: number): string[] {
    return [...race.rawLaps.entries()]
      .filter(([, laps]) => laps.has(lap))
      .sort(([, a], [, b]) => a.get(lap)! - b.get(lap)!)
      .map(([n]) => race.codes.get(n)!);
  }

  const finalOrder = () => race.end.liveDrivers.map((d) => race.codes.get(d.number)!);

  async function showAt(state: LiveTimingState, history: LapHistory, lap: number) {
    act(() => {
      useLapHistoryStore.setState({ history });
      useSpoilerStore.setState({ spoilerMode: "delayed", viewerLap: lap });
    });
    const view = render(dashboard(state));
    // Let the standings answers land.
    await act(async () => {
      await Promise.resolve();
    });
    return view.container;
  }

  it.each([0, 3, 8, 12, 15])(
    "at lap %i every car list is in that lap's order and nothing later shows",
    async (lap) => {
      const root = await showAt(race.end, race.history, lap);
      const codes = new Set(race.codes.values());
      const expected = expectedOrder(lap);
      // The order is not yet the result: the check below would catch a leak.
      expect(expected.slice(0, 8)).not.toEqual(finalOrder().slice(0, 8));

      for (const [widget] of CAR_LISTS) {
        const rows = rowCodes(root, widget, codes);
        // The cars that completed the lap come first, in its order.
        const placed = rows.filter((c) => expected.includes(c));
        expect(placed, widget).toEqual(expected.filter((c) => rows.includes(c)));
        expect(rows.slice(0, placed.length), widget).toEqual(placed);
        // The pit window shows eight cars, the lap times only cars with a time.
        if (widget !== "pit-window" && widget !== "lap-times-list") {
          expect(new Set(rows), widget).toEqual(codes);
        }
      }
      // The projection of the viewer's lap, sprint points for the first eight.
      const champs = root.querySelector('[data-widget="championship-panel"]')!;
      const champRows = [...champs.querySelectorAll("tbody tr")];
      expect(champRows.map((r) => r.textContent?.match(/[A-Z]{3}/)?.[0]).slice(0, 8)).toEqual(
        expected.slice(0, 8),
      );

      const text = readable(root);
      // A later message whose text also came earlier ("DRS ENABLED" within "DRS ENABLED
      // IN ZONE 1") says nothing new.
      const seen = race.messages.filter((m) => m.lap <= lap).map((m) => m.text);
      const news = race.messages.filter(
        (m) => m.lap > lap && !seen.some((earlier) => earlier.includes(m.text)),
      );
      expect(news.length).toBeGreaterThan(0);
      for (const later of news)
        expect(text, `message of lap ${later.lap}`).not.toContain(later.text);
      // No lap after the viewer's is named anywhere (a total after "/" is no lap).
      const laps = [...text.replace(/\/ ?\d+/g, "").matchAll(/\bl(?:ap)? ?(\d+)/gi)];
      for (const [match, n] of laps) expect(Number(n), match).toBeLessThanOrEqual(lap);
      // Times and gaps are today's: none may show outside the race-control texts.
      for (const [widget] of [...CAR_LISTS, ...OTHER_WIDGETS]) {
        if (widget === "race-control-feed" || widget === "key-moments") continue;
        const slot = root.querySelector<HTMLElement>(`[data-widget="${widget}"]`)!;
        expect(readable(slot), widget).not.toMatch(/\d:\d\d\.\d{3}|\+\d+\.\d{3}/);
      }
      // The flag is not shown by the widgets; the red flag of lap 1 is not news at lap 0.
      if (lap === 0) expect(text).not.toContain("RED FLAG");
    },
    60_000,
  );

  it("in the middle of the race shows lap 8 as the page recorded it up to then", async () => {
    const root = await showAt(race.midRace, race.midHistory, 8);
    const codes = new Set(race.codes.values());
    const expected = expectedOrder(8);
    const rows = rowCodes(root, "timing-tower", codes);
    expect(rows.slice(0, expected.length)).toEqual(expected);
    // Leclerc crashed on his way to the grid and stood stopped from then on: out from
    // the start, listed last and dimmed, not a car whose place is unknown.
    expect(rows.slice(expected.length)).toEqual(["LEC"]);
    const tower = root.querySelector<HTMLElement>('[data-widget="timing-tower"]')!;
    expect(tower.querySelectorAll("tbody tr.tm-retired")).toHaveLength(1);
    expect(within(tower).queryByRole("note")).toBeNull();
    // The safety car came out on lap 15, live at this moment.
    expect(readable(root)).not.toContain("SAFETY CAR DEPLOYED");
  }, 60_000);

  it("without a recorded history lists the cars by number and says so", async () => {
    const root = await showAt(race.end, DEFAULT_LAP_HISTORY, 8);
    const tower = root.querySelector<HTMLElement>('[data-widget="timing-tower"]')!;
    expect(within(tower).getByRole("note")).toHaveTextContent(
      "Positions at lap 8 unknown — cars listed by number.",
    );
    const byNumber = [...race.codes.entries()]
      .sort(([a], [b]) => a - b)
      .map(([, c]) => c)
      .filter((c) => c !== "LEC");
    // Only Leclerc, stopped before the start, was out by lap 8: he comes last.
    expect(rowCodes(root, "timing-tower", new Set(race.codes.values()))).toEqual([
      ...byNumber,
      "LEC",
    ]);
    // Nor is a tyre known: today's would tell who stopped since.
    expect(readable(tower)).not.toMatch(/(soft|medium|hard|inter|wet) tire/);
  }, 60_000);
});
