import { readFileSync } from "node:fs";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { HAVE_FIXTURES, fixturePath, fixtureSuiteName } from "../test/liveTiming";
import { RaceWeekendCard } from "./RaceWeekendCard";

// Local time is what the tiles promise, so the whole file runs in a zone far from UTC
// (and without daylight saving, so the expected offsets never shift).
const ZONE = "Asia/Tokyo";
const originalZone = process.env.TZ;
beforeAll(() => {
  process.env.TZ = ZONE;
});
afterAll(() => {
  if (originalZone === undefined) delete process.env.TZ;
  else process.env.TZ = originalZone;
});
afterEach(() => {
  vi.useRealTimers();
});

type Rec = Record<string, unknown>;

function race(round: number, raceName: string, date: string, time: string, extra: Rec = {}): Rec {
  return {
    season: date.slice(0, 4),
    round: String(round),
    raceName,
    date,
    time,
    Circuit: {
      circuitName: `${raceName.replace(" Grand Prix", "")} Circuit`,
      Location: { locality: `Town ${round}`, country: `Country ${round}` },
    },
    ...extra,
  };
}

/** A short season: a plain weekend, a sprint weekend, and a last race. */
const SEASON = [
  race(1, "Australian Grand Prix", "2026-03-08", "04:00:00Z", {
    FirstPractice: { date: "2026-03-06", time: "01:30:00Z" },
    SecondPractice: { date: "2026-03-06", time: "05:00:00Z" },
    ThirdPractice: { date: "2026-03-07", time: "01:30:00Z" },
    Qualifying: { date: "2026-03-07", time: "05:00:00Z" },
  }),
  race(2, "Chinese Grand Prix", "2026-03-15", "07:00:00Z", {
    FirstPractice: { date: "2026-03-13", time: "03:30:00Z" },
    SprintQualifying: { date: "2026-03-13", time: "07:30:00Z" },
    Sprint: { date: "2026-03-14", time: "03:00:00Z" },
    Qualifying: { date: "2026-03-14", time: "07:00:00Z" },
  }),
  race(3, "Japanese Grand Prix", "2026-03-29", "05:00:00Z"),
];

function serve(races: unknown[] | Error | number) {
  const fetchMock = vi.fn((url: string) => {
    void url;
    if (races instanceof Error) return Promise.reject(races);
    if (typeof races === "number") return Promise.resolve(new Response("busy", { status: races }));
    return Promise.resolve(Response.json({ MRData: { RaceTable: { Races: races } } }));
  });
  vi.stubGlobal("fetch", fetchMock);
  return fetchMock;
}

function at(iso: string) {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(iso));
}

