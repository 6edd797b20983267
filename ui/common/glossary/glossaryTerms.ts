/** The glossary's vocabulary and its filter; no React here. */

export const GLOSSARY_CATEGORIES = [
  "strategy",
  "mechanical",
  "rules",
  "tires",
  "flags",
  "racecraft",
  "sessions",
  "2026",
] as const;

export type GlossaryCategory = (typeof GLOSSARY_CATEGORIES)[number];

/** The selected tab: one category, or every entry. */
export type GlossaryFilter = GlossaryCategory | "all";

export interface GlossaryEntry {
  term: string;
  definition: string;
  category: GlossaryCategory;
  /** "2026" for terms new with the 2026 cars, "classic" for the cars before; absent for both. */
  era?: "2026" | "classic";
}

export const GLOSSARY_TERMS: readonly GlossaryEntry[] = Object.freeze(
  (
    [
      {
        term: "Manual Override",
        category: "2026",
        era: "2026",
        definition:
          "Driver-controlled electric boost button that replaces DRS. Activates when within ~1s of the car ahead on designated overtake zones; releases an extra burst of MGU-K power for a few seconds.",
      },
      {
        term: "Active Aero",
        category: "2026",
        era: "2026",
        definition:
          "Movable front and rear wings that flatten on straights for top speed and reset for cornering downforce. Works everywhere, every lap — unlike DRS.",
      },
      {
        term: "Energy Management",
        category: "2026",
        era: "2026",
        definition:
          "350 kW (~470hp) of recoverable electric energy per lap. Drivers manage deployment manually across the lap; running out mid-straight visibly hurts top speed.",
      },
      {
        term: "X-mode / Z-mode",
        category: "2026",
        era: "2026",
        definition:
          "Power deployment modes for 2026 cars. X-mode favors straight-line deploy; Z-mode favors recovery. Drivers toggle them constantly through a lap.",
      },
      {
        term: "Sustainable Fuel",
        category: "2026",
        era: "2026",
        definition:
          "100% drop-in synthetic fuel; net-carbon-neutral over the lifecycle. Same energy density as the old E10 blend but produced from non-fossil sources.",
      },
      {
        term: "2026 Powertrain",
        category: "2026",
        era: "2026",
        definition:
          "New formula: ~50/50 ICE/electric split, MGU-H removed, beefier MGU-K. Total output similar to 2025 but more of it comes from the battery.",
      },
      {
        term: "Undercut",
        category: "strategy",
        definition:
          "Pitting before a rival to use fresh tires for a fast out-lap, then emerging ahead when they pit later.",
      },
      {
        term: "Overcut",
        category: "strategy",
        definition:
          "Staying out longer than a rival to inherit position when they pit, then exploiting clear air on older rubber.",
      },
      {
        term: "Box",
        category: "strategy",
        definition:
          'Team radio code for "pit." "Box this lap" means come into the pits at the end of the current lap.',
      },
      {
        term: "In-lap",
        category: "strategy",
        definition: "The lap a driver completes when entering the pits.",
      },
      {
        term: "Out-lap",
        category: "strategy",
        definition: "The lap immediately after exiting the pits, on cold or new tires.",
      },
      {
        term: "Hot lap",
        category: "strategy",
        definition:
          "A flying lap with no traffic, typically a qualifying or race-fastest-lap attempt on fresh tires.",
      },
      {
        term: "DRS",
        category: "mechanical",
        era: "classic",
        definition:
          "Drag Reduction System (pre-2026). Movable rear wing flap that opened on straights when within 1s of the car ahead at the detection point. Replaced by Manual Override + Active Aero in 2026.",
      },
      {
        term: "ERS",
        category: "mechanical",
        era: "classic",
        definition:
          "Energy Recovery System (pre-2026). Recovered energy under braking and accelerating, deployable as ~160hp boost for ~33s per lap. Now folded into the 2026 powertrain.",
      },
      {
        term: "MGU-H",
        category: "mechanical",
        era: "classic",
        definition:
          "Heat-recovery unit on pre-2026 powertrains — recovered turbo exhaust energy. Removed in the 2026 regs to simplify the powertrain and cut costs.",
      },
      {
        term: "MGU-K",
        category: "mechanical",
        definition:
          "Kinetic-energy recovery unit. Recovers energy under braking and deploys it as electric boost. Beefier in the 2026 regs to compensate for the removed MGU-H.",
      },
      {
        term: "Soft / Medium / Hard",
        category: "tires",
        definition:
          "Dry tire compounds. Soft is fastest but degrades quickest; hard lasts longest but is slowest. Medium balances both.",
      },
      {
        term: "Inters",
        category: "tires",
        definition:
          "Intermediate tires. Used in damp conditions or light rain — too much standing water and they fail.",
      },
      {
        term: "Wets",
        category: "tires",
        definition: "Full wet-weather tires for heavy rain and standing water.",
      },
      {
        term: "Tire deg",
        category: "tires",
        definition:
          "Degradation. The performance loss as a tire ages. High-deg circuits force two-stop strategies; low-deg favors one-stop.",
      },
      {
        term: "Graining",
        category: "tires",
        definition:
          "Surface tire wear where rubber tears off and rolls into ridges, costing grip until it cleans up.",
      },
      {
        term: "Blistering",
        category: "tires",
        definition: "Heat-induced tire failure from running too hot — chunks of rubber peel off.",
      },
      {
        term: "VSC",
        category: "flags",
        definition:
          "Virtual Safety Car. Drivers must hold a pre-set delta time to a reference, neutralizing the race without bringing out a physical safety car.",
      },
      {
        term: "SC",
        category: "flags",
        definition:
          "Safety Car. A physical car leads the field at reduced pace to neutralize the race.",
      },
      {
        term: "Yellow flag",
        category: "flags",
        definition: "Local hazard — drivers must slow and not overtake in that sector.",
      },
      {
        term: "Red flag",
        category: "flags",
        definition:
          "Session stopped. Cars return to the pit lane. Tire changes free during a red flag.",
      },
      {
        term: "Blue flag",
        category: "flags",
        definition:
          "Shown to a lapped driver who must let leaders past within ~3 corners or face a penalty.",
      },
      {
        term: "Chequered flag",
        category: "flags",
        definition:
          "Session is over. The next time you cross the line is your final classified lap.",
      },
      {
        term: "Track limits",
        category: "rules",
        definition:
          "White lines defining the racing surface. Lap times are deleted and repeat offenders penalized for exceeding them.",
      },
      {
        term: "Parc fermé",
        category: "rules",
        definition:
          "After qualifying, cars are locked in to the setup they qualified with. Major changes mean a pit-lane start.",
      },
      {
        term: "Stop-go penalty",
        category: "rules",
        definition:
          "Driver must enter the pits, stop in their box for 5 or 10 seconds, then resume.",
      },
      {
        term: "Drive-through",
        category: "rules",
        definition: "Driver must travel the pit lane at pit-lane speed without stopping.",
      },
      {
        term: "Slipstream",
        category: "racecraft",
        definition:
          "Aerodynamic tow from running close behind another car. Boosts straight-line speed.",
      },
      {
        term: "Dirty air",
        category: "racecraft",
        definition: "Turbulent airflow behind another car that reduces a chasing car's downforce.",
      },
      {
        term: "Lift-and-coast",
        category: "racecraft",
        definition:
          "Easing off the throttle before braking to save fuel or cool brakes, accepting a small lap-time hit.",
      },
      {
        term: "FP1 / FP2 / FP3",
        category: "sessions",
        definition:
          "Free Practice sessions. FP1 and FP2 are 60 min on Friday; FP3 is 60 min on Saturday before qualifying.",
      },
      {
        term: "Q1 / Q2 / Q3",
        category: "sessions",
        definition:
          "Qualifying segments. Q1 (18 min, drops 5), Q2 (15 min, drops 5), Q3 (12 min, top-10 shootout).",
      },
      {
        term: "Sprint",
        category: "sessions",
        definition:
          "Short race held at six rounds per season. Awards reduced points (1st = 8) and runs separately from the main race.",
      },
      {
        term: "Pole position",
        category: "sessions",
        definition: "P1 in qualifying. Picks the cleaner side of the grid for the race start.",
      },
      {
        term: "Formation lap",
        category: "sessions",
        definition:
          "Single lap before the race start at controlled pace; cars warm tires and brakes, then form up on the grid.",
      },
    ] satisfies GlossaryEntry[]
  ).map((entry) => Object.freeze(entry)),
);

/** The tab caption: the category with a capital first letter ("2026" has none to raise). */
export function categoryLabel(filter: GlossaryFilter): string {
  return filter.charAt(0).toUpperCase() + filter.slice(1);
}

/**
 * The entries the panel lists, in table order. The search ignores letter case and
 * surrounding blanks and looks at the term, the definition and the category word.
 */
export function filterGlossary(
  entries: readonly GlossaryEntry[],
  filter: GlossaryFilter,
  search: string,
): GlossaryEntry[] {
  const needle = search.trim().toLowerCase();
  return entries.filter(
    (entry) =>
      (filter === "all" || entry.category === filter) &&
      (needle === "" ||
        entry.term.toLowerCase().includes(needle) ||
        entry.definition.toLowerCase().includes(needle) ||
        entry.category.includes(needle)),
  );
}
