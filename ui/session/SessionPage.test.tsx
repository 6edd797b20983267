import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { renderToString } from "react-dom/server";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, stubMv } from "../test/fakeMv";
import { LiveStateProvider } from "../lib/live/LiveStateProvider";
import { OFFLINE_STATE } from "../lib/live/offlineState";
import type { DriverInfo, LiveDriver, LiveTimingState } from "../lib/mv/snapshot";
import {
  DEFAULT_SETTINGS,
  notifySettingsChanged,
  readFocalDriverMap,
  readSettings,
  readUserTemplates,
  writeSettings,
  writeUserTemplates,
} from "../lib/stores";
import { SaveFailureNotice } from "../common/SaveFailureNotice";
import { refuseWrites } from "../test/refuseWrites";
import { BattleObserverProvider } from "./battle/BattleObserverProvider";
import { SessionDashboard } from "./SessionPage";
import { useSpoilerStore } from "./spoiler/spoilerStore";
import { RACE_DAY, replaceSlotContent, type Template } from "./templates";
import type * as Standings from "./widgets/championship/standings";

// Race Day's championship widgets ask the season service for standings; the fake
// answers as the service would with no standings yet.
vi.mock("./widgets/championship/standings", async (importOriginal) => ({
  ...(await importOriginal<typeof Standings>()),
  requestStandings: () => ({ drivers: Promise.resolve([]), constructors: Promise.resolve([]) }),
}));

const driver = (number: number, code: string, team: string): DriverInfo => ({
  number,
  code,
  fullName: `${code} Driver`,
  team,
  teamColor: "#3671C6",
  countryCode: "NED",
});
const line = (number: number, position: number): LiveDriver => ({
  number,
  position,
  gapToLeader: "—",
  intervalToAhead: "—",
  lastLap: "1:31.204",
  bestLap: "1:30.998",
  sectors: [{ status: "unset" }, { status: "unset" }, { status: "unset" }],
  tire: { compound: "medium", age: 12 },
  pitStops: 0,
  inPit: false,
  retired: false,
});

const STATE: LiveTimingState = {
  ...OFFLINE_STATE,
  session: {
    ...OFFLINE_STATE.session,
    id: "9912",
    raceName: "Miami Grand Prix",
    status: "live",
    currentLap: 12,
    totalLaps: 57,
    flagState: "yellow",
    weather: { airTempC: 27.6, trackTempC: 44.2, humidity: 60, windKph: 8, condition: "dry" },
  },
  drivers: { 1: driver(1, "VER", "Red Bull Racing"), 44: driver(44, "HAM", "Ferrari") },
  liveDrivers: [line(44, 1), line(1, 2)],
  raceControl: [
    {
      utc: "2025-05-04T20:05:00Z",
      lap: 3,
      category: "incident",
      text: "TURN 4 INCIDENT INVOLVING CAR 1 (VER) NOTED",
    },
    { utc: "2025-05-04T20:20:00Z", lap: 10, category: "safety_car", text: "SAFETY CAR DEPLOYED" },
  ],
};

function visit(search: string) {
  window.history.replaceState(null, "", `/session${search}`);
}

function dashboard(state: LiveTimingState = STATE, source = "fixture") {
  return (
    <LiveStateProvider state={state} source={source}>
      <BattleObserverProvider>
        <SessionDashboard />
      </BattleObserverProvider>
    </LiveStateProvider>
  );
}

const shownName = () => screen.getByRole("heading", { level: 1 }).textContent;
const slot = (id: string) => screen.getByRole("region", { name: `Slot: ${id}` });

function userFork(): Template {
  const fork: Template = {
    ...replaceSlotContent(RACE_DAY, "weather", { kind: "widget", widgetId: "glossary-quick" }),
    id: "forked:race-day:1746388800000",
    name: "Sunday layout",
    origin: "forked",
    parentId: RACE_DAY.id,
  };
  writeUserTemplates({ schemaVersion: 1, templates: [fork] });
  return fork;
}

beforeEach(() => {
  // The header's player controls ask MultiViewer for its players from the start.
  stubMv(() => json({ data: { players: [] } }));
  useSpoilerStore.setState({
    spoilerMode: "live",
    viewerLap: null,
    presentationMode: false,
    autoDelayedSessionId: null,
  });
  visit("");
});

