import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ConnectionStatus } from "../lib/connection/health";
import { INITIAL_CONNECTION } from "../lib/connection/health";
import { OFFLINE_STATE } from "../lib/live/offlineState";
import type { DriverInfo } from "../lib/mv/snapshot";
import { STORAGE_KEYS, readFavorites, readOnboarding, writeFavorites } from "../lib/stores";
import { isUtcTimestamp } from "../lib/timestamp";
import { refuseWrites } from "../test/refuseWrites";
import { OnboardingOverlay } from "./OnboardingOverlay";

vi.mock("../lib/connection/useMvConnection", () => ({ useMvConnection: vi.fn() }));
vi.mock(import("../lib/mv/snapshot"), async (importOriginal) => ({
  ...(await importOriginal()),
  fetchSnapshot: vi.fn(),
}));
const { useMvConnection } = await import("../lib/connection/useMvConnection");
const { fetchSnapshot } = await import("../lib/mv/snapshot");

function connection(status: ConnectionStatus) {
  vi.mocked(useMvConnection).mockReturnValue({ ...INITIAL_CONNECTION, status, ping: vi.fn() });
}

const user = userEvent.setup();
const dialog = () => screen.getByRole("dialog", { name: "Welcome to Vantor" });
const click = (name: string) => user.click(screen.getByRole("button", { name }));

/** The header line, e.g. "Pick favorites · 2 / 4". */
function stepLine(): string {
  return within(dialog()).getByRole("banner").textContent ?? "";
}

function driverButton(code: string) {
  return screen.getByRole("button", { name: new RegExp(`\\b${code}\\b`) });
}

/** The picker's choice, in priority order, as the buttons show it. */
function shownChoice(): string[] {
  return screen
    .getAllByRole("button", { pressed: true })
    .map((b) => ({
      code: b.querySelector(".driver-code")?.textContent,
      priority: b.querySelector(".driver-priority")?.textContent,
    }))
    .sort((a, b) => Number(a.priority?.slice(1)) - Number(b.priority?.slice(1)))
    .map((d) => `${d.code}${d.priority}`);
}

beforeEach(() => {
  connection("disconnected");
  vi.mocked(fetchSnapshot).mockReset().mockResolvedValue(null);
});

