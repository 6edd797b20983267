/**
 * The 2026 entry list, shown by onboarding and the favourites form while MultiViewer
 * has no driver list yet. Team names and colours are written as the live-timing feed
 * writes them, so a favourite team chosen here matches the live data.
 */
import type { DriverInfo } from "../mv/snapshot";

/** A driver as the live timing would list them, without a headshot. */
export type GridDriver = Omit<DriverInfo, "headshotUrl">;

type Row = [number, string, string, string];

const TEAMS: ReadonlyArray<[team: string, color: string, drivers: [Row, Row]]> = [
  [
    "McLaren",
    "#F47600",
    [
      [1, "NOR", "Lando Norris", "GB"],
      [81, "PIA", "Oscar Piastri", "AU"],
    ],
  ],
  [
    "Mercedes",
    "#00D7B6",
    [
      [63, "RUS", "George Russell", "GB"],
      [12, "ANT", "Kimi Antonelli", "IT"],
    ],
  ],
  [
    "Red Bull Racing",
    "#4781D7",
    [
      [3, "VER", "Max Verstappen", "NL"],
      [6, "HAD", "Isack Hadjar", "FR"],
    ],
  ],
  [
    "Ferrari",
    "#ED1131",
    [
      [16, "LEC", "Charles Leclerc", "MC"],
      [44, "HAM", "Lewis Hamilton", "GB"],
    ],
  ],
  [
    "Williams",
    "#1868DB",
    [
      [23, "ALB", "Alexander Albon", "TH"],
      [55, "SAI", "Carlos Sainz", "ES"],
    ],
  ],
  [
    "Racing Bulls",
    "#6C98FF",
    [
      [30, "LAW", "Liam Lawson", "NZ"],
      [41, "LIN", "Arvid Lindblad", "GB"],
    ],
  ],
  [
    "Aston Martin",
    "#229971",
    [
      [14, "ALO", "Fernando Alonso", "ES"],
      [18, "STR", "Lance Stroll", "CA"],
    ],
  ],
  [
    "Haas F1 Team",
    "#9C9FA2",
    [
      [31, "OCO", "Esteban Ocon", "FR"],
      [87, "BEA", "Oliver Bearman", "GB"],
    ],
  ],
  [
    "Audi",
    "#F50537",
    [
      [27, "HUL", "Nico Hülkenberg", "DE"],
      [5, "BOR", "Gabriel Bortoleto", "BR"],
    ],
  ],
  [
    "Alpine",
    "#00A1E8",
    [
      [10, "GAS", "Pierre Gasly", "FR"],
      [43, "COL", "Franco Colapinto", "AR"],
    ],
  ],
  [
    "Cadillac",
    "#909090",
    [
      [11, "PER", "Sergio Pérez", "MX"],
      [77, "BOT", "Valtteri Bottas", "FI"],
    ],
  ],
];

function buildGrid(): Readonly<Record<number, Readonly<GridDriver>>> {
  const drivers: Record<number, Readonly<GridDriver>> = {};
  for (const [team, teamColor, rows] of TEAMS) {
    for (const [number, code, fullName, countryCode] of rows) {
      drivers[number] = Object.freeze({ number, code, fullName, team, teamColor, countryCode });
    }
  }
  return Object.freeze(drivers);
}

export const SEASON_2026_GRID: {
  readonly drivers: Readonly<Record<number, Readonly<GridDriver>>>;
} = Object.freeze({ drivers: buildGrid() });