describe("which template the page shows", () => {
  it.each([
    ["no query", "", "Race Day"],
    ["a starter", "?template=starter%3Apit-wall", "Pit Wall"],
    ["a starter named in plain text", "?template=starter:quali-mode", "Quali Focus"],
    ["an id no template has", "?template=forked%3Anothing%3A1", "Race Day"],
    ["an empty id", "?template=", "Race Day"],
  ])("with %s: %s", (_case, search, name) => {
    userFork();
    visit(search);
    render(dashboard());
    expect(shownName()).toBe(name);
  });

  it("shows Race Day first and the user template right after", () => {
    const fork = userFork();
    visit(`?template=${encodeURIComponent(fork.id)}`);
    // Rendering to a string runs no effects: this is the first display.
    expect(renderToString(dashboard())).toContain(">Race Day<");
    render(dashboard());
    expect(shownName()).toBe("Sunday layout");
    expect(screen.getByText("custom")).toBeInTheDocument();
    expect(within(slot("weather")).getByRole("region", { name: "Glossary" })).toBeInTheDocument();
  });

  it("shows a starter without the custom tag and with its description", () => {
    render(dashboard());
    expect(screen.queryByText("custom")).not.toBeInTheDocument();
    expect(screen.getByText(RACE_DAY.description)).toBeInTheDocument();
  });
});

describe("editing a slot", () => {
  async function edit(slotId: string, kind: string) {
    const user = userEvent.setup();
    await user.click(within(slot(slotId)).getByRole("button", { name: "Slot settings" }));
    const dialog = screen.getByRole("dialog", { name: `Edit slot: ${slotId}` });
    await user.click(within(dialog).getByRole("button", { name: kind }));
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
  }

  it("opens the slot's dialog outside the dashboard, whose containment would clip it, and closes it on a second press", async () => {
    const user = userEvent.setup();
    const { container } = render(dashboard());
    const settings = within(slot("weather")).getByRole("button", { name: "Slot settings" });
    await user.click(settings);
    const dialog = screen.getByRole("dialog", { name: "Edit slot: weather" });
    expect(container.querySelector(".session-page")).not.toContainElement(dialog);
    expect(dialog.parentElement).toBe(document.body);
    await user.click(settings);
    expect(screen.queryByRole("dialog", { name: "Edit slot: weather" })).not.toBeInTheDocument();
  });

  it("forks a starter on the first edit, puts the fork in the address, and a reload keeps it", async () => {
    const replace = vi.spyOn(window.history, "replaceState");
    const { unmount } = render(dashboard());
    await edit("weather", "Empty");

    const [fork] = readUserTemplates().templates;
    expect(fork).toMatchObject({ name: "Race Day (custom)", parentId: "starter:race-day" });
    expect(fork!.id).toMatch(/^forked:race-day:\d{13}$/);
    expect(shownName()).toBe("Race Day (custom)");
    expect(screen.getByText("custom")).toBeInTheDocument();
    expect(within(slot("weather")).getByText("Empty slot")).toBeInTheDocument();
    expect(window.location.pathname).toBe("/session");
    expect(window.location.search).toBe(`?template=${encodeURIComponent(fork!.id)}`);
    expect(replace).toHaveBeenCalledOnce();

    // A second edit changes the same fork and leaves the address alone.
    await edit("timing", "VantorChat");
    expect(readUserTemplates().templates.map((t) => t.id)).toEqual([fork!.id]);
    expect(replace).toHaveBeenCalledOnce();

    unmount();
    render(dashboard());
    expect(shownName()).toBe("Race Day (custom)");
    expect(within(slot("weather")).getByText("Empty slot")).toBeInTheDocument();
    expect(within(slot("timing")).getByRole("region", { name: "VantorChat" })).toBeInTheDocument();
  });

  it("leaves the starter as it is when the fork cannot be stored, and says why", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const replace = vi.spyOn(window.history, "replaceState");
    refuseWrites();
    render(
      <>
        <SaveFailureNotice />
        {dashboard()}
      </>,
    );
    await edit("weather", "Empty");
    expect(shownName()).toBe("Race Day");
    expect(within(slot("weather")).queryByText("Empty slot")).not.toBeInTheDocument();
    expect(replace).not.toHaveBeenCalled();
    expect(screen.getByRole("alert")).toHaveTextContent("Could not save: storage is full");
    expect(readUserTemplates().templates).toEqual([]);
  });

  it("shows the stored fork without the edit when only the edit cannot be stored", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const fork = userFork();
    visit(`?template=${encodeURIComponent(fork.id)}`);
    render(dashboard());
    await screen.findByText("Sunday layout");
    refuseWrites();
    await edit("weather", "Empty");
    expect(within(slot("weather")).queryByText("Empty slot")).not.toBeInTheDocument();
    expect(within(slot("weather")).getByRole("region", { name: "Glossary" })).toBeInTheDocument();
    expect(readUserTemplates().templates).toEqual([fork]);
  });
});

