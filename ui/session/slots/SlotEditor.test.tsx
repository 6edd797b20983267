import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Slot, SlotContent, SlotType } from "../templates";
import { SlotFrame } from "./SlotFrame";

function slotOf(type: SlotType, content: SlotContent, id = "s1"): Slot {
  return { id, type, position: { x: 0, y: 0, w: 2, h: 2 }, content, pinned: false };
}

function setup(slot: Slot) {
  const onSave = vi.fn<(slotId: string, content: SlotContent) => void>();
  render(
    <div>
      <p>outside</p>
      <SlotFrame slot={slot} onSave={onSave}>
        <span>body</span>
      </SlotFrame>
    </div>,
  );
  const user = userEvent.setup();
  const open = async () => {
    await user.click(screen.getByRole("button", { name: "Slot settings" }));
    return screen.getByRole("dialog", { name: `Edit slot: ${slot.id}` });
  };
  return { user, onSave, open };
}

const pressed = (dialog: HTMLElement) =>
  within(within(dialog).getByRole("group", { name: "Content" }))
    .getAllByRole("button")
    .filter((b) => b.getAttribute("aria-pressed") === "true")
    .map((b) => b.textContent);

describe("slot editor", () => {
  it.each<[string, Slot, string]>([
    ["a video", slotOf("video_main", { kind: "mv_video", feedId: "pit-lane" }), "Video"],
    ["a widget", slotOf("data_panel", { kind: "widget", widgetId: "pit-window" }), "Widget"],
    ["the chat", slotOf("chat", { kind: "ai_chat" }), "VantorChat"],
    ["nothing", slotOf("data_panel", { kind: "empty" }), "Empty"],
  ])("opens on the kind the slot holds (%s)", async (_case, slot, kind) => {
    const { open } = setup(slot);
    const dialog = await open();
    expect(within(dialog).getByRole("heading")).toHaveTextContent("Edit slot");
    expect(pressed(dialog)).toEqual([kind]);
  });

  it.each<
    [
      string,
      Slot,
      (u: ReturnType<typeof userEvent.setup>, d: HTMLElement) => Promise<void>,
      SlotContent,
    ]
  >([
    [
      "a preset stream",
      slotOf("video_main", { kind: "mv_video", feedId: "world-feed" }),
      async (user, d) =>
        user.selectOptions(within(d).getByLabelText("Stream"), "Onboard · favorite #3"),
      { kind: "mv_video", feedId: "onboard:fav3" },
    ],
    [
      "a typed feed id over the preset, trimmed",
      slotOf("video_main", { kind: "mv_video", feedId: "world-feed" }),
      async (user, d) =>
        user.type(
          within(d).getByPlaceholderText("Custom feed id, e.g. onboard:44"),
          "  onboard:44 ",
        ),
      { kind: "mv_video", feedId: "onboard:44" },
    ],
    [
      "an unchanged custom feed (the battle cam), kept as it was",
      slotOf("video_secondary", { kind: "mv_video", feedId: "auto-battle-lead" }),
      async () => {},
      { kind: "mv_video", feedId: "auto-battle-lead" },
    ],
    [
      "'— Custom —' with an empty field: an empty feed id",
      slotOf("video_main", { kind: "mv_video", feedId: "pit-lane" }),
      async (user, d) => user.selectOptions(within(d).getByLabelText("Stream"), "— Custom —"),
      { kind: "mv_video", feedId: "" },
    ],
    [
      "video on a slot that held a widget: the world feed by default",
      slotOf("data_panel", { kind: "empty" }),
      async (user, d) => user.click(within(d).getByRole("button", { name: "Video" })),
      { kind: "mv_video", feedId: "world-feed" },
    ],
    [
      "another widget",
      slotOf("data_panel", { kind: "widget", widgetId: "pit-window" }),
      async (user, d) => user.selectOptions(within(d).getByLabelText("Widget"), "Glossary"),
      { kind: "widget", widgetId: "glossary-quick" },
    ],
    [
      "a driver-radio slot, whose props are dropped",
      slotOf("data_panel", {
        kind: "widget",
        widgetId: "driver-radio",
        props: { driverNumber: 44 },
      }),
      async () => {},
      { kind: "widget", widgetId: "driver-radio" },
    ],
    [
      "the chat",
      slotOf("data_panel", { kind: "empty" }),
      async (user, d) => user.click(within(d).getByRole("button", { name: "VantorChat" })),
      { kind: "ai_chat" },
    ],
    [
      "nothing",
      slotOf("video_main", { kind: "mv_video", feedId: "world-feed" }),
      async (user, d) => user.click(within(d).getByRole("button", { name: "Empty" })),
      { kind: "empty" },
    ],
  ])("saves %s", async (_case, slot, act, expected) => {
    const { user, onSave, open } = setup(slot);
    const dialog = await open();
    await act(user, dialog);
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(onSave).toHaveBeenCalledExactlyOnceWith(slot.id, expected);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it("shows a custom feed as '— Custom —' and empties the field on a new choice", async () => {
    const { user, open } = setup(slotOf("video_main", { kind: "mv_video", feedId: "onboard:44" }));
    const dialog = await open();
    const select = within(dialog).getByLabelText<HTMLSelectElement>("Stream");
    expect(select.selectedOptions[0]?.textContent).toBe("— Custom —");
    const field = within(dialog).getByPlaceholderText("Custom feed id, e.g. onboard:44");
    await user.type(field, "onboard:1");
    await user.selectOptions(select, "Pit Lane");
    expect(field).toHaveValue("");
    expect(dialog).toHaveTextContent(
      "onboard:N for a specific driver number, onboard:favN to follow your favorites list.",
    );
  });

  it("lists only fitting widgets in catalogue order, marking experimental ones", async () => {
    const { open } = setup(slotOf("data_strip", { kind: "widget", widgetId: "timing-tower" }));
    const dialog = await open();
    const options = within(within(dialog).getByLabelText("Widget")).getAllByRole("option");
    expect(options.map((o) => o.textContent)).toEqual([
      "Timing Tower",
      "Race Control",
      "Gap Chart",
      "Team Radio",
      "Pit Window",
      "Pace Heatmap",
      "Replay Timeline (experimental)",
      "Key Moments",
    ]);
  });

  it("preselects the first fitting widget when the current one does not fit", async () => {
    const { user, onSave, open } = setup(
      slotOf("data_strip", { kind: "widget", widgetId: "track-map" }),
    );
    const dialog = await open();
    await user.click(within(dialog).getByRole("button", { name: "Save" }));
    expect(onSave).toHaveBeenCalledWith("s1", { kind: "widget", widgetId: "timing-tower" });
  });

  it.each<SlotType>(["video_main", "video_secondary", "chat"])(
    "offers a %s slot no widget and will not save one",
    async (type) => {
      const { user, onSave, open } = setup(slotOf(type, { kind: "empty" }));
      const dialog = await open();
      await user.click(within(dialog).getByRole("button", { name: "Widget" }));
      expect(dialog).toHaveTextContent(`No widgets compatible with slot type ${type}.`);
      const save = within(dialog).getByRole("button", { name: "Save" });
      expect(save).toBeDisabled();
      await user.click(save);
      expect(onSave).not.toHaveBeenCalled();
    },
  );

  it.each([
    [
      "the settings button again",
      async (user: ReturnType<typeof userEvent.setup>) =>
        user.click(screen.getByRole("button", { name: "Slot settings" })),
    ],
    ["Escape", async (user: ReturnType<typeof userEvent.setup>) => user.keyboard("{Escape}")],
    [
      "a press outside",
      async (user: ReturnType<typeof userEvent.setup>) => user.click(screen.getByText("outside")),
    ],
    [
      "Cancel",
      async (user: ReturnType<typeof userEvent.setup>) =>
        user.click(screen.getByRole("button", { name: "Cancel" })),
    ],
  ])("closes without saving on %s", async (_case, close) => {
    const { user, onSave, open } = setup(slotOf("data_panel", { kind: "empty" }));
    const dialog = await open();
    await user.click(within(dialog).getByRole("button", { name: "Video" }));
    await close(user);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(onSave).not.toHaveBeenCalled();
  });

  it("stays open while the user works inside it", async () => {
    const { user, open } = setup(slotOf("data_panel", { kind: "empty" }));
    const dialog = await open();
    await user.click(within(dialog).getByRole("button", { name: "Widget" }));
    await user.click(within(dialog).getByText("Edit slot"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
  });

  it.each([
    [false, "Pin slot"],
    [true, "Unpin slot"],
  ])(
    "labels the pin marker of a slot pinned=%s as %s, and clicking it changes nothing",
    async (pinned, label) => {
      const onSave = vi.fn();
      render(
        <SlotFrame slot={{ ...slotOf("data_panel", { kind: "empty" }), pinned }} onSave={onSave}>
          x
        </SlotFrame>,
      );
      await userEvent.click(screen.getByRole("button", { name: label }));
      expect(onSave).not.toHaveBeenCalled();
      expect(screen.getByRole("region", { name: "Slot: s1" })).toHaveAttribute(
        "data-slot-id",
        "s1",
      );
    },
  );
});
