import { describe, expect, it } from "vitest";
import { MODELS } from "./aiClient";
import { QUICK_PROMPTS, catchUpPrompt, pickChatModel } from "./chatPrompts";

const { haiku, sonnet } = MODELS;

describe("pickChatModel", () => {
  it.each([
    ["What is DRS?", haiku],
    ["Who is leading?", haiku],
    ["Why did VER pit?", sonnet],
    ["  WHY  ", sonnet],
    ["How come NOR lost time?", sonnet],
    ["Should PIA box now?", sonnet],
    ["Compare LEC and HAM", sonnet],
    ["How do they compared to last year", sonnet],
    ["VER versus NOR pace", sonnet],
    ["VER vs NOR", sonnet],
    ["VER vs. NOR", sonnet],
    ["What's the strategic picture?", sonnet],
    ["Explain the undercut", sonnet],
    ["Is an overcut on?", sonnet],
    ["When does the pit window open?", sonnet],
    ["How is the tire deg?", sonnet],
    ["tire management at this track", sonnet],
    ["Summarise the race", sonnet],
    ["summarize lap 10", sonnet],
    ["Quick recap please", sonnet],
    ["Predict the top three", sonnet],
    ["If it rains, will Ferrari gain?", sonnet],
    ["If VER pits then what", sonnet],
    // Whole words only.
    ["Show me the shoulder of the track", haiku],
    ["Recapture the gap list", haiku],
    ["vsc timing?", haiku],
    ["Is the tire new?", haiku],
    ["if only", haiku],
    [`Who is P1? ${"x".repeat(229)}`, haiku],
    [`Who is P1? ${"x".repeat(230)}`, sonnet],
  ])("%j goes to %s", (question, model) => {
    expect(pickChatModel(question)).toBe(model);
  });

  it("sends every recap to the stronger model", () => {
    expect(catchUpPrompt(12)).toContain("through lap 12, who's on top");
    expect(pickChatModel(catchUpPrompt(12))).toBe(sonnet);
  });

  it("routes the suggested questions by what they ask", () => {
    expect(QUICK_PROMPTS.map(pickChatModel)).toEqual([
      sonnet,
      sonnet,
      sonnet,
      sonnet,
      haiku,
      sonnet,
    ]);
  });
});