describe("slot contents", () => {
  it("draws each kind of content in its tile, at its grid position", () => {
    render(dashboard());
    expect(slot("world-feed")).toHaveStyle({ gridColumn: "3 / span 7", gridRow: "1 / span 7" });
    expect(slot("world-feed")).toHaveTextContent(
      "MV videoWorld feedMultiViewer positions this stream at apply time.",
    );
    expect(slot("onboard-1")).toHaveTextContent("Favorite 1 onboard");
    // The observer's first pick is the leaders.
    expect(slot("battle-lead")).toHaveTextContent(
      "Battle cam · leadWOULD-BE PICKP1 HAMvs P2 VERleaders",
    );
    expect(slot("battle-chase")).toHaveTextContent(
      "Battle cam · chaseWOULD-BE PICKP2 VERvs P1 HAM",
    );
    expect(within(slot("ai-chat")).getByRole("region", { name: "VantorChat" })).toBeInTheDocument();
    expect(
      within(slot("timing")).getByRole("region", { name: "Timing tower" }),
    ).toBeInTheDocument();
    expect(
      within(slot("race-control")).getByRole("region", { name: "Race Control" }),
    ).toHaveTextContent("SAFETY CAR DEPLOYED");
  });

  it("hands widgets the viewer's lap and the spoiler mode", () => {
    visit("?template=starter:race-day-multi");
    writeSettings({ ...DEFAULT_SETTINGS, spoilerDefault: "delayed" });
    useSpoilerStore.setState({ viewerLap: 5 });
    render(dashboard());
    for (const id of ["race-control", "key-moments"]) {
      expect(slot(id)).toHaveTextContent("TURN 4 INCIDENT INVOLVING CAR 1 (VER) NOTED");
      expect(slot(id)).not.toHaveTextContent("SAFETY CAR DEPLOYED");
    }
    act(() => useSpoilerStore.getState().setSpoilerMode("live"));
    expect(slot("key-moments")).toHaveTextContent("SAFETY CAR DEPLOYED");
  });

  it("keeps a video meant for another monitor off the dashboard grid", () => {
    visit("?template=starter:race-day-multi");
    const { container } = render(dashboard());
    const tile = slot("world-feed");
    expect(tile).toHaveTextContent("Screen 2World feed");
    expect(tile).not.toHaveAttribute("data-slot-id");
    // The grid still marks the slot's rectangle for laying the player over it.
    const marker = container.querySelector('.slot-grid [data-slot-id="world-feed"]');
    expect(marker).toHaveStyle({ gridColumn: "1 / span 12", gridRow: "1 / span 12" });
    expect(marker).toHaveAttribute("aria-hidden", "true");
  });
});

