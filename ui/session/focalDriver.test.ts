// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { FOCAL_DRIVER_CHANGED_EVENT, readFocalDriverMap } from "../lib/stores";
import { chooseFocalDriver, readFocalDriver } from "./focalDriver";

const setMap = (byTemplate: Record<string, number>) =>
  localStorage.setItem("vantor:focal-driver", JSON.stringify({ schemaVersion: 1, byTemplate }));
const setFavorites = (driverNumbers: number[]) =>
  localStorage.setItem(
    "vantor:favorites",
    JSON.stringify({ schemaVersion: 1, driverNumbers, teams: [] }),
  );

describe("readFocalDriver", () => {
  it.each([
    [
      "the template's own choice",
      { "starter:pit-wall": 44 },
      [1, 16],
      { number: 44, explicit: true },
    ],
    [
      "the first favourite without a choice",
      { "starter:race-day": 44 },
      [16, 1],
      { number: 16, explicit: false },
    ],
    ["nobody without either", {}, [], { number: null, explicit: false }],
    [
      "a choice of car 0, which is still a choice",
      { "starter:pit-wall": 0 },
      [16],
      { number: 0, explicit: true },
    ],
  ])("gives %s", (_case, map, favorites, expected) => {
    setMap(map);
    setFavorites(favorites);
    expect(readFocalDriver("starter:pit-wall")).toEqual(expected);
  });

  it("starts a fork without a choice of its own", () => {
    setMap({ "starter:pit-wall": 44 });
    setFavorites([63]);
    expect(readFocalDriver("forked:pit-wall:1735689600000")).toEqual({
      number: 63,
      explicit: false,
    });
  });
});

describe("chooseFocalDriver", () => {
  it("stores the choice under the template, keeps the others and announces it", () => {
    setMap({ "starter:quali-mode": 4 });
    const heard = vi.fn();
    window.addEventListener(FOCAL_DRIVER_CHANGED_EVENT, heard);
    expect(chooseFocalDriver("starter:pit-wall", 81)).toBe(true);
    window.removeEventListener(FOCAL_DRIVER_CHANGED_EVENT, heard);
    expect(readFocalDriverMap().byTemplate).toEqual({
      "starter:quali-mode": 4,
      "starter:pit-wall": 81,
    });
    expect(heard).toHaveBeenCalledOnce();
    expect(readFocalDriver("starter:pit-wall")).toEqual({ number: 81, explicit: true });
  });
});