describe("OnboardingOverlay: opening and closing", () => {
  it("opens on first start and Skip closes it for good", async () => {
    const first = render(<OnboardingOverlay />);
    expect(stepLine()).toMatch(/^Welcome · 1 \/ 4/);
    expect(screen.getByRole("heading", { name: "Welcome to Vantor" })).toBeInTheDocument();

    const before = Date.now();
    await click("Skip");
    expect(screen.queryByRole("dialog")).toBeNull();
    const stored = readOnboarding();
    expect(stored.completed).toBe(true);
    expect(isUtcTimestamp(stored.completedAt ?? "")).toBe(true);
    expect(Date.parse(stored.completedAt!)).toBeGreaterThanOrEqual(before - 1);

    first.unmount();
    render(<OnboardingOverlay />);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("Done on the last step completes it too", async () => {
    render(<OnboardingOverlay />);
    await click("Next");
    await click("Next");
    await click("Next");
    expect(stepLine()).toMatch(/^You’re ready · 4 \/ 4/);
    expect(screen.queryByRole("button", { name: "Next" })).toBeNull();
    await click("Done");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(readOnboarding().completed).toBe(true);
  });

  it("closes even when storage refuses the record, and returns next visit", async () => {
    const first = render(<OnboardingOverlay />);
    refuseWrites();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    await click("Skip");
    expect(screen.queryByRole("dialog")).toBeNull();
    first.unmount();
    render(<OnboardingOverlay />);
    expect(dialog()).toBeInTheDocument();
  });
});

describe("OnboardingOverlay: steps", () => {
  it("walks the four steps with Back from the second step on, without a connection", async () => {
    render(<OnboardingOverlay />);
    expect(screen.queryByRole("button", { name: "Back" })).toBeNull();
    expect(dialog()).toHaveTextContent(
      "Vantor pairs with MultiViewer for F1 to give you a polished race-day dashboard: pre-built layouts, automatic stream sync, spoiler protection, and a few real-time notifications.",
    );
    expect(screen.getByText("MultiViewer for F1").tagName).toBe("STRONG");

    await click("Next");
    expect(stepLine()).toMatch(/^Pick favorites · 2 \/ 4/);
    expect(screen.getByRole("heading", { name: "Pick your favorite drivers" })).toBeVisible();

    await click("Next");
    expect(stepLine()).toMatch(/^Connect MultiViewer · 3 \/ 4/);
    expect(screen.getByRole("heading", { name: "Confirm MultiViewer" })).toBeVisible();
    expect(dialog()).toHaveTextContent(
      "Vantor talks to MultiViewer’s GraphQL on localhost:10101. Make sure MultiViewer is running and signed in to F1 TV.",
    );
    expect(screen.getByText("Looking for MultiViewer")).toBeInTheDocument();
    expect(dialog()).toHaveTextContent(
      "Start MultiViewer and load a session. Inside the Vantor app an installed MultiViewer is started for you.",
    );
    // No script of another platform (or of no platform) is offered.
    expect(dialog()).not.toHaveTextContent(/\.bat|\.sh|scripts\//);

    await click("Next");
    expect(screen.getByRole("heading", { name: "You’re race-ready" })).toBeVisible();
    expect(screen.getByRole("link", { name: "Open Race Day →" })).toHaveAttribute(
      "href",
      "/session?template=starter:race-day",
    );

    await click("Back");
    expect(stepLine()).toMatch(/^Connect MultiViewer/);
  });

  it("skips the connection step once when MultiViewer is already connected", async () => {
    connection("connected");
    render(<OnboardingOverlay />);
    await click("Next");
    await click("Next");
    expect(stepLine()).toMatch(/^You’re ready · 4 \/ 4/);

    // Back takes no shortcut, and the shortcut is not taken a second time.
    await click("Back");
    expect(stepLine()).toMatch(/^Connect MultiViewer/);
    expect(screen.getByText("MultiViewer connected")).toBeInTheDocument();
    expect(screen.queryByText("Looking for MultiViewer")).toBeNull();
    await click("Back");
    expect(stepLine()).toMatch(/^Pick favorites/);
    await click("Next");
    expect(stepLine()).toMatch(/^Connect MultiViewer/);
  });

  it.each(["connecting", "degraded"] as const)(
    "does not skip the connection step while MultiViewer is %s",
    async (status) => {
      connection(status);
      render(<OnboardingOverlay />);
      await click("Next");
      await click("Next");
      expect(stepLine()).toMatch(/^Connect MultiViewer/);
      expect(screen.getByText("Looking for MultiViewer")).toBeInTheDocument();
    },
  );
});

describe("OnboardingOverlay: favourites", () => {
  async function openPicker() {
    render(<OnboardingOverlay />);
    await click("Next");
  }

  it("offers the season grid by car number and caps the choice at five", async () => {
    await openPicker();
    const codes = screen
      .getAllByRole("button")
      .map((b) => b.querySelector(".driver-number")?.textContent)
      .filter((n): n is string => n !== undefined)
      .map(Number);
    expect(codes).toHaveLength(22);
    expect(codes).toEqual([...codes].sort((a, b) => a - b));
    expect(screen.getByText("0/5 selected")).toBeInTheDocument();

    for (const code of ["VER", "NOR", "LEC", "HAM", "PIA", "ALO"])
      await user.click(driverButton(code));
    expect(screen.getByText("5/5 selected")).toBeInTheDocument();
    expect(shownChoice()).toEqual(["VER#1", "NOR#2", "LEC#3", "HAM#4", "PIA#5"]);
    expect(readFavorites().driverNumbers).toEqual([3, 1, 16, 44, 81]);

    // Removing one keeps the order of the rest; the newcomer goes last.
    await user.click(driverButton("NOR"));
    await user.click(driverButton("ALO"));
    expect(shownChoice()).toEqual(["VER#1", "LEC#2", "HAM#3", "PIA#4", "ALO#5"]);
    expect(readFavorites().driverNumbers).toEqual([3, 16, 44, 81, 14]);
  });

  it("starts from the stored favourites and keeps the favourite teams", async () => {
    writeFavorites({ schemaVersion: 1, driverNumbers: [44, 16], teams: ["Ferrari"] });
    await openPicker();
    expect(screen.getByText("2/5 selected")).toBeInTheDocument();
    expect(shownChoice()).toEqual(["HAM#1", "LEC#2"]);
    await user.click(driverButton("HAM"));
    expect(readFavorites()).toEqual({ schemaVersion: 1, driverNumbers: [16], teams: ["Ferrari"] });
  });

  it("shows the drivers of the loaded session instead of the grid when it lists any", async () => {
    const reserve: DriverInfo = {
      number: 38,
      code: "BEA",
      fullName: "Oliver Bearman",
      team: "Ferrari",
      teamColor: "#E8002D",
      countryCode: "GB",
    };
    const regular: DriverInfo = {
      ...reserve,
      number: 16,
      code: "LEC",
      fullName: "Charles Leclerc",
    };
    vi.mocked(fetchSnapshot).mockResolvedValue({
      state: { ...OFFLINE_STATE, drivers: { 38: reserve, 16: regular } },
      clock: null,
    });
    await openPicker();
    await waitFor(() => expect(driverButton("BEA")).toHaveTextContent("38"));
    const numbers = [...document.querySelectorAll(".driver-number")].map((n) => n.textContent);
    expect(numbers).toEqual(["16", "38"]);
    await user.click(driverButton("BEA"));
    expect(readFavorites().driverNumbers).toEqual([38]);
  });

  it("keeps the grid when the loaded session lists no drivers", async () => {
    vi.mocked(fetchSnapshot).mockResolvedValue({ state: OFFLINE_STATE, clock: null });
    await openPicker();
    await waitFor(() => expect(fetchSnapshot).toHaveBeenCalledTimes(1));
    expect(document.querySelectorAll(".driver-chip")).toHaveLength(22);
  });

  it("shows no choice that storage refused", async () => {
    await openPicker();
    vi.spyOn(console, "warn").mockImplementation(() => {});
    refuseWrites([STORAGE_KEYS.favorites]);
    await user.click(driverButton("VER"));
    expect(screen.getByText("0/5 selected")).toBeInTheDocument();
    expect(screen.queryAllByRole("button", { pressed: true })).toHaveLength(0);
  });
});