describe("session header", () => {
  const header = () => screen.getByRole("region", { name: "Session header" });

  it("shows lap, flag, weather and data source", () => {
    render(dashboard());
    expect(header()).toHaveTextContent("Lap12 / 57");
    expect(within(header()).getByLabelText("Flag: Yellow flag")).toHaveTextContent("YEL");
    expect(header()).toHaveTextContent("Weather28° / 44° dry");
    expect(within(header()).getByLabelText("Data source: DEMO")).toHaveTextContent("DataDEMO");
    expect(within(header()).getByRole("link", { name: "Back to template picker" })).toHaveAttribute(
      "href",
      "/",
    );
  });

  it.each<[string, Partial<LiveTimingState["session"]>, string]>([
    [
      "qualifying with the feed's clock",
      {
        type: "qualifying",
        part: { number: 3, entries: [20, 15, 10] },
        clock: { remainingMs: 421_000, atMs: Date.now() + 3_600_000, running: false },
      },
      "Q37:01",
    ],
    ["practice without a clock", { type: "practice_1" }, "FP1—"],
  ])("shows the session clock instead of the lap in %s", (_name, session, text) => {
    render(dashboard({ ...STATE, session: { ...STATE.session, ...session } }));
    expect(header()).toHaveTextContent(text);
    expect(header()).not.toHaveTextContent("Lap12");
  });

  it("draws at the stored text size and follows a change without a reload", () => {
    render(dashboard());
    const page = () => document.querySelector(".session-page");
    expect(page()).toHaveAttribute("data-text-size", "normal");
    act(() => {
      writeSettings({ ...readSettings(), textSize: "tv" });
      notifySettingsChanged();
    });
    expect(page()).toHaveAttribute("data-text-size", "tv");
  });

  it("puts a banner across the page while the safety car is out, never ahead of the viewer", () => {
    const sc = { ...STATE, session: { ...STATE.session, flagState: "safety_car" as const } };
    const { rerender } = render(dashboard(sc));
    expect(screen.getByText("Safety car", { selector: ".flag-banner-title" })).toBeVisible();
    rerender(dashboard(STATE));
    expect(document.querySelector(".flag-banner")).toBeNull();
    act(() => useSpoilerStore.setState({ spoilerMode: "delayed", viewerLap: 8 }));
    rerender(dashboard(sc));
    expect(document.querySelector(".flag-banner")).toBeNull();
  });

  it.each([
    ["a finished session from a live source", "finished", "live", "Session finished", "REPLAY"],
    ["no session loaded", "inactive", "fixture", "No session loaded", "DEMO"],
  ] as const)("with %s", (_case, status, source, flag, data) => {
    render(dashboard({ ...STATE, session: { ...STATE.session, status } }, source));
    expect(within(header()).getByLabelText(`Flag: ${flag}`)).toBeInTheDocument();
    expect(within(header()).getByLabelText(`Data source: ${data}`)).toBeInTheDocument();
  });

  // MultiViewer's answers as the poll sees them, and what the header then says.
  it.each<[string, () => Response | Error, string, string]>([
    [
      "MultiViewer without a session",
      () => json({ data: { liveTimingState: null, f1LiveTimingClock: null } }),
      "NO SESSION",
      "MultiViewer is running but has no session loaded.",
    ],
    [
      "an answer that is not live timing",
      () => new Response("<html>proxy error</html>", { status: 200 }),
      "UNREADABLE",
      "MultiViewer answers, but not with live timing Vantor can read",
    ],
    [
      "nothing answering",
      () => new TypeError("Failed to fetch"),
      "OFFLINE",
      "MultiViewer is not reachable.",
    ],
  ])(
    "with %s says so once, with missing facts instead of zeros",
    async (_c, answer, label, tip) => {
      stubMv(answer);
      render(
        <LiveStateProvider>
          <SessionDashboard />
        </LiveStateProvider>,
      );
      const pill = await within(header()).findByLabelText(`Data source: ${label}`);
      expect(pill.title).toContain(tip);
      expect(header()).toHaveTextContent("Lap—");
      expect(header()).toHaveTextContent("Weather—");
      expect(within(header()).getByLabelText("Flag: No session data")).toHaveTextContent("—");
      expect(header()).not.toHaveTextContent("0°");
    },
  );

  it("counts the data age up every second", async () => {
    vi.useFakeTimers({ now: Date.parse("2025-05-04T20:00:00Z") });
    try {
      stubMv(() =>
        json({
          data: {
            liveTimingState: {
              SessionInfo: { Key: 9912, Name: "Race", Type: "Race" },
              LapCount: { CurrentLap: 12, TotalLaps: 57 },
            },
            f1LiveTimingClock: null,
          },
        }),
      );
      render(
        <LiveStateProvider>
          <SessionDashboard />
        </LiveStateProvider>,
      );
      await act(() => vi.advanceTimersByTimeAsync(0));
      const pill = () => within(header()).getByText("Data").parentElement!;
      expect(pill()).toHaveAttribute("aria-label", "Data source: LIVE, last update just now");
      await act(() => vi.advanceTimersByTimeAsync(2000));
      expect(pill()).toHaveAttribute("aria-label", "Data source: LIVE, last update 2s ago");
      expect(pill().title).toBe("Streaming live state from MultiViewer\nLast update: 2s ago");
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("focal-driver picker", () => {
  const setFavorites = (driverNumbers: number[]) =>
    localStorage.setItem(
      "vantor:favorites",
      JSON.stringify({ schemaVersion: 1, driverNumbers, teams: [] }),
    );
  const picker = () => screen.queryByRole("button", { name: /^Focal driver:/ });

  it("is absent from a template without a focal onboard", () => {
    render(dashboard());
    expect(picker()).not.toBeInTheDocument();
  });

  it.each([
    ["no favourite", [], "Focal driver: —. Click to change.", "Pick a focal driver"],
    [
      "a favourite in the snapshot",
      [44],
      "Focal driver: HAM. Click to change.",
      "Focal driver: HAM Driver (#44, Ferrari)\nDrives",
    ],
    [
      "a favourite not in the snapshot",
      [63],
      "Focal driver: #63. Click to change.",
      "Pick a focal driver",
    ],
  ])("reads %s", (_case, favorites, label, tooltip) => {
    setFavorites(favorites);
    visit("?template=starter:pit-wall");
    render(dashboard());
    expect(picker()).toHaveAccessibleName(label);
    expect(picker()!.title.startsWith(tooltip)).toBe(true);
    expect(picker()).not.toHaveClass("chip-accent");
  });

  it("lists the cars in running order and stores the choice for this template", async () => {
    const user = userEvent.setup();
    visit("?template=starter:pit-wall");
    render(dashboard());
    await user.click(picker()!);
    const list = screen.getByRole("list", { name: "Pick focal driver" });
    const entries = within(list).getAllByRole("button");
    expect(entries.map((e) => e.textContent)).toEqual(["#44HAMFerrari", "#1VERRed Bull Racing"]);
    await user.click(entries[1]!);
    expect(screen.queryByRole("list", { name: "Pick focal driver" })).not.toBeInTheDocument();
    expect(readFocalDriverMap().byTemplate).toEqual({ "starter:pit-wall": 1 });
    expect(picker()).toHaveAccessibleName("Focal driver: VER. Click to change.");
    expect(picker()).toHaveClass("chip-accent");
  });

  it("says so when the snapshot has no cars, and closes on Escape", async () => {
    const user = userEvent.setup();
    visit("?template=starter:driver-focus");
    render(dashboard({ ...STATE, drivers: {}, liveDrivers: [] }));
    await user.click(picker()!);
    expect(
      screen.getByText("No drivers in MV snapshot yet. Load a session in MultiViewer."),
    ).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByText(/No drivers in MV snapshot/)).not.toBeInTheDocument();
  });
});

describe("fullscreen presentation", () => {
  let fullscreenElement: Element | null = null;
  const changeTo = (element: Element | null) => {
    fullscreenElement = element;
    document.dispatchEvent(new Event("fullscreenchange"));
    return Promise.resolve();
  };
  const request = vi.fn(() => changeTo(document.documentElement));
  const exit = vi.fn(() => changeTo(null));
  beforeEach(() => {
    fullscreenElement = null;
    request.mockClear();
    exit.mockClear();
    Object.defineProperty(document, "fullscreenElement", {
      configurable: true,
      get: () => fullscreenElement,
    });
    document.documentElement.requestFullscreen = request;
    document.exitFullscreen = exit;
  });
  afterEach(() => {
    delete (document as { fullscreenElement?: unknown }).fullscreenElement;
    delete (document.documentElement as { requestFullscreen?: unknown }).requestFullscreen;
    delete (document as { exitFullscreen?: unknown }).exitFullscreen;
  });

  it("goes edge to edge without the title line, and Esc turns the toggle back off", async () => {
    const user = userEvent.setup();
    render(dashboard());
    await user.click(
      screen.getByRole("button", { name: "Enter fullscreen (edge to edge, for a TV)" }),
    );
    const toggle = screen.getByRole("button", { name: "Exit fullscreen" });
    expect(toggle).toHaveTextContent("FullscreenON");
    expect(request).toHaveBeenCalledOnce();
    expect(screen.queryByRole("heading", { level: 1 })).not.toBeInTheDocument();

    // The browser leaves fullscreen on Esc by itself and only reports it.
    act(() => {
      fullscreenElement = null;
      document.dispatchEvent(new Event("fullscreenchange"));
    });
    expect(screen.getByRole("button", { name: /^Enter fullscreen/ })).toHaveTextContent(
      "FullscreenOFF",
    );
    expect(shownName()).toBe("Race Day");
  });

  it("leaves fullscreen when toggled off, and stays presenting when fullscreen is refused", async () => {
    const user = userEvent.setup();
    render(dashboard());
    await user.click(screen.getByRole("button", { name: /^Enter fullscreen/ }));
    await user.click(screen.getByRole("button", { name: "Exit fullscreen" }));
    expect(exit).toHaveBeenCalledOnce();

    request.mockRejectedValueOnce(new TypeError("not allowed"));
    await user.click(screen.getByRole("button", { name: /^Enter fullscreen/ }));
    expect(screen.getByRole("button", { name: "Exit fullscreen" })).toBeInTheDocument();
  });
});
