import { describe, expect, it } from "vitest";
import type { CarPlace, PositionSample } from "../../../lib/mv/position";
import type { FlagState, RaceControlMessage } from "../../../lib/mv/snapshot";
import { driverInfo, liveDriver, liveState } from "../../../test/liveState";
import {
  carDots,
  offCircuitCars,
  placeLabels,
  trackFlag,
  yellowSectors,
  type CarDot,
} from "./trackMap";

function sample(at: number, cars: Record<number, Partial<CarPlace>>): PositionSample {
  return {
    at,
    cars: new Map(
      Object.entries(cars).map(([n, p]) => [Number(n), { x: 0, y: 0, onTrack: true, ...p }]),
    ),
  };
}

const state = liveState(
  [
    liveDriver(1, 1),
    liveDriver(16, 2, { inPit: true }),
    liveDriver(44, 3),
    liveDriver(4, 4, { retired: true }),
    liveDriver(81, 5),
  ],
  {},
  [
    driverInfo(1, { code: "VER", teamColor: "#3671C6" }),
    driverInfo(16, { code: "LEC" }),
    driverInfo(44, { code: "HAM", teamColor: "#E80020" }),
    driverInfo(4, { code: "NOR" }),
  ],
);

describe("carDots", () => {
  const samples = [
    sample(0, { 1: { x: 10, y: 20 }, 16: { x: 5 }, 44: { x: 7 }, 4: { x: 1 }, 81: { x: 3 } }),
    sample(250, { 1: { x: 11, y: 21 }, 44: { onTrack: false }, 81: { x: 4, y: 9 } }),
  ];
  const dots = carDots(samples, state, 81, [44, 1]);
  const byNumber = new Map(dots.map((d) => [d.number, d]));

  it("places each car at its newest sample, keeping an earlier one when it is missing", () => {
    expect(byNumber.get(1)).toMatchObject({ x: 11, y: 21, code: "VER", color: "#3671C6" });
    expect(byNumber.get(16)).toMatchObject({ x: 5, inPit: true });
  });

  it("leaves out cars reported off the track and retired cars", () => {
    expect(byNumber.has(44)).toBe(false);
    expect(byNumber.has(4)).toBe(false);
  });

  it("marks the focal car and favourites, and draws them last, on top", () => {
    expect(byNumber.get(81)).toMatchObject({ focal: true, favorite: false, code: "#81" });
    expect(byNumber.get(1)).toMatchObject({ focal: false, favorite: true });
    expect(dots.map((d) => d.number)).toEqual([16, 1, 81]);
  });
});

describe("placeLabels", () => {
  const at = (number: number, x: number, y: number, extra: Partial<CarDot> = {}): CarDot => ({
    number,
    code: `C${number}`,
    color: "#888888",
    x,
    y,
    inPit: false,
    focal: false,
    favorite: false,
    labelled: true,
    ...extra,
  });
  const written = (dots: CarDot[]) =>
    placeLabels(dots, 300, 120)
      .filter((d) => d.labelled)
      .map((d) => d.number);

  it.each([
    ["cars far apart", [at(1, 0, 0), at(2, 1000, 0), at(3, 0, 1000)], [1, 2, 3]],
    ["a car beside another", [at(1, 0, 0), at(2, 200, 50)], [2]],
    ["a car just far enough", [at(1, 0, 0), at(2, 300, 0)], [1, 2]],
    ["a car above another", [at(1, 0, 0), at(2, 0, 100)], [2]],
    [
      "the focal car in a bunch, drawn last",
      [at(1, 0, 0), at(2, 100, 0), at(3, 50, 0, { focal: true })],
      [3],
    ],
  ])("%s", (_name, dots, expected) => {
    expect(written(dots).sort((a, b) => a - b)).toEqual(expected);
  });
});

it("leaves the pit lane and retired cars out of the outline", () => {
  expect([...offCircuitCars(state)].sort((a, b) => a - b)).toEqual([4, 16]);
});

function message(text: string): RaceControlMessage {
  return { utc: "2024-05-19T13:10:00Z", category: "flag", text };
}

describe("yellowSectors", () => {
  it.each([
    ["a yellow", ["YELLOW IN TRACK SECTOR 14"], [{ sector: 14, double: false }]],
    ["a double yellow", ["DOUBLE YELLOW IN TRACK SECTOR 9"], [{ sector: 9, double: true }]],
    [
      "a yellow made double",
      ["YELLOW IN TRACK SECTOR 9", "DOUBLE YELLOW IN TRACK SECTOR 9"],
      [{ sector: 9, double: true }],
    ],
    ["a yellow cleared", ["YELLOW IN TRACK SECTOR 14", "CLEAR IN TRACK SECTOR 14"], []],
    [
      "one of two cleared, in sector order",
      ["YELLOW IN TRACK SECTOR 12", "YELLOW IN TRACK SECTOR 3", "CLEAR IN TRACK SECTOR 12"],
      [{ sector: 3, double: false }],
    ],
    [
      "all cleared by a track clear",
      ["YELLOW IN TRACK SECTOR 3", "YELLOW IN TRACK SECTOR 7", "TRACK CLEAR"],
      [],
    ],
    ["all ended by a red flag", ["YELLOW IN TRACK SECTOR 3", "RED FLAG"], []],
    [
      "other messages ignored",
      ["BLUE FLAG FOR CAR 2 (SAR)", "yellow in track sector 5"],
      [{ sector: 5, double: false }],
    ],
  ])("%s", (_name, texts, expected) => {
    expect(yellowSectors(texts.map(message))).toEqual(expected);
  });
});

describe("trackFlag", () => {
  it.each<[FlagState, string, string | undefined]>([
    ["green", "clear", undefined],
    ["chequered", "clear", undefined],
    ["yellow", "yellow", "YELLOW FLAG"],
    ["safety_car", "neutralised", "SAFETY CAR"],
    ["virtual_safety_car", "neutralised", "VIRTUAL SAFETY CAR"],
    ["red", "red", "RED FLAG"],
  ])("%s", (flag, tone, label) => {
    expect(trackFlag(flag)).toEqual({ tone, label });
  });
});
