// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../test/fakeHost";
import {
  downloadRadioModel,
  getRadioStatus,
  onModelProgress,
  onRadioStatus,
  onTranscript,
  startRadio,
  stopRadio,
} from "./radio";

const FALLBACK = { running: false, active_model: null, installed_models: [] };

const model = (label: string, installed: boolean) => ({
  label,
  path: `/data/whisper/ggml-${label}.bin`,
  size_bytes: installed ? 77_691_713 : null,
  installed,
});

const RUNNING = {
  running: true,
  active_model: "base.en",
  installed_models: [model("tiny.en", false), model("base.en", true), model("small.en", false)],
};

describe("radio wrappers in a plain browser", () => {
  it("answers the fallback status and refuses downloads with the fixed text", async () => {
    expect(await getRadioStatus()).toEqual(FALLBACK);
    expect(await startRadio("tiny.en")).toEqual(FALLBACK);
    expect(await stopRadio()).toEqual(FALLBACK);
    await expect(downloadRadioModel("tiny.en")).rejects.toThrow(
      new Error("Whisper model download is only available inside the Vantor desktop app."),
    );
  });

  it("never calls the listeners", () => {
    const handler = vi.fn();
    const stops = [onTranscript(handler), onModelProgress(handler), onRadioStatus(handler)];
    // A host that appears later must not be listened to by earlier subscriptions.
    const host = installFakeHost();
    host.emit("radio:status", RUNNING);
    expect(handler).not.toHaveBeenCalled();
    stops.forEach((stop) => stop());
  });
});

describe("radio wrappers inside the host", () => {
  it("sends the commands with their arguments and parses the status", async () => {
    const host = installFakeHost({ invoke: () => Promise.resolve(RUNNING) });
    expect(await startRadio("base.en")).toEqual(RUNNING);
    expect(await getRadioStatus()).toEqual(RUNNING);
    expect(await stopRadio()).toEqual(RUNNING);
    expect(host.invoke.mock.calls).toEqual([
      ["radio_start", { modelLabel: "base.en" }],
      ["radio_status"],
      ["radio_stop"],
    ]);
  });

  it("gives the fallback when radio_status fails, but lets start and stop failures through", async () => {
    const text = "no default audio output device — connect headphones or speakers";
    installFakeHost({ invoke: () => Promise.reject(text) });
    expect(await getRadioStatus()).toEqual(FALLBACK);
    await expect(startRadio("tiny.en")).rejects.toThrow(new Error(text));
    await expect(stopRadio()).rejects.toThrow(new Error(text));
  });

  it("treats a malformed status as a failure", async () => {
    installFakeHost({ invoke: () => Promise.resolve({ running: "yes" }) });
    expect(await getRadioStatus()).toEqual(FALLBACK);
    await expect(startRadio("tiny.en")).rejects.toThrow(/malformed/);
  });

  it("downloads a model and passes the native error text through", async () => {
    const host = installFakeHost({ invoke: () => Promise.resolve(model("small.en", true)) });
    expect(await downloadRadioModel("small.en")).toEqual(model("small.en", true));
    expect(host.invoke).toHaveBeenCalledWith("radio_download_model", { modelLabel: "small.en" });
    host.invoke.mockRejectedValueOnce("unknown model: medium");
    await expect(downloadRadioModel("medium")).rejects.toThrow(new Error("unknown model: medium"));
  });

  it("delivers each event to its own listener and drops malformed payloads", async () => {
    const host = installFakeHost();
    const transcripts = vi.fn();
    const progress = vi.fn();
    const statuses = vi.fn();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const stops = [onTranscript(transcripts), onModelProgress(progress), onRadioStatus(statuses)];
    await vi.waitFor(() => expect(host.listen).toHaveBeenCalledTimes(3));

    const transcript = {
      captured_started_at_ms: 1_700_000_000_000,
      captured_ended_at_ms: 1_700_000_005_000,
      text: "Box, box.",
      confidence: 0.82,
    };
    const step = { label: "tiny.en", downloaded_bytes: 2_000_000, total_bytes: null };
    host.emit("radio:transcript", transcript);
    host.emit("radio:transcript", { text: 3 });
    host.emit("radio:model-progress", step);
    host.emit("radio:status", RUNNING);

    expect(transcripts.mock.calls).toEqual([[transcript]]);
    expect(progress.mock.calls).toEqual([[step]]);
    expect(statuses.mock.calls).toEqual([[RUNNING]]);
    expect(warn).toHaveBeenCalledTimes(1);

    stops.forEach((stop) => stop());
    host.emit("radio:status", RUNNING);
    expect(statuses).toHaveBeenCalledTimes(1);
  });
});
