/** Team colours and short team names for the championship tables. */

/** Keyed by the season service's `constructorId`. */
export const TEAM_COLORS: Readonly<Record<string, string>> = {
  ferrari: "#DC0000",
  mercedes: "#27F4D2",
  red_bull: "#3671C6",
  mclaren: "#FF8000",
  alpine: "#FF87BC",
  aston_martin: "#229971",
  williams: "#64C4FF",
  rb: "#6692FF",
  sauber: "#52E252",
  haas: "#B6BABD",
  cadillac: "#9C9C9C",
  audi: "#000000",
};

export const FALLBACK_TEAM_COLOR = "#666";

export function teamColor(constructorId: string): string {
  return Object.hasOwn(TEAM_COLORS, constructorId)
    ? (TEAM_COLORS[constructorId] ?? FALLBACK_TEAM_COLOR)
    : FALLBACK_TEAM_COLOR;
}

/**
 * A constructor's name short enough for a narrow column: "Haas F1 Team" → "Haas",
 * "Aston Martin" → "Aston M.", "Mercedes-Benz" → "Mercedes".
 */
export function constructorDisplayName(name: string): string {
  return name
    .replace(/\s*F1 Team$/i, "")
    .replace(/\bMartin\b/i, "M.")
    .replace(/Mercedes-Benz/i, "Mercedes");
}
