import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { Glossary, GlossaryWidget } from "./Glossary";
import { GlossaryButton } from "./GlossaryButton";

const listedTerms = () =>
  screen.queryAllByRole("term").map((dt) => dt.querySelector(".glossary-term")?.textContent);

describe("Glossary", () => {
  it("lists every term with its era badge and category", () => {
    render(<Glossary />);
    expect(screen.getByRole("heading", { name: "Glossary" })).toBeInTheDocument();
    expect(screen.getByText("40/40")).toBeInTheDocument();
    expect(listedTerms()).toHaveLength(40);
    const drs = screen.getAllByRole("term")[12]!;
    expect(drs).toHaveTextContent("DRS");
    expect(within(drs).getByText("pre-2026")).toBeInTheDocument();
    expect(within(drs).getByText("mechanical")).toBeInTheDocument();
    const first = screen.getAllByRole("term")[0]!;
    expect(within(first).getByText("new in 2026")).toBeInTheDocument();
    // MGU-K spans both eras: no badge.
    const mguK = screen.getAllByRole("term")[15]!;
    expect(mguK).toHaveTextContent("MGU-K");
    expect(within(mguK).queryByText(/2026/)).toBeNull();
  });

  it("filters by search text and by tab, and says when nothing is left", async () => {
    const user = userEvent.setup();
    render(<Glossary />);
    const search = screen.getByRole("searchbox", { name: "Search glossary" });
    expect(search).toHaveAttribute("placeholder", "Search…");

    await user.type(search, "drs");
    expect(listedTerms()).toEqual(["Manual Override", "Active Aero", "DRS"]);
    expect(screen.getByText("3/40")).toBeInTheDocument();

    await user.clear(search);
    await user.type(search, "wet");
    const tabs = screen.getByRole("group", { name: "Filter by category" });
    expect(
      within(tabs)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual([
      "All",
      "Strategy",
      "Mechanical",
      "Rules",
      "Tires",
      "Flags",
      "Racecraft",
      "Sessions",
      "2026",
    ]);
    await user.click(within(tabs).getByRole("button", { name: "Tires" }));
    expect(within(tabs).getByRole("button", { name: "Tires" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
    expect(within(tabs).getByRole("button", { name: "All" })).toHaveAttribute(
      "aria-pressed",
      "false",
    );
    expect(listedTerms()).toEqual(["Wets"]);

    await user.type(search, "zz");
    expect(screen.getByText("No matches.")).toBeInTheDocument();
    expect(screen.getByText("0/40")).toBeInTheDocument();
  });

  it("serves as the dashboard widget with its own filter state", async () => {
    const user = userEvent.setup();
    render(
      <>
        <GlossaryWidget />
        <GlossaryWidget />
      </>,
    );
    const [a, b] = screen.getAllByRole("searchbox");
    await user.type(a!, "box");
    expect(screen.getByText("2/40")).toBeInTheDocument();
    expect(b).toHaveValue("");
    expect(screen.getByText("40/40")).toBeInTheDocument();
  });
});

describe("GlossaryButton", () => {
  const button = () => screen.getByRole("button", { name: "Glossary" });
  const dialog = () => screen.queryByRole("dialog", { name: "F1 glossary" });

  it("toggles the popover and keeps it open for presses inside", async () => {
    const user = userEvent.setup();
    render(
      <>
        <p>outside</p>
        <GlossaryButton />
      </>,
    );
    expect(button()).toHaveAttribute("title", "F1 glossary — search 40 race-day terms");
    expect(button()).toHaveAttribute("aria-haspopup", "dialog");
    expect(dialog()).toBeNull();

    await user.click(button());
    expect(dialog()).toBeInTheDocument();
    expect(button()).toHaveAttribute("aria-expanded", "true");

    await user.click(within(dialog()!).getByRole("searchbox"));
    await user.click(within(dialog()!).getByRole("button", { name: "Flags" }));
    expect(dialog()).toBeInTheDocument();

    await user.click(button());
    expect(dialog()).toBeNull();

    await user.click(button());
    await user.click(screen.getByText("outside"));
    expect(dialog()).toBeNull();

    await user.click(button());
    await user.keyboard("{Escape}");
    expect(dialog()).toBeNull();
  });

  it("opens a fresh panel each time", async () => {
    const user = userEvent.setup();
    render(<GlossaryButton />);
    await user.click(button());
    await user.type(screen.getByRole("searchbox"), "sprint");
    await user.click(screen.getByRole("button", { name: "Sessions" }));
    expect(screen.getByText("1/40")).toBeInTheDocument();
    await user.keyboard("{Escape}");
    await user.click(button());
    expect(screen.getByRole("searchbox")).toHaveValue("");
    expect(screen.getByText("40/40")).toBeInTheDocument();
  });

  it("keeps the desktop window raised exactly while open", async () => {
    const user = userEvent.setup();
    const host = installFakeHost({ host: () => Promise.resolve(null) });
    render(<GlossaryButton />);
    const raises = () =>
      host.host.mock.calls.filter(([op]) => op === "set_always_on_top").map(([, a]) => a);
    await user.click(button());
    expect(raises()).toEqual([{ enabled: true }]);
    await user.keyboard("{Escape}");
    expect(raises()).toEqual([{ enabled: true }, { enabled: false }]);
  });
});
