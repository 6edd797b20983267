import { describe, expect, it } from "vitest";
import {
  GLOSSARY_CATEGORIES,
  GLOSSARY_TERMS,
  categoryLabel,
  filterGlossary,
  type GlossaryFilter,
} from "./glossaryTerms";

const terms = (filter: GlossaryFilter, search: string) =>
  filterGlossary(GLOSSARY_TERMS, filter, search).map((entry) => entry.term);

describe("filterGlossary", () => {
  it.each<[string, GlossaryFilter, string, string[]]>([
    [
      "matches definitions, in table order",
      "all",
      "drs",
      ["Manual Override", "Active Aero", "DRS"],
    ],
    [
      "finds the 2026 category and the definitions that mention 2026",
      "all",
      "2026",
      [
        "Manual Override",
        "Active Aero",
        "Energy Management",
        "X-mode / Z-mode",
        "Sustainable Fuel",
        "2026 Powertrain",
        "DRS",
        "ERS",
        "MGU-H",
        "MGU-K",
      ],
    ],
    [
      "ignores case and looks at the category word",
      "all",
      "FLAGS",
      ["VSC", "SC", "Yellow flag", "Red flag", "Blue flag", "Chequered flag"],
    ],
    ["combines the tab with the search", "tires", "wet", ["Wets"]],
    ["trims the search text", "all", "  Box \t", ["Box", "Stop-go penalty"]],
    ["lists nothing without a hit", "all", "zzzz", []],
    [
      "a tab without search lists its category",
      "rules",
      "",
      ["Track limits", "Parc fermé", "Stop-go penalty", "Drive-through"],
    ],
    [
      "a blank search is no search",
      "racecraft",
      "   ",
      ["Slipstream", "Dirty air", "Lift-and-coast"],
    ],
  ])("%s", (_name, filter, search, expected) => {
    expect(terms(filter, search)).toEqual(expected);
  });

  it("lists all forty entries unfiltered, every category filled", () => {
    expect(terms("all", "")).toHaveLength(40);
    expect(new Set(terms("all", "")).size).toBe(40);
    for (const category of GLOSSARY_CATEGORIES) {
      expect(terms(category, "").length, category).toBeGreaterThan(0);
    }
    const total = GLOSSARY_CATEGORIES.reduce((sum, c) => sum + terms(c, "").length, 0);
    expect(total).toBe(40);
  });

  it("marks the six new terms and the three pre-2026 ones", () => {
    const byEra = (era: string) => GLOSSARY_TERMS.filter((e) => e.era === era).map((e) => e.term);
    expect(byEra("2026")).toEqual(terms("2026", ""));
    expect(byEra("classic")).toEqual(["DRS", "ERS", "MGU-H"]);
  });
});

describe("categoryLabel", () => {
  it.each<[GlossaryFilter, string]>([
    ["all", "All"],
    ["tires", "Tires"],
    ["racecraft", "Racecraft"],
    ["2026", "2026"],
  ])("%s reads %s", (filter, label) => {
    expect(categoryLabel(filter)).toBe(label);
  });
});
