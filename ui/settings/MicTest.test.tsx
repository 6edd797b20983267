import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeRecognition } from "../test/fakeSpeech";
import { MicTest } from "./MicTest";

const user = userEvent.setup();
const recogniser = () => FakeRecognition.instances.at(-1)!;
const result = () => screen.getByRole("status").textContent;

beforeEach(() => {
  FakeRecognition.instances = [];
});

describe("MicTest", () => {
  it("without speech recognition says only that", () => {
    render(<MicTest lang="en-US" />);
    expect(
      screen.getByText("This browser doesn't support the Web Speech API. Try Chrome or Edge."),
    ).toBeInTheDocument();
    expect(screen.queryByRole("button")).toBeNull();
  });

  describe("with speech recognition", () => {
    beforeEach(() => vi.stubGlobal("SpeechRecognition", FakeRecognition));

    it("listens in the chosen language and shows what it hears", async () => {
      render(<MicTest lang="fr-FR" />);
      expect(result()).toBe("Transcript will appear here.");
      await user.click(screen.getByRole("button", { name: "Start test" }));
      expect(recogniser().lang).toBe("fr-FR");
      expect(recogniser().continuous).toBe(false);
      expect(screen.getByRole("button", { name: "Listening — click to stop" })).toBeInTheDocument();

      act(() => recogniser().say(["bonjour", false]));
      expect(result()).toBe("bonjour…");
      act(() => recogniser().say(["bonjour tout le monde", true]));
      expect(result()).toBe("Heard bonjour tout le monde");

      await user.click(screen.getByRole("button", { name: "Listening — click to stop" }));
      expect(recogniser().running).toBe(false);
      // Each press starts afresh.
      expect(result()).toBe("Transcript will appear here.");
    });

    it.each([
      ["not-allowed", "⚠ mic permission denied"],
      ["network", "⚠ network"],
    ])("the error %s shows as %j, ahead of anything heard", async (error, shown) => {
      render(<MicTest lang="en-US" />);
      await user.click(screen.getByRole("button", { name: "Start test" }));
      act(() => recogniser().say(["box box", true]));
      act(() => recogniser().fail(error));
      expect(result()).toBe(shown);
    });
  });
});