async function renderSettled() {
  const view = render(<RaceWeekendCard />);
  await act(async () => {
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
  return view;
}

const card = () => screen.getByRole("region", { name: "Race weekend" });

function tiles() {
  return within(card())
    .getAllByRole("link")
    .filter((a) => a.classList.contains("session-tile"));
}

/** The weekday and time a viewer in the test zone expects for a UTC instant. */
function localStart(iso: string): string {
  const instant = new Date(iso);
  const weekday = new Intl.DateTimeFormat(undefined, { weekday: "short", timeZone: ZONE });
  const time = new Intl.DateTimeFormat(undefined, {
    hour: "2-digit",
    minute: "2-digit",
    timeZone: ZONE,
  });
  return `${weekday.format(instant)} ${time.format(instant)}`;
}

describe("RaceWeekendCard", () => {
  it("shows the weekend in progress with its sessions in local time", async () => {
    at("2026-03-12T12:00:00Z");
    const fetchMock = serve(SEASON);
    await renderSettled();
    expect(fetchMock.mock.calls[0]![0]).toMatch(/\/ergast\/f1\/2026\.json\?limit=30$/);

    expect(card()).toHaveTextContent("Race weekend");
    expect(card()).toHaveTextContent("Round 2 · 2026");
    expect(within(card()).getByRole("heading", { name: "Chinese Grand Prix" })).toBeVisible();
    expect(card()).toHaveTextContent("Chinese Circuit · Town 2, Country 2");

    const shown = tiles().map((tile) => ({
      label: tile.querySelector(".session-tile-label")?.textContent,
      start: tile.querySelector(".session-tile-time")?.textContent,
      href: tile.getAttribute("href"),
    }));
    expect(shown).toEqual([
      {
        label: "FP1",
        start: localStart("2026-03-13T03:30:00Z"),
        href: "/session?template=starter%3Adriver-focus",
      },
      {
        label: "Sprint Quali",
        start: localStart("2026-03-13T07:30:00Z"),
        href: "/session?template=starter%3Aquali-mode",
      },
      {
        label: "Sprint",
        start: localStart("2026-03-14T03:00:00Z"),
        href: "/session?template=starter%3Arace-day",
      },
      {
        label: "Quali",
        start: localStart("2026-03-14T07:00:00Z"),
        href: "/session?template=starter%3Aquali-mode",
      },
      {
        label: "Race",
        start: localStart("2026-03-15T07:00:00Z"),
        href: "/session?template=starter%3Arace-day",
      },
    ]);
    // Tokyo is nine hours ahead: Friday 03:30 UTC is Friday 12:30 there.
    expect(shown[0]!.start).toMatch(/12:30/);
  });

  it.each([
    ["a day before the first practice", "2026-03-12T03:00:00Z", "Round 2 · 2026"],
    ["23 hours after the race started", "2026-03-16T06:00:00Z", "Round 2 · 2026"],
    ["two days after the race", "2026-03-17T07:00:00Z", "Round 3 · 2026"],
  ])("%s shows the right round", async (_when, now, round) => {
    at(now);
    serve(SEASON);
    await renderSettled();
    expect(card()).toHaveTextContent(round);
  });

  it("is not drawn once the final race is more than a day old", async () => {
    at("2026-03-30T06:00:00Z");
    const fetchMock = serve(SEASON);
    const { container } = await renderSettled();
    expect(fetchMock).toHaveBeenCalledTimes(1);
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    ["the service is unreachable", new TypeError("Failed to fetch")],
    ["the service answers an error", 503],
    ["the calendar is empty", []],
  ] as const)("is not drawn when %s", async (_case, answer) => {
    at("2026-03-12T12:00:00Z");
    const fetchMock = serve(answer instanceof Array ? [...answer] : answer);
    const { container } = await renderSettled();
    await waitFor(() => expect(fetchMock).toHaveBeenCalledTimes(1));
    expect(container).toBeEmptyDOMElement();
  });

  it("lists up to five past races, the most recent first, each with a replay link", async () => {
    const long = Array.from({ length: 8 }, (_, i) =>
      race(
        i + 1,
        `Race ${i + 1} Grand Prix`,
        `2026-0${Math.floor(i / 4) + 3}-${10 + (i % 4) * 5}`,
        "13:00:00Z",
      ),
    );
    at("2026-04-24T00:00:00Z");
    serve(long);
    await renderSettled();
    expect(card()).toHaveTextContent("Round 8 · 2026");

    const past = within(card()).getByRole("group");
    expect(within(past).getByText("Past races (5)")).toBeInTheDocument();
    const rows = within(past)
      .getAllByRole("listitem")
      .map((li) => [...li.children].map((c) => c.textContent));
    expect(rows).toEqual([
      ["R7", "Race 7 Grand Prix", "Country 7", "Replay →"],
      ["R6", "Race 6 Grand Prix", "Country 6", "Replay →"],
      ["R5", "Race 5 Grand Prix", "Country 5", "Replay →"],
      ["R4", "Race 4 Grand Prix", "Country 4", "Replay →"],
      ["R3", "Race 3 Grand Prix", "Country 3", "Replay →"],
    ]);
    for (const link of within(past).getAllByRole("link", { name: "Replay →" })) {
      expect(link).toHaveAttribute("href", "/session?template=starter:race-day");
    }
    // Collapsed until asked for.
    expect(past).not.toHaveAttribute("open");
  });

  it("has no past-races list on the opening weekend", async () => {
    at("2026-03-05T00:00:00Z");
    serve(SEASON);
    await renderSettled();
    expect(card()).toHaveTextContent("Round 1 · 2026");
    expect(within(card()).queryByText(/^Past races/)).toBeNull();
  });
});

describe.skipIf(!HAVE_FIXTURES)(
  fixtureSuiteName("RaceWeekendCard on the real 2024 calendar"),
  () => {
    const races = HAVE_FIXTURES
      ? (
          JSON.parse(readFileSync(fixturePath("ergast", "schedules", "2024.json"), "utf8")) as {
            MRData: { RaceTable: { Races: unknown[] } };
          }
        ).MRData.RaceTable.Races
      : [];

    it("shows the Chinese sprint weekend with the four earlier rounds behind it", async () => {
      at("2024-04-18T00:00:00Z");
      const fetchMock = serve(races);
      await renderSettled();
      expect(fetchMock.mock.calls[0]![0]).toMatch(/\/2024\.json\?limit=30$/);
      expect(card()).toHaveTextContent("Round 5 · 2024");
      expect(within(card()).getByRole("heading", { name: "Chinese Grand Prix" })).toBeVisible();
      expect(tiles().map((t) => t.querySelector(".session-tile-label")?.textContent)).toEqual([
        "FP1",
        "Sprint Quali",
        "Sprint",
        "Quali",
        "Race",
      ]);
      expect(tiles().at(-1)?.querySelector(".session-tile-time")?.textContent).toBe(
        localStart("2024-04-21T07:00:00Z"),
      );
      const past = within(card()).getByRole("group");
      expect(past).toHaveTextContent("Past races (4)");
      expect(within(past).getAllByRole("listitem")[0]).toHaveTextContent("R4Japanese Grand Prix");
    });

    it("is not drawn after the season's last race", async () => {
      at("2024-12-20T00:00:00Z");
      serve(races);
      const { container } = await renderSettled();
      expect(container).toBeEmptyDOMElement();
    });
  },
);
