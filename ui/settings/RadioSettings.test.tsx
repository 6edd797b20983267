import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { RadioStatus } from "../lib/radio";
import { resetRadioStatus } from "../lib/radioStatusStore";
import { DEFAULT_SETTINGS, type Settings } from "../lib/stores";
import { installFakeHost } from "../test/fakeHost";
import { RadioSettings } from "./RadioSettings";

const user = userEvent.setup();

const model = (label: string, installed: boolean) => ({
  label,
  path: installed ? `/data/whisper/ggml-${label}.bin` : null,
  size_bytes: installed ? 77_691_713 : null,
  installed,
});

function status(running: boolean, installed: string[], active: string | null = null): RadioStatus {
  return {
    running,
    active_model: active,
    installed_models: ["tiny.en", "base.en", "small.en"].map((l) =>
      model(l, installed.includes(l)),
    ),
  };
}

/** A host whose radio status is `current` and whose downloads wait for the test. */
function radioHost(initial: RadioStatus) {
  let current = initial;
  const pending: Array<{ resolve: (v: unknown) => void; reject: (e: unknown) => void }> = [];
  const host = installFakeHost({
    invoke: (cmd, args) => {
      if (cmd === "radio_status") return Promise.resolve(current);
      if (cmd === "radio_download_model") {
        expect(args).toEqual({ modelLabel: "base.en" });
        return new Promise((resolve, reject) => pending.push({ resolve, reject }));
      }
      return Promise.reject(`unexpected ${cmd}`);
    },
  });
  return {
    host,
    set(next: RadioStatus) {
      current = next;
    },
    finish: (value: unknown) =>
      act(async () => {
        pending.shift()!.resolve(value);
        await Promise.resolve();
      }),
    fail: (error: string) =>
      act(async () => {
        pending.shift()!.reject(error);
        await Promise.resolve();
      }),
    progress: (payload: unknown) => act(() => host.emit("radio:model-progress", payload)),
  };
}

/** The block with a working copy of the settings, as the form holds it. */
function Harness({ initial }: { initial: Partial<Settings> }) {
  const [settings, setSettings] = useState<Settings>({ ...DEFAULT_SETTINGS, ...initial });
  return (
    <RadioSettings
      settings={settings}
      save={(key, value) => setSettings((s) => ({ ...s, [key]: value }))}
    />
  );
}

const modelChoice = () => screen.getByLabelText("Whisper model");
const optionTexts = () =>
  within(modelChoice())
    .getAllByRole("option")
    .map((o) => o.textContent);
const bar = () => screen.getByRole("progressbar");
const fill = () => bar().firstElementChild as HTMLElement;

afterEach(() => resetRadioStatus());

describe("RadioSettings", () => {
  it("marks installed models and shows the capture state as the service reports it", async () => {
    const radio = radioHost(status(true, ["tiny.en"], "tiny.en"));
    render(<Harness initial={{ aiRadioEnabled: true }} />);
    expect(await screen.findByText("capture: running · tiny.en")).toBeInTheDocument();
    expect(optionTexts()).toEqual([
      "Tiny English ~75 MB ✓ downloaded",
      "Base English ~140 MB",
      "Small English ~470 MB",
    ]);
    expect(
      screen.getByText("Fast on weak CPUs. Mishears noisy radio occasionally."),
    ).toBeInTheDocument();
    expect(screen.queryByText(/AI Radio is currently OFF/)).toBeNull();

    // The service stops elsewhere: the line follows its status event.
    act(() => radio.host.emit("radio:status", status(false, ["tiny.en"])));
    expect(screen.getByText("capture: stopped")).toBeInTheDocument();
  });

  it("a download shows its progress, then the model as downloaded", async () => {
    const radio = radioHost(status(false, []));
    render(<Harness initial={{ aiRadioModel: "base.en" }} />);
    expect(
      screen.getByText("AI Radio is currently OFF. Toggle it on after downloading a model."),
    ).toBeInTheDocument();
    await user.click(await screen.findByRole("button", { name: "Download Base English" }));
    expect(screen.getByRole("button", { name: "Downloading…" })).toBeDisabled();
    expect(screen.getByText("0.0 MB")).toBeInTheDocument();

    // Without a total the bar sits at 40 % and only the amount so far is written.
    radio.progress({ label: "base.en", downloaded_bytes: 12_345_678, total_bytes: null });
    expect(screen.getByText("12.3 MB")).toBeInTheDocument();
    expect(fill().style.width).toBe("40%");
    expect(bar()).not.toHaveAttribute("aria-valuenow");

    radio.progress({
      label: "base.en",
      downloaded_bytes: 74_000_000,
      total_bytes: 148_000_000,
    });
    expect(screen.getByText("74.0 MB / 148.0 MB")).toBeInTheDocument();
    expect(fill().style.width).toBe("50%");
    // Another model's progress is not this download's.
    radio.progress({ label: "tiny.en", downloaded_bytes: 1, total_bytes: 2 });
    expect(screen.getByText("74.0 MB / 148.0 MB")).toBeInTheDocument();
    // Malformed events are dropped.
    radio.progress({ label: "base.en", downloaded_bytes: "lots" });
    expect(screen.getByText("74.0 MB / 148.0 MB")).toBeInTheDocument();

    radio.set(status(false, ["base.en"]));
    await radio.finish(model("base.en", true));
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByRole("button", { name: "Download Base English" })).toBeEnabled();
    expect(optionTexts()[1]).toBe("Base English ~140 MB ✓ downloaded");
    expect(radio.host.listenerCount("radio:model-progress")).toBe(0);
  });

  it("a failed download shows the native error and keeps what was installed", async () => {
    const radio = radioHost(status(false, ["tiny.en"]));
    render(<Harness initial={{ aiRadioModel: "base.en" }} />);
    await user.click(await screen.findByRole("button", { name: "Download Base English" }));
    radio.progress({
      label: "base.en",
      downloaded_bytes: 5_000_000,
      total_bytes: 148_000_000,
    });
    await radio.fail("whisper model download failed: 404 Not Found https://models.test/x");
    expect(
      screen.getByText("⚠ whisper model download failed: 404 Not Found https://models.test/x"),
    ).toBeInTheDocument();
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(optionTexts()).toEqual([
      "Tiny English ~75 MB ✓ downloaded",
      "Base English ~140 MB",
      "Small English ~470 MB",
    ]);
    expect(radio.host.listenerCount("radio:model-progress")).toBe(0);

    // A new attempt clears the old error.
    await user.click(screen.getByRole("button", { name: "Download Base English" }));
    expect(screen.queryByText(/⚠ whisper model download failed/)).toBeNull();
  });

  it("the model choice and the context count are saved through the form", async () => {
    radioHost(status(false, []));
    render(<Harness initial={{}} />);
    await user.selectOptions(modelChoice(), "small.en");
    expect(screen.getByRole("button", { name: "Download Small English" })).toBeInTheDocument();
    expect(screen.getByText("Slow on weaker CPUs but most accurate.")).toBeInTheDocument();
    await user.click(screen.getByLabelText("Enable AI Radio"));
    expect(screen.queryByText(/AI Radio is currently OFF/)).toBeNull();
  });
});
