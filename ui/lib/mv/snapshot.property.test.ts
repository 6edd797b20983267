import { isDeepStrictEqual } from "node:util";
import fc from "fast-check";
import { describe, it } from "vitest";
import { z } from "zod";
import { mapToLiveTimingState } from "./snapshot";

// What every widget may rely on, written out independently of the normaliser.
// Any whole number: a feed's absurd value may exceed the exactly representable range.
const int = z.number().refine(Number.isInteger, "expected an integer");
const finite = z.number().finite();
const nonEmpty = z.string().min(1);

const SectorSchema = z.strictObject({
  time: nonEmpty.optional(),
  status: z.enum(["unset", "green", "purple", "yellow"]),
  segments: z
    .array(z.enum(["unset", "yellow", "green", "purple", "pit"]))
    .min(1)
    .max(16)
    .optional(),
});

const StateSchema = z.strictObject({
  session: z.strictObject({
    id: nonEmpty,
    type: z.enum([
      "practice_1",
      "practice_2",
      "practice_3",
      "qualifying",
      "sprint_qualifying",
      "sprint",
      "race",
    ]),
    raceName: nonEmpty,
    circuitId: nonEmpty,
    year: int.optional(),
    round: int.min(1).max(40).optional(),
    totalLaps: finite.optional(),
    currentLap: finite.min(0),
    flagState: z.enum(["green", "yellow", "red", "safety_car", "virtual_safety_car"]),
    status: z.enum(["live", "finished", "inactive"]),
    part: z
      .strictObject({ number: int.min(1).max(9), entries: z.array(int.min(0)).max(9) })
      .optional(),
    clock: z
      .strictObject({ remainingMs: int.min(0), atMs: finite, running: z.boolean() })
      .optional(),
    weather: z.strictObject({
      airTempC: finite,
      trackTempC: finite,
      humidity: finite.min(0).max(100),
      windKph: finite,
      condition: z.enum(["dry", "wet"]),
    }),
  }),
  drivers: z.record(
    z.string(),
    z.strictObject({
      number: int.min(0),
      code: nonEmpty,
      fullName: nonEmpty,
      team: nonEmpty,
      teamColor: z.string().startsWith("#"),
      countryCode: z.string(),
      headshotUrl: nonEmpty.optional(),
    }),
  ),
  liveDrivers: z.array(
    z.strictObject({
      number: int.min(0),
      position: int.min(0),
      gapToLeader: nonEmpty,
      intervalToAhead: nonEmpty,
      lastLap: nonEmpty,
      bestLap: nonEmpty,
      sectors: z.tuple([SectorSchema, SectorSchema, SectorSchema]),
      tire: z.strictObject({
        compound: z.enum(["soft", "medium", "hard", "inter", "wet"]),
        age: int.min(0),
      }),
      pitStops: int.min(0),
      lastStopLap: int.min(0).optional(),
      inPit: z.boolean(),
      retired: z.boolean(),
      lapsCompleted: int.min(0).optional(),
      gridPosition: int.min(1).optional(),
      gapToFastest: nonEmpty.optional(),
      knockedOut: z.literal(true).optional(),
    }),
  ),
  raceControl: z.array(
    z.strictObject({
      utc: nonEmpty,
      lap: finite.optional(),
      category: z.enum(["flag", "safety_car", "drs", "incident", "penalty", "weather", "other"]),
      text: nonEmpty,
    }),
  ),
  telemetry: z.record(
    z.string(),
    z.strictObject({
      rpm: int.min(0),
      speedKph: int.min(0),
      gear: int.min(0).max(8),
      throttlePct: int.min(0).max(100),
      brakePct: int.min(0).max(100),
      drs: z.boolean(),
    }),
  ),
  lapPositions: z
    .record(z.string(), z.array(int.min(1).nullable()).min(1).max(201))
    .refine((r) => Object.keys(r).length > 0, "an empty lap series is left out")
    .optional(),
});

