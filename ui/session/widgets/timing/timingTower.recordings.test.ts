/**
 * The timing tower's qualifying mode over the real 2024 Spanish qualifying and Chinese
 * sprint qualifying. What is expected comes from plain scans of the raw TimingData
 * lines: the positions the cars were last sent, and which cars the feed itself marked
 * knocked out when it moved on to the next part.
 */
import { describe, expect, it } from "vitest";
import {
  HAVE_FIXTURES,
  fixturePath,
  fixtureSuiteName,
  mergeArchiveFolder,
  readJsonStream,
  snapshotTopics,
} from "../../../test/liveTiming";
import { mapToLiveTimingState, type LiveTimingState } from "../../../lib/mv/snapshot";
import { knockoutCut, towerRows } from "./timingTower";

type Rec = Record<string, unknown>;
const isRecord = (x: unknown): x is Rec => typeof x === "object" && x !== null && !Array.isArray(x);

interface Raw {
  /** Car numbers in the order of their last raw position. */
  order: string[];
  knockedOut: Set<string>;
  /** The gap to the fastest in the last part, as last sent. */
  lastPartGap: Map<string, string>;
  /** Offsets at which the feed moved to part 2 and part 3. */
  switches: number[];
}

function scan(folder: string, untilMs: number): Raw {
  const position = new Map<string, number>();
  const knockedOut = new Set<string>();
  const switches: number[] = [];
  const lastPartGap = new Map<string, string>();
  const lines = readJsonStream(fixturePath("livetiming", folder, "TimingData.jsonStream"));
  for (const { offsetMs, value } of lines) {
    if (!isRecord(value)) continue;
    const part = value.SessionPart;
    if (typeof part === "number" && part >= 2) switches.push(offsetMs);
    if (offsetMs > untilMs || !isRecord(value.Lines)) continue;
    for (const [car, line] of Object.entries(value.Lines)) {
      if (!isRecord(line)) continue;
      if (typeof line.Position === "string") position.set(car, Number(line.Position));
      if (line.KnockedOut === true) knockedOut.add(car);
      if (line.KnockedOut === false) knockedOut.delete(car);
      const stats = line.Stats;
      const third: unknown = Array.isArray(stats) ? stats[2] : isRecord(stats) ? stats["2"] : null;
      if (isRecord(third) && typeof third.TimeDiffToFastest === "string") {
        lastPartGap.set(car, third.TimeDiffToFastest);
      }
    }
  }
  const order = [...position.keys()].sort((a, b) => position.get(a)! - position.get(b)!);
  return { order, knockedOut, lastPartGap, switches };
}

function stateAt(folder: string, untilMs: number): LiveTimingState {
  const state = mapToLiveTimingState(
    snapshotTopics(mergeArchiveFolder(fixturePath("livetiming", folder), untilMs)),
  );
  if (state === null) throw new Error("the recording normalised to nothing");
  return state;
}

const numbersOf = (state: LiveTimingState, codes: string[]) =>
  codes.map((code) => String(Object.values(state.drivers).find((d) => d.code === code)!.number));

describe.skipIf(!HAVE_FIXTURES)(
  fixtureSuiteName("the timing tower over real qualifying sessions"),
  () => {
    // For each session and each knock-out: a minute before the feed moved on to the
    // next part, the part is over and the tower's drop zone must be exactly the cars
    // the feed then knocks out.
    it.each([
      ["2024-spain-qualifying", 0, "Q1", 15],
      ["2024-spain-qualifying", 1, "Q2", 10],
      ["2024-china-sprint-qualifying", 0, "SQ1", 15],
      ["2024-china-sprint-qualifying", 1, "SQ2", 10],
    ])("%s: at the end of part %i (%s) the line sits under P%i", (folder, cut, label, through) => {
      const switchAt = scan(folder, 0).switches[cut]!;
      const before = switchAt - 60_000;
      const raw = scan(folder, before);
      const after = scan(folder, switchAt + 5_000);
      const state = stateAt(folder, before);

      expect(state.session.part?.number).toBe(cut + 1);
      // The part's flag has fallen, but the session goes on.
      expect(mergeArchiveFolder(fixturePath("livetiming", folder), before).SessionStatus).toEqual({
        Status: "Finished",
      });
      expect(state.session.status).toBe("live");
      expect(knockoutCut(state.session)).toBe(through);
      const rows = towerRows(state, "GAP", false);
      expect(rows.map((r) => String(r.number))).toEqual(raw.order);
      expect(rows.findIndex((r) => r.knockoutLine)).toBe(through);

      const drop = rows.filter((r) => r.dropZone).map((r) => String(r.number));
      const goingOut = [...after.knockedOut].filter((car) => !raw.knockedOut.has(car));
      expect(drop.sort()).toEqual(goingOut.sort());
      expect(drop).toHaveLength(5);
      // The cars out since the part before sit dimmed below them.
      expect(rows.filter((r) => r.knockedOut).map((r) => String(r.number))).toEqual(
        raw.order.filter((car) => raw.knockedOut.has(car)),
      );
      expect(rows.slice(0, through).every((r) => !r.dropZone && !r.knockedOut)).toBe(true);
      // The header of the tower names the part.
      expect(state.session.type).toBe(label.startsWith("SQ") ? "sprint_qualifying" : "qualifying");
    });

    it.each(["2024-spain-qualifying", "2024-china-sprint-qualifying"])(
      "%s: in the last part no line is drawn and the ten knocked-out cars are dimmed last",
      (folder) => {
        const raw = scan(folder, Infinity);
        const state = stateAt(folder, Infinity);
        expect(state.session.part?.number).toBe(3);
        expect(state.session.status).toBe("finished");
        const rows = towerRows(state, "GAP", false);
        expect(rows.some((r) => r.knockoutLine || r.dropZone)).toBe(false);
        const out = rows.filter((r) => r.knockedOut).map((r) => String(r.number));
        expect(out).toHaveLength(10);
        expect(out.sort()).toEqual([...raw.knockedOut].sort());
        expect(rows.slice(10).every((r) => r.knockedOut)).toBe(true);
        // Pole shows its time, the rest of the top ten their gap to it as the feed last
        // sent it (none for a car without a time in the part).
        expect(rows[0]!.gap).toMatch(/^1:\d\d\.\d{3}$/);
        for (const row of rows.slice(1, 10)) {
          const sent = raw.lastPartGap.get(String(row.number)) ?? "";
          expect(row.gap).toBe(sent === "" ? "—" : sent);
        }
        expect(rows.slice(1, 10).filter((r) => r.gap.startsWith("+")).length).toBeGreaterThan(7);
      },
    );

    it("names the cars in the Spanish drop zone at the end of Q1", () => {
      const switchAt = scan("2024-spain-qualifying", 0).switches[0]!;
      const state = stateAt("2024-spain-qualifying", switchAt - 60_000);
      const drop = towerRows(state, "GAP", false).filter((r) => r.dropZone);
      expect(drop.map((r) => String(r.number))).toEqual(
        numbersOf(
          state,
          drop.map((r) => r.code),
        ),
      );
      expect(drop.map((r) => r.position)).toEqual(["16", "17", "18", "19", "20"]);
    });
  },
);
