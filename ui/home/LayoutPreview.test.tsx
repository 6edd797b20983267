import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { STARTERS, type Slot, type SlotContent, type Template } from "../session/templates";
import { LayoutPreview, sessionsText, slotContentLabel } from "./LayoutPreview";

function slot(id: string, type: Slot["type"], [x, y, w, h]: number[], content: SlotContent): Slot {
  return { id, type, position: { x: x!, y: y!, w: w!, h: h! }, content, pinned: false };
}

const WIDE: Pick<Template, "name" | "gridSize" | "slots"> = {
  name: "Wide",
  gridSize: { cols: 8, rows: 4 },
  slots: [
    slot("main", "video_main", [0, 0, 6, 4], { kind: "mv_video", feedId: "world-feed" }),
    slot("tower", "data_panel", [6, 0, 2, 3], { kind: "widget", widgetId: "timing-tower" }),
    slot("chat", "chat", [6, 3, 2, 1], { kind: "ai_chat" }),
  ],
};

function tiles(name: string) {
  return [...screen.getByRole("img", { name: `${name} layout preview` }).children] as HTMLElement[];
}

describe("LayoutPreview", () => {
  it("places each slot by its share of the template's grid", () => {
    render(<LayoutPreview template={WIDE} />);
    expect(
      tiles("Wide").map((t) => [t.style.left, t.style.top, t.style.width, t.style.height]),
    ).toEqual([
      ["0%", "0%", "75%", "100%"],
      ["75%", "0%", "25%", "75%"],
      ["75%", "75%", "25%", "25%"],
    ]);
    expect(tiles("Wide").map((t) => t.className)).toEqual([
      "preview-slot preview-video_main",
      "preview-slot preview-data_panel",
      "preview-slot preview-chat",
    ]);
    // The small variant writes nothing into the tiles.
    expect(screen.getByRole("img", { name: "Wide layout preview" })).toHaveTextContent("");
  });

  it("draws slots bound for another monitor beneath the dashboard's own", () => {
    const multi = STARTERS.find((s) => s.id === "starter:race-day-multi")!;
    render(<LayoutPreview template={multi} detailed />);
    const drawn = tiles(multi.name);
    expect(drawn).toHaveLength(multi.slots.length);
    // First in the markup is lowest on screen: the second monitor's full-grid world feed.
    expect(drawn[0]!.style.width).toBe("100%");
    expect(drawn[0]).toHaveTextContent("MAINWorld feed");
    expect(drawn[1]).toHaveTextContent("DATATiming Tower");
  });

  it("names the slot type and content in the larger variant", () => {
    render(<LayoutPreview template={WIDE} detailed />);
    expect(tiles("Wide").map((t) => t.textContent)).toEqual([
      "MAINWorld feed",
      "DATATiming Tower",
      "CHATVantorChat",
    ]);
  });
});

describe("slotContentLabel", () => {
  const video = (feedId: string): SlotContent => ({ kind: "mv_video", feedId });
  it.each([
    [video("world-feed"), "World feed"],
    [video("pit-lane"), "Pit lane"],
    [video("driver-tracker"), "Driver tracker"],
    [video("data-channel"), "Data channel"],
    [video("auto-battle-lead"), "Battle cam · lead"],
    [video("auto-battle-chase"), "Battle cam · chase"],
    [video("onboard:fav1"), "Onboard · favorite 1"],
    [video("onboard:fav12"), "Onboard · favorite 12"],
    [video("onboard:44"), "Onboard #44"],
    [video("onboard:focal"), "Onboard #focal"],
    [video("f1tv-mystery"), "f1tv-mystery"],
    [{ kind: "widget", widgetId: "race-control-feed" }, "Race Control"],
    [{ kind: "ai_chat" }, "VantorChat"],
    [{ kind: "empty" }, "Empty"],
  ] satisfies [SlotContent, string][])("%o reads %s", (content, label) => {
    expect(slotContentLabel(content)).toBe(label);
  });
});

describe("sessionsText", () => {
  it("joins the session types with underscores shown as spaces", () => {
    expect(sessionsText({ applicableSessions: ["qualifying", "sprint_qualifying"] })).toBe(
      "qualifying · sprint qualifying",
    );
    expect(sessionsText({ applicableSessions: [] })).toBe("");
  });
});