function checkWellFormed(topics: unknown): void {
  const state = mapToLiveTimingState(topics);
  if (state === null) return;
  const parsed = StateSchema.safeParse(state);
  if (!parsed.success) throw new Error(z.prettifyError(parsed.error));
  // Plain checks rather than matchers: this runs ten thousand times.
  for (const [key, d] of Object.entries(state.drivers)) {
    if (String(d.number) !== key) throw new Error(`driver ${d.number} filed under ${key}`);
  }
  const order = state.liveDrivers.map((d) => (d.position === 0 ? 999 : d.position));
  if (order.some((p, i) => i > 0 && p < order[i - 1]!))
    throw new Error(`unsorted: ${order.join()}`);
  if (new Set(state.liveDrivers.map((d) => d.number)).size !== state.liveDrivers.length) {
    throw new Error("one car has two timing lines");
  }
  // Plain data: survives the trip through JSON unchanged.
  if (!isDeepStrictEqual(JSON.parse(JSON.stringify(state)), state)) {
    throw new Error("the state does not survive JSON");
  }
}

// Values that sit on the edges of the reading rules.
const awkward = fc.oneof(
  fc.constantFrom(
    "",
    " ",
    "0",
    "1",
    "-1",
    "2.5",
    "1e3",
    "1e400",
    "0x1F",
    "NaN",
    "Infinity",
    "true",
    "CLEAR",
    "#",
  ),
  fc.constantFrom(
    0,
    -0,
    1,
    2,
    4,
    7,
    8,
    9,
    64,
    104,
    -3,
    0.5,
    1.5,
    2048,
    1e21,
    -1e21,
    Number.MAX_SAFE_INTEGER,
  ),
  fc.double({ noNaN: true, noDefaultInfinity: true }),
  fc.integer({ min: -5, max: 70 }),
  fc.string({ maxLength: 6 }),
  fc.boolean(),
  fc.constant(null),
);

const leaf = fc.oneof(
  { weight: 4, arbitrary: awkward },
  { weight: 1, arbitrary: fc.jsonValue({ maxDepth: 2 }) },
);

const carKey = fc.oneof(
  fc.constantFrom("1", "4", "16", "44", "81", "0", "007", "-1", "1.5", " 7", "", "_kf", "Withheld"),
  fc.integer({ min: 0, max: 99 }).map(String),
);

/** A record whose members are drawn from the given names, with awkward or nested values. */
function recordOf(
  names: string[],
  value: fc.Arbitrary<unknown> = leaf,
): fc.Arbitrary<Record<string, unknown>> {
  return fc.dictionary(fc.constantFrom(...names), value, { maxKeys: names.length });
}

function listOrIndexed<T>(item: fc.Arbitrary<T>) {
  return fc.oneof(
    fc.array(item, { maxLength: 5 }),
    fc.dictionary(fc.oneof(fc.nat(9).map(String), fc.constantFrom("x", "-1")), item, {
      maxKeys: 5,
    }),
    leaf,
  );
}

const perCar = (line: fc.Arbitrary<unknown>) =>
  fc.oneof(
    { weight: 4, arbitrary: fc.dictionary(carKey, line, { maxKeys: 6 }) },
    { weight: 1, arbitrary: leaf },
  );

const sector = fc.oneof(
  recordOf(["Value", "Status", "OverallFastest", "PersonalFastest"]).chain((fields) =>
    fc
      .record(
        { Segments: listOrIndexed(fc.oneof(recordOf(["Status"]), leaf)) },
        { requiredKeys: [] },
      )
      .map((more) => ({ ...fields, ...more })),
  ),
  leaf,
);

