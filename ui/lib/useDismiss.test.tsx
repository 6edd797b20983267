import { fireEvent, render, screen } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { useDismiss } from "./useDismiss";

function Popover({ open, dismiss }: { open: boolean; dismiss: () => void }) {
  const opener = useRef<HTMLButtonElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useDismiss(open, dismiss, [opener, panel]);
  return (
    <div>
      <button ref={opener}>opener</button>
      <div ref={panel}>
        <span>inside</span>
      </div>
      <p>outside</p>
    </div>
  );
}

describe("useDismiss", () => {
  it.each([
    ["a press outside", () => fireEvent.mouseDown(screen.getByText("outside")), 1],
    ["Escape", () => fireEvent.keyDown(document, { key: "Escape" }), 1],
    ["another key", () => fireEvent.keyDown(document, { key: "Enter" }), 0],
    ["a press inside the panel", () => fireEvent.mouseDown(screen.getByText("inside")), 0],
    ["a press on the opener", () => fireEvent.mouseDown(screen.getByText("opener")), 0],
  ])("while open, %s dismisses %i time(s)", (_, act, times) => {
    const dismiss = vi.fn();
    render(<Popover open dismiss={dismiss} />);
    act();
    expect(dismiss).toHaveBeenCalledTimes(times);
  });

  it("listens only while open, and calls the latest callback", () => {
    const first = vi.fn();
    const second = vi.fn();
    const { rerender } = render(<Popover open={false} dismiss={first} />);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(first).not.toHaveBeenCalled();

    rerender(<Popover open dismiss={first} />);
    rerender(<Popover open dismiss={second} />);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);

    rerender(<Popover open={false} dismiss={second} />);
    fireEvent.mouseDown(screen.getByText("outside"));
    expect(second).toHaveBeenCalledTimes(1);
  });
});
