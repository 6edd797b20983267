import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resetRadioStatus, setRadioStatus } from "../../../lib/radioStatusStore";
import {
  addRadioTranscript,
  clearRadioTranscripts,
  type RadioTranscript,
} from "../../../lib/radioTranscripts";
import { installFakeHost } from "../../../test/fakeHost";
import { driverInfo, liveDriver, liveState } from "../../../test/liveState";
import { AudibleCarContext } from "../../radio/audibleCar";
import type { AudibleCarSampler } from "../../radio/radioSession";
import { DriverRadioWidget } from "./DriverRadioWidget";

const RUNNING = { running: true, active_model: "tiny.en", installed_models: [] };
const state = liveState([liveDriver(44, 1), liveDriver(16, 2)], {}, [
  driverInfo(44, { code: "HAM" }),
  driverInfo(16, { code: "LEC" }),
]);
const at = (h: number, m: number, s: number) => new Date(2026, 4, 3, h, m, s).getTime();
const entry = (start: number, driverNumber: number | null, text: string): RadioTranscript => ({
  capturedStartedAtMs: start,
  capturedEndedAtMs: start + 5000,
  text,
  confidence: 0.9,
  driverNumber,
});

function renderWidget(
  props: { driverNumber?: number } = {},
  sampler: AudibleCarSampler | null = null,
) {
  return render(
    <AudibleCarContext.Provider value={sampler}>
      <DriverRadioWidget state={state} currentLap={30} spoilerMode="live" {...props} />
    </AudibleCarContext.Provider>,
  );
}

afterEach(() => {
  vi.useRealTimers();
  resetRadioStatus();
  clearRadioTranscripts();
});

describe("DriverRadioWidget inside the desktop host", () => {
  it("a fixed car 44 shows only 44's transcripts and names 44 while another car is heard", async () => {
    installFakeHost();
    setRadioStatus(RUNNING);
    addRadioTranscript(entry(at(14, 0, 5), 44, "Box box"));
    addRadioTranscript(entry(at(14, 0, 15), 16, "Tyres are gone"));
    const sampler = vi.fn(() => Promise.resolve(16));
    renderWidget({ driverNumber: 44 }, sampler);
    await act(() => Promise.resolve());
    expect(screen.getByText("HAM · #44")).toBeInTheDocument();
    expect(screen.getByText("Box box")).toBeInTheDocument();
    expect(screen.queryByText("Tyres are gone")).not.toBeInTheDocument();
    expect(screen.getByText("14:00:05")).toBeInTheDocument();
    expect(sampler).not.toHaveBeenCalled(); // a fixed car does not follow the audio
  });

  it("following the audio names the heard car and labels every card with its car", async () => {
    installFakeHost();
    setRadioStatus(RUNNING);
    addRadioTranscript(entry(at(14, 0, 5), 44, "Box box"));
    addRadioTranscript(entry(at(14, 0, 15), 99, "Copy"));
    addRadioTranscript(entry(at(14, 0, 25), null, "Unattributed"));
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const cars = [16, 44];
    const sampler = vi.fn(() => Promise.resolve(cars.shift() ?? 44));
    renderWidget({}, sampler);
    await act(() => Promise.resolve());
    expect(screen.getByText("LEC · #16")).toBeInTheDocument();
    await act(async () => {
      vi.advanceTimersByTime(1500);
      await Promise.resolve();
    });
    expect(screen.getByText("HAM · #44")).toBeInTheDocument();
    expect(screen.getByText("HAM")).toBeInTheDocument();
    expect(screen.getByText("#99")).toBeInTheDocument(); // no code known for that car
    const cards = screen.getAllByRole("listitem").map((li) => li.textContent);
    expect(cards).toEqual(["14:00:25Unattributed", "14:00:15#99Copy", "14:00:05HAMBox box"]);
  });

  it.each([
    [{}, "follows audio"],
    [{ driverNumber: 7 }, "#7"],
  ])("without a known car the header says so (%o)", (props, meta) => {
    installFakeHost();
    renderWidget(props);
    expect(screen.getByText(meta)).toBeInTheDocument();
  });

  it("while the service is off: the banner and the off text", () => {
    installFakeHost();
    renderWidget();
    expect(screen.getByRole("status")).toHaveTextContent(
      "Radio off — turn on in Settings → AI Radio.",
    );
    expect(screen.getByText("AI Radio is off. Enable in Settings → AI Radio.")).toBeInTheDocument();
  });

  it("while running with nothing heard yet: the listening text, no banner", () => {
    installFakeHost();
    setRadioStatus(RUNNING);
    renderWidget();
    expect(screen.queryByRole("status")).not.toBeInTheDocument();
    expect(
      screen.getByText("Listening… transcripts appear ~5 s after a radio call."),
    ).toBeInTheDocument();
  });
});

describe("DriverRadioWidget in a plain browser", () => {
  it("explains that radio needs the desktop app", () => {
    addRadioTranscript(entry(at(14, 0, 5), 44, "Box box"));
    renderWidget({ driverNumber: 44 });
    expect(screen.getByText("desktop only")).toBeInTheDocument();
    expect(
      screen.getByText("AI Radio runs only inside the Vantor desktop app."),
    ).toBeInTheDocument();
    expect(screen.getByText(/The browser version cannot capture F1 TV’s audio/)).toHaveTextContent(
      "Open Vantor from your Start menu (or run make run) to use this widget.",
    );
    expect(screen.queryByText("Box box")).not.toBeInTheDocument();
  });
});
