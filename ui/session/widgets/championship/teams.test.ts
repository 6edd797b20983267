import { describe, expect, it } from "vitest";
import { constructorDisplayName, teamColor } from "./teams";

describe("teamColor", () => {
  it.each([
    ["ferrari", "#DC0000"],
    ["mercedes", "#27F4D2"],
    ["red_bull", "#3671C6"],
    ["mclaren", "#FF8000"],
    ["alpine", "#FF87BC"],
    ["aston_martin", "#229971"],
    ["williams", "#64C4FF"],
    ["rb", "#6692FF"],
    ["sauber", "#52E252"],
    ["haas", "#B6BABD"],
    ["cadillac", "#9C9C9C"],
    ["audi", "#000000"],
    ["alphatauri", "#666"],
    ["", "#666"],
    // Names of Object.prototype members are no teams.
    ["constructor", "#666"],
    ["toString", "#666"],
  ])("%s → %s", (id, colour) => {
    expect(teamColor(id)).toBe(colour);
  });
});

describe("constructorDisplayName", () => {
  it.each([
    ["Haas F1 Team", "Haas"],
    ["Alpine F1 Team", "Alpine"],
    ["RB F1 Team", "RB"],
    ["Haas f1 team", "Haas"],
    ["Haas   F1 Team", "Haas"],
    ["Aston Martin", "Aston M."],
    ["Aston martin Aramco F1 Team", "Aston M. Aramco"],
    ["Mercedes-Benz", "Mercedes"],
    ["mercedes-benz", "Mercedes"],
    ["Ferrari", "Ferrari"],
    // Only a trailing "F1 Team" and only the whole word "Martin".
    ["F1 Team Racing", "F1 Team Racing"],
    ["Martini Racing", "Martini Racing"],
    ["Martin Martin", "M. Martin"],
    ["", ""],
  ])("%j → %j", (name, shown) => {
    expect(constructorDisplayName(name)).toBe(shown);
  });
});