const topics = fc.record(
  {
    SessionInfo: fc.oneof(
      recordOf(["Key", "Name", "Type", "Year", "StartDate"]).chain((info) =>
        recordOf(["Key", "Name", "Year", "StartDate", "Location", "Number"]).chain((meeting) =>
          fc
            .oneof(recordOf(["ShortName"]), leaf)
            .map((circuit) => ({ ...info, Meeting: { ...meeting, Circuit: circuit } })),
        ),
      ),
      leaf,
    ),
    SessionStatus: fc.oneof(
      recordOf(
        ["Status"],
        fc.oneof(fc.constantFrom("Started", "Inactive (running)", "Ends"), awkward),
      ),
      leaf,
    ),
    DriverList: perCar(
      fc.oneof(
        recordOf([
          "Tla",
          "FullName",
          "BroadcastName",
          "TeamName",
          "TeamColour",
          "CountryCode",
          "HeadshotUrl",
        ]),
        leaf,
      ),
    ),
    TimingData: fc.oneof(
      fc.record({
        SessionPart: leaf,
        NoEntries: listOrIndexed(leaf),
        Lines: perCar(
          fc.oneof(
            recordOf([
              "Position",
              "GapToLeader",
              "NumberOfPitStops",
              "NumberOfLaps",
              "InPit",
              "Retired",
              "KnockedOut",
              "TimeDiffToFastest",
            ]).chain((line) =>
              fc
                .record(
                  {
                    IntervalToPositionAhead: fc.oneof(recordOf(["Value"]), leaf),
                    LastLapTime: fc.oneof(recordOf(["Value"]), leaf),
                    BestLapTime: fc.oneof(recordOf(["Value"]), leaf),
                    Stats: listOrIndexed(fc.oneof(recordOf(["TimeDiffToFastest"]), leaf)),
                    Sectors: fc.oneof(
                      fc.array(sector, { maxLength: 4 }),
                      fc.dictionary(fc.nat(3).map(String), sector),
                      leaf,
                    ),
                  },
                  { requiredKeys: [] },
                )
                .map((more) => ({ ...line, ...more })),
            ),
            leaf,
          ),
        ),
      }),
      leaf,
    ),
    TimingAppData: fc.oneof(
      fc.record({
        Lines: perCar(
          fc.oneof(
            fc.record(
              {
                Stints: listOrIndexed(fc.oneof(recordOf(["Compound", "TotalLaps"]), leaf)),
                GridPos: leaf,
              },
              { requiredKeys: [] },
            ),
            leaf,
          ),
        ),
      }),
      leaf,
    ),
    RaceControlMessages: fc.oneof(
      fc.record({
        Messages: listOrIndexed(
          fc.oneof(recordOf(["Utc", "Lap", "Category", "Flag", "Message"]), leaf),
        ),
      }),
      leaf,
    ),
    WeatherData: fc.oneof(
      recordOf(["AirTemp", "TrackTemp", "Humidity", "WindSpeed", "Rainfall"]),
      leaf,
    ),
    LapCount: fc.oneof(recordOf(["CurrentLap", "TotalLaps"]), leaf),
    TrackStatus: fc.oneof(recordOf(["Status"]), leaf),
    ExtrapolatedClock: fc.oneof(
      recordOf(
        ["Utc", "Remaining", "Extrapolating"],
        fc.oneof(fc.constantFrom("2024-05-18T14:00:00.998Z", "00:17:59", "1:02:03", true), leaf),
      ),
      leaf,
    ),
    CarData: fc.oneof(
      fc.record({
        Entries: fc.oneof(
          fc.array(
            fc.oneof(
              fc.record({
                Cars: perCar(
                  fc.oneof(
                    fc.record({
                      Channels: fc.oneof(recordOf(["0", "2", "3", "4", "5", "45"]), leaf),
                    }),
                    leaf,
                  ),
                ),
              }),
              leaf,
            ),
            { maxLength: 3 },
          ),
          leaf,
        ),
      }),
      leaf,
    ),
    LapSeries: fc.oneof(
      perCar(
        fc.oneof(
          fc.record({
            LapPosition: fc.oneof(
              fc.array(fc.oneof(fc.constant("1"), leaf), { maxLength: 70 }),
              listOrIndexed(leaf),
              leaf,
            ),
          }),
          leaf,
        ),
      ),
      leaf,
    ),
  },
  { requiredKeys: [] },
);

describe("mapToLiveTimingState on arbitrary input", () => {
  it("never throws and never returns a malformed state for topic-shaped input", () => {
    fc.assert(fc.property(topics, checkWellFormed), { numRuns: 10_000 });
  }, 120_000);

  it("never throws and never returns a malformed state for any JSON value", () => {
    fc.assert(
      fc.property(
        fc.oneof(fc.jsonValue(), fc.dictionary(fc.string(), fc.jsonValue())),
        checkWellFormed,
      ),
      { numRuns: 2_000 },
    );
  });
});
