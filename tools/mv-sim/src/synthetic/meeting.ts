import type { Circuit } from './circuit.js';

export type SessionKind = 'race' | 'sprint' | 'qualifying' | 'practice';
export const SESSION_KINDS: readonly SessionKind[] = ['race', 'sprint', 'qualifying', 'practice'];

/** One session of the synthetic race weekend. */
export interface SessionSpec {
  kind: SessionKind;
  /** SessionInfo Type and Name, as the feed words them. */
  type: 'Race' | 'Qualifying' | 'Practice';
  name: string;
  key: number;
  /** Scheduled start, local time at the circuit. */
  startDate: string;
  endDate: string;
  path: string;
  laps: number | null;
  /** Wall-clock time (ms since the epoch) at which the recording begins. */
  recordingStartUtc: number;
}

const MEETING_KEY = 1289;
const ROUND = 11;

function spec(
  kind: SessionKind,
  type: SessionSpec['type'],
  name: string,
  key: number,
  day: string,
  start: string,
  end: string,
  laps: number | null,
  leadMs: number,
): SessionSpec {
  const startDate = `${day}T${start}`;
  // The circuit's clocks run one hour ahead of UTC in July.
  const scheduledUtc = Date.parse(`${startDate}+01:00`);
  return {
    kind,
    type,
    name,
    key,
    startDate,
    endDate: `${day}T${end}`,
    path: `2026/2026-07-05_British_Grand_Prix/${day}_${name.replace(/ /g, '_')}/`,
    laps,
    recordingStartUtc: scheduledUtc - leadMs,
  };
}

/** The weekend at Silverstone; the recording of each session begins shortly before its start. */
export function sessionSpec(kind: SessionKind, leadMs: number): SessionSpec {
  switch (kind) {
    case 'race':
      return spec(kind, 'Race', 'Race', 11335, '2026-07-05', '15:00:00', '17:00:00', 52, leadMs);
    case 'sprint':
      return spec(kind, 'Race', 'Sprint', 11331, '2026-07-04', '12:00:00', '13:00:00', 17, leadMs);
    case 'qualifying':
      return spec(
        kind,
        'Qualifying',
        'Qualifying',
        11333,
        '2026-07-04',
        '16:00:00',
        '17:00:00',
        null,
        leadMs,
      );
    case 'practice':
      return spec(
        kind,
        'Practice',
        'Practice 1',
        11327,
        '2026-07-03',
        '12:30:00',
        '13:30:00',
        null,
        leadMs,
      );
  }
}

/** The SessionInfo topic. */
export function sessionInfo(s: SessionSpec, circuit: Circuit): Record<string, unknown> {
  return {
    Meeting: {
      Key: MEETING_KEY,
      Name: circuit.meetingName,
      OfficialName: circuit.officialName,
      Location: circuit.location,
      Number: ROUND,
      Country: { Key: 2, Code: circuit.countryCode, Name: circuit.countryName },
      Circuit: { Key: 2, ShortName: circuit.shortName },
    },
    ArchiveStatus: { Status: 'Generating' },
    Key: s.key,
    Type: s.type,
    Name: s.name,
    StartDate: s.startDate,
    EndDate: s.endDate,
    GmtOffset: circuit.gmtOffset,
    Path: s.path,
  };
}
