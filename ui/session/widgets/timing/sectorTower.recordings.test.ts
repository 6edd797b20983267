/**
 * Sector colours and mini-sectors over the real 2024 Spanish qualifying and Chinese
 * sprint qualifying, at moments in each part. What is expected comes from a plain
 * replay of the raw TimingData sector patches (value, status, the two fastest flags
 * and the segment statuses each car was last sent), not from the merge and normaliser
 * that feed the widget.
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
import { mapToLiveTimingState } from "../../../lib/mv/snapshot";
import { SECTOR_HISTORY, sectorRows, type SectorColour } from "./sectorTower";

type Rec = Record<string, unknown>;
const isRecord = (x: unknown): x is Rec => typeof x === "object" && x !== null && !Array.isArray(x);

interface RawSector {
  value: string;
  status: number;
  overall: boolean;
  personal: boolean;
  segments: Map<number, number>;
}

/** The members of a list sent whole (an array) or patched (a record keyed by index). */
function members(x: unknown): Array<[number, unknown]> {
  if (Array.isArray(x)) return x.map((v, i) => [i, v]);
  if (!isRecord(x)) return [];
  return Object.entries(x)
    .filter(([k]) => /^\d+$/.test(k))
    .map(([k, v]) => [Number(k), v]);
}

function scan(folder: string, untilMs: number): Map<string, RawSector[]> {
  const cars = new Map<string, RawSector[]>();
  const blank = (): RawSector => ({
    value: "",
    status: 0,
    overall: false,
    personal: false,
    segments: new Map(),
  });
  for (const { offsetMs, value } of readJsonStream(
    fixturePath("livetiming", folder, "TimingData.jsonStream"),
  )) {
    if (offsetMs > untilMs) break;
    if (!isRecord(value) || !isRecord(value.Lines)) continue;
    for (const [car, line] of Object.entries(value.Lines)) {
      if (!isRecord(line)) continue;
      const whole = Array.isArray(line.Sectors);
      let sectors = cars.get(car) ?? [blank(), blank(), blank()];
      if (whole) sectors = [blank(), blank(), blank()];
      cars.set(car, sectors);
      for (const [i, patch] of members(line.Sectors)) {
        if (i > 2 || !isRecord(patch)) continue;
        const s = sectors[i]!;
        if (typeof patch.Value === "string") s.value = patch.Value;
        if (typeof patch.Status === "number") s.status = patch.Status;
        if (typeof patch.OverallFastest === "boolean") s.overall = patch.OverallFastest;
        if (typeof patch.PersonalFastest === "boolean") s.personal = patch.PersonalFastest;
        if (Array.isArray(patch.Segments)) s.segments = new Map();
        for (const [j, seg] of members(patch.Segments)) {
          if (isRecord(seg) && typeof seg.Status === "number") s.segments.set(j, seg.Status);
        }
      }
    }
  }
  return cars;
}

function expectedColour(s: RawSector): SectorColour {
  if (s.value === "") return "none";
  if (s.status === 2) return "purple";
  if (s.status === 1) return "green";
  if (s.status === 64) return "yellow";
  if (s.overall) return "purple";
  if (s.personal) return "green";
  return "yellow";
}

function expectedSegment(status: number): string {
  if (status === 0) return "unset";
  if (status === 2064) return "pit";
  if (status === 2051) return "purple";
  if (status === 2049) return "green";
  return (status & 2048) !== 0 ? "yellow" : "unset";
}

const at = (h: number, m: number, s = 0) => ((h * 60 + m) * 60 + s) * 1000;

// In each part: early runs, the final push, and (Spain) the last seconds of Q3.
const MOMENTS: Array<[string, number]> = [
  ["2024-spain-qualifying", at(0, 20)],
  ["2024-spain-qualifying", at(0, 29, 30)],
  ["2024-spain-qualifying", at(0, 51)],
  ["2024-spain-qualifying", at(1, 5, 30)],
  ["2024-spain-qualifying", at(1, 12, 40)],
  ["2024-china-sprint-qualifying", at(0, 23)],
  ["2024-china-sprint-qualifying", at(0, 46)],
  ["2024-china-sprint-qualifying", at(1, 0, 30)],
];

describe.skipIf(!HAVE_FIXTURES)(
  fixtureSuiteName("the sector tower over real qualifying sessions"),
  () => {
    const seen = new Map<SectorColour, number>();

    it.each(MOMENTS)("%s at %i ms: every car's sectors as the timing sent them", (folder, ms) => {
      const raw = scan(folder, ms);
      const state = mapToLiveTimingState(
        snapshotTopics(mergeArchiveFolder(fixturePath("livetiming", folder), ms)),
      );
      if (state === null) throw new Error("the recording normalised to nothing");
      SECTOR_HISTORY.clear();
      const rows = sectorRows(state, SECTOR_HISTORY.fold(state));
      expect(rows).toHaveLength(20);
      const colours = new Map<SectorColour, number>();
      for (const row of rows) {
        const sectors = raw.get(String(row.number))!;
        row.current.forEach((cell, i) => {
          const s = sectors[i]!;
          expect(
            [row.code, i + 1, cell.colour, cell.time],
            `${row.code} S${i + 1} at ${ms} ms`,
          ).toEqual([row.code, i + 1, expectedColour(s), s.value]);
          const segments = [...s.segments.entries()].sort(([a], [b]) => a - b);
          expect(cell.segments).toEqual(segments.map(([, status]) => expectedSegment(status)));
          colours.set(cell.colour, (colours.get(cell.colour) ?? 0) + 1);
        });
      }
      // Each moment is one a fan would look at, with sectors timed on the lap in progress.
      const timed = rows.length * 3 - (colours.get("none") ?? 0);
      expect(timed).toBeGreaterThan(10);
      for (const [colour, n] of colours) seen.set(colour, (seen.get(colour) ?? 0) + n);
    });

    it("met every colour over those moments", () => {
      expect(seen.get("purple")).toBeGreaterThan(0);
      expect(seen.get("green")).toBeGreaterThan(0);
      expect(seen.get("yellow")).toBeGreaterThan(0);
    });

    it("keeps the lap before once a car starts its next lap", () => {
      // LEC (16) in Q3: an out lap ends at 1:05:22, a flying lap at
      // 1:06:34 (21.436, 28.758, 21.755), and the one after starts at 1:06:59.
      const folder = "2024-spain-qualifying";
      const lec = (ms: number) => {
        const state = mapToLiveTimingState(
          snapshotTopics(mergeArchiveFolder(fixturePath("livetiming", folder), ms)),
        )!;
        return sectorRows(state, SECTOR_HISTORY.fold(state)).find((r) => r.number === 16)!;
      };
      SECTOR_HISTORY.clear();
      lec(at(1, 5, 30));

      const done = lec(at(1, 6, 50));
      expect(done.current.map((c) => c.time)).toEqual(["21.436", "28.758", "21.755"]);
      // The lap before that was an out lap, whose first sector the timing never timed:
      // no complete lap to show.
      expect(scan(folder, at(1, 5, 30)).get("16")![0]!.value).toBe("");
      expect(done.last).toBeUndefined();
      const before = scan(folder, at(1, 6, 50)).get("16")!;

      const next = lec(at(1, 7, 5));
      expect(next.current.map((c) => c.time)).toEqual(["24.334", "", ""]);
      expect(next.last?.map((c) => [c.time, c.colour])).toEqual(
        before.map((s) => [s.value, expectedColour(s)]),
      );
      // The lap before has no mini-sectors: those belong to the lap in progress.
      expect(next.last?.every((c) => c.segments.length === 0)).toBe(true);
    }, 30_000);
  },
);
