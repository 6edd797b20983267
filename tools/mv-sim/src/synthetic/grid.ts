/** The 2026 field: eleven teams, twenty-two cars. */
export interface Team {
  name: string;
  colour: string;
  /** Race pace relative to the quickest car, in seconds per lap. */
  deficit: number;
}

export interface Driver {
  number: number;
  tla: string;
  firstName: string;
  lastName: string;
  countryCode: string;
  team: Team;
  /** The driver's own share of the pace, in seconds per lap (negative is quicker). */
  skill: number;
}

const TEAMS = {
  mercedes: { name: 'Mercedes', colour: '00D7B6', deficit: 0 },
  mclaren: { name: 'McLaren', colour: 'F47600', deficit: 0.08 },
  ferrari: { name: 'Ferrari', colour: 'ED1131', deficit: 0.25 },
  redBull: { name: 'Red Bull Racing', colour: '4781D7', deficit: 0.32 },
  williams: { name: 'Williams', colour: '1868DB', deficit: 0.85 },
  racingBulls: { name: 'Racing Bulls', colour: '6C98FF', deficit: 0.95 },
  alpine: { name: 'Alpine', colour: '00A1E8', deficit: 1.1 },
  haas: { name: 'Haas F1 Team', colour: '9C9FA2', deficit: 1.1 },
  audi: { name: 'Audi', colour: 'F50537', deficit: 1.25 },
  astonMartin: { name: 'Aston Martin', colour: '229971', deficit: 1.5 },
  cadillac: { name: 'Cadillac', colour: '909090', deficit: 2.1 },
} satisfies Record<string, Team>;

function driver(
  number: number,
  tla: string,
  firstName: string,
  lastName: string,
  countryCode: string,
  team: Team,
  skill: number,
): Driver {
  return { number, tla, firstName, lastName, countryCode, team, skill };
}

export const DRIVERS: readonly Driver[] = [
  driver(63, 'RUS', 'George', 'Russell', 'GBR', TEAMS.mercedes, -0.05),
  driver(12, 'ANT', 'Kimi', 'Antonelli', 'ITA', TEAMS.mercedes, 0.08),
  driver(1, 'NOR', 'Lando', 'Norris', 'GBR', TEAMS.mclaren, -0.04),
  driver(81, 'PIA', 'Oscar', 'Piastri', 'AUS', TEAMS.mclaren, -0.02),
  driver(16, 'LEC', 'Charles', 'Leclerc', 'MON', TEAMS.ferrari, -0.06),
  driver(44, 'HAM', 'Lewis', 'Hamilton', 'GBR', TEAMS.ferrari, 0.05),
  driver(3, 'VER', 'Max', 'Verstappen', 'NED', TEAMS.redBull, -0.15),
  driver(6, 'HAD', 'Isack', 'Hadjar', 'FRA', TEAMS.redBull, 0.12),
  driver(55, 'SAI', 'Carlos', 'Sainz', 'ESP', TEAMS.williams, -0.04),
  driver(23, 'ALB', 'Alexander', 'Albon', 'THA', TEAMS.williams, 0),
  driver(30, 'LAW', 'Liam', 'Lawson', 'NZL', TEAMS.racingBulls, 0.05),
  driver(41, 'LIN', 'Arvid', 'Lindblad', 'GBR', TEAMS.racingBulls, 0.12),
  driver(10, 'GAS', 'Pierre', 'Gasly', 'FRA', TEAMS.alpine, -0.03),
  driver(43, 'COL', 'Franco', 'Colapinto', 'ARG', TEAMS.alpine, 0.1),
  driver(31, 'OCO', 'Esteban', 'Ocon', 'FRA', TEAMS.haas, 0.03),
  driver(87, 'BEA', 'Oliver', 'Bearman', 'GBR', TEAMS.haas, 0),
  driver(27, 'HUL', 'Nico', 'Hulkenberg', 'GER', TEAMS.audi, -0.02),
  driver(5, 'BOR', 'Gabriel', 'Bortoleto', 'BRA', TEAMS.audi, 0.04),
  driver(14, 'ALO', 'Fernando', 'Alonso', 'ESP', TEAMS.astonMartin, -0.08),
  driver(18, 'STR', 'Lance', 'Stroll', 'CAN', TEAMS.astonMartin, 0.15),
  driver(77, 'BOT', 'Valtteri', 'Bottas', 'FIN', TEAMS.cadillac, 0),
  driver(11, 'PER', 'Sergio', 'Perez', 'MEX', TEAMS.cadillac, 0.02),
];

/** The feed's driver reference: three letters of each name and a serial. */
export function reference(d: Driver): string {
  const part = (name: string): string =>
    name
      .normalize('NFD')
      .replace(/[^A-Za-z]/g, '')
      .slice(0, 3)
      .toUpperCase();
  return `${part(d.firstName)}${part(d.lastName)}01`;
}

/** The DriverList topic as the feed sends it, lines numbered in the given order. */
export function driverList(order: readonly Driver[]): Record<string, unknown> {
  const list: Record<string, unknown> = {};
  order.forEach((d, index) => {
    list[String(d.number)] = {
      RacingNumber: String(d.number),
      BroadcastName: `${d.firstName[0]} ${d.lastName.toUpperCase()}`,
      FullName: `${d.firstName} ${d.lastName.toUpperCase()}`,
      Tla: d.tla,
      Line: index + 1,
      TeamName: d.team.name,
      TeamColour: d.team.colour,
      FirstName: d.firstName,
      LastName: d.lastName,
      Reference: reference(d),
      CountryCode: d.countryCode,
    };
  });
  return list;
}
