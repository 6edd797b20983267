import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { json, stubMv, type MvRequest } from "../../test/fakeMv";
import { driverInfo, liveDriver, liveState } from "../../test/liveState";
import { readDiagnostics } from "../../lib/diagnostics";
import { LiveStateProvider } from "../../lib/live/LiveStateProvider";
import type { FlagState } from "../../lib/mv/snapshot";
import {
  AUDIO_PLAYERS_QUERY,
  SET_MUTED_MUTATION,
  SET_VOLUME_MUTATION,
  SYNC_MUTATION,
  SYNC_STATE_QUERY,
} from "../../lib/mv/operations";
import { readSettings, writeSettings } from "../../lib/stores";
import { AudioAnchorButton, SyncStatusButton } from "./SyncControls";

const tick = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));

function page(node: React.ReactNode, flagState: FlagState = "green", source = "live") {
  const state = liveState([liveDriver(44, 1)], { flagState }, [driverInfo(44, { code: "HAM" })]);
  return (
    <LiveStateProvider state={state} source={source}>
      {node}
    </LiveStateProvider>
  );
}

interface SimPlayer {
  id: string;
  title: string;
  driverNumber?: number;
  muted: boolean;
  volume: number;
  time: number;
}

/** MultiViewer with these players, answering the sync and audio queries from them. */
function mv(players: SimPlayer[]) {
  return stubMv((r: MvRequest) => {
    if (r.query === SYNC_STATE_QUERY) {
      return json({
        data: {
          players: players.map((p) => ({
            id: p.id,
            state: {
              paused: false,
              muted: p.muted,
              volume: p.volume,
              interpolatedCurrentTime: p.time,
            },
          })),
        },
      });
    }
    if (r.query === AUDIO_PLAYERS_QUERY) {
      return json({
        data: {
          players: players.map((p) => ({
            id: p.id,
            streamData: { title: p.title },
            driverData: p.driverNumber ? { driverNumber: p.driverNumber } : null,
            state: { muted: p.muted, volume: p.volume },
          })),
        },
      });
    }
    return json({ data: { ok: true } });
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("SyncStatusButton", () => {
  it("checks at once and on the interval, resynchronising a player beyond the threshold", async () => {
    const players = [
      { id: "1", title: "INTERNATIONAL", muted: false, volume: 100, time: 100 },
      { id: "2", title: "HAM", muted: true, volume: 100, time: 99.2 },
    ];
    const requests = mv(players).requests;
    render(page(<SyncStatusButton />));
    await tick(0);
    const syncs = () => requests.filter((r) => r.query === SYNC_MUTATION).map((r) => r.variables);
    expect(syncs()).toEqual([{ id: "2" }]);
    const pill = screen.getByRole("button", { name: "Sync: 800ms. Click to toggle." });
    expect(pill).toHaveAttribute("aria-pressed", "true");
    expect(pill.title).toContain("playerSync firing on 1 feed");
    players[1]!.time = 100;
    await tick(3000);
    expect(syncs()).toHaveLength(1);
    expect(screen.getByRole("button")).toHaveAccessibleName("Sync: OK. Click to toggle.");
  });

  it("holds under a safety car without a request, and checks at once when the flag clears", async () => {
    const requests = mv([
      { id: "1", title: "INTERNATIONAL", muted: false, volume: 100, time: 1 },
    ]).requests;
    const { rerender } = render(page(<SyncStatusButton />, "safety_car"));
    await tick(10_000);
    expect(requests).toHaveLength(0);
    expect(screen.getByRole("button")).toHaveAccessibleName("Sync: HELD. Click to toggle.");
    rerender(page(<SyncStatusButton />, "green"));
    await tick(0);
    expect(requests).toHaveLength(1);
    expect(screen.getByRole("button")).toHaveAccessibleName("Sync: OK. Click to toggle.");
  });

  it("turns the loop off and on through the settings, and logs a lost anchor once", async () => {
    const requests = mv([
      { id: "1", title: "INTERNATIONAL", muted: true, volume: 100, time: 1 },
    ]).requests;
    render(page(<SyncStatusButton />));
    await tick(6000);
    expect(screen.getByRole("button")).toHaveAccessibleName("Sync: —. Click to toggle.");
    const lost = readDiagnostics().filter((e) => e.category === "sync");
    expect(lost.map((e) => e.text)).toEqual([
      "no audio anchor — 1 player present, none unmuted+playing",
    ]);
    fireEvent.click(screen.getByRole("button"));
    expect(readSettings().audioAnchor).toBe(false);
    const before = requests.length;
    await tick(9000);
    expect(requests).toHaveLength(before);
    expect(screen.getByRole("button")).toHaveAccessibleName("Sync: OFF. Click to toggle.");
    expect(screen.getByRole("button")).toHaveAttribute("aria-pressed", "false");
    fireEvent.click(screen.getByRole("button"));
    await tick(0);
    expect(requests).toHaveLength(before + 1);
  });

  it("follows the interval and threshold from the settings", async () => {
    writeSettings({ ...readSettings(), syncCheckIntervalMs: 1000, syncDriftThresholdMs: 1000 });
    const requests = mv([
      { id: "1", title: "INTERNATIONAL", muted: false, volume: 100, time: 10 },
      { id: "2", title: "PIT", muted: true, volume: 100, time: 9.1 },
    ]).requests;
    render(page(<SyncStatusButton />));
    await tick(3000);
    expect(requests.filter((r) => r.query === SYNC_STATE_QUERY)).toHaveLength(4);
    expect(requests.filter((r) => r.query === SYNC_MUTATION)).toHaveLength(0);
  });
});

describe("AudioAnchorButton", () => {
  const streams = () => [
    { id: "1", title: "INTERNATIONAL", muted: false, volume: 100, time: 0 },
    { id: "2", title: "HAM", driverNumber: 44, muted: true, volume: 100, time: 0 },
  ];

  it("shows the stream heard and switches it at once, before MultiViewer answers", async () => {
    const requests = mv(streams()).requests;
    render(page(<AudioAnchorButton />));
    await tick(0);
    const button = screen.getByRole("button", {
      name: "Audio anchor: WORLD FEED. Click to switch.",
    });
    expect(button).toHaveAttribute(
      "title",
      "Pick which MV stream produces audio (and acts as sync anchor)",
    );
    fireEvent.click(button);
    const dialog = screen.getByRole("dialog", { name: "Audio routing" });
    expect(within(dialog).getByRole("heading")).toHaveTextContent("Audio anchor");
    const rows = () =>
      within(dialog)
        .getAllByRole("listitem")
        .map((li) => li.textContent);
    expect(rows()).toEqual(["WORLD FEEDAUDIBLE", "HAM #44MUTED"]);
    fireEvent.click(within(dialog).getByText("HAM #44"));
    expect(rows()).toEqual(["WORLD FEEDMUTED", "HAM #44AUDIBLE"]);
    await tick(0);
    const changes = requests
      .filter((r) => r.query === SET_MUTED_MUTATION || r.query === SET_VOLUME_MUTATION)
      .map((r) => r.variables);
    expect(changes).toEqual(
      expect.arrayContaining([
        { id: "1", muted: true },
        { id: "2", muted: false },
        { id: "2", volume: 100 },
      ]),
    );
    expect(changes).toHaveLength(3);
    // The next poll shows what MultiViewer really has (unchanged in this fake).
    await tick(3000);
    expect(rows()).toEqual(["WORLD FEEDAUDIBLE", "HAM #44MUTED"]);
  });

  it("mutes all, and says when nothing is open", async () => {
    const requests = mv(streams()).requests;
    render(page(<AudioAnchorButton />));
    await tick(0);
    fireEvent.click(screen.getByRole("button"));
    fireEvent.click(screen.getByRole("button", { name: "Mute all" }));
    expect(
      screen.getByRole("button", { name: "Audio anchor: —. Click to switch." }),
    ).toBeInTheDocument();
    await tick(0);
    expect(requests.filter((r) => r.query === SET_MUTED_MUTATION).map((r) => r.variables)).toEqual([
      { id: "1", muted: true },
      { id: "2", muted: true },
    ]);
  });

  it("is disabled without MultiViewer data and lists nothing when no stream is open", async () => {
    mv([]);
    render(page(<AudioAnchorButton />, "green", "unreachable"));
    await tick(0);
    const button = screen.getByRole("button");
    expect(button).toBeDisabled();
    expect(button).toHaveAttribute("title", "Audio routing requires MV with streams open");
  });

  it("says so when MultiViewer has no stream", async () => {
    mv([]);
    render(page(<AudioAnchorButton />));
    await tick(0);
    fireEvent.click(screen.getByRole("button"));
    expect(screen.getByRole("dialog")).toHaveTextContent(
      "No MV streams open. Open a stream in MultiViewer to choose its audio.",
    );
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
