// The rail and title bar as a user meets them: stored layouts, collapsing, the menu and the customise dialog.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { MeterPopup, processRowText } from "../src/views/meter/MeterPopup";
import { Root } from "../src/shell/Root";
import type { SysStats } from "../src/api/system";
import { bridge } from "./fakeBridge";

beforeEach(() => bridge.reset());

const rail = () => screen.getByRole("navigation", { name: "Sections" });
const railLabels = () => [...rail().querySelectorAll("[data-section]")].map((b) => b.getAttribute("data-section"));
/** The two sections every layout keeps, in rail order (the tool views this build offers come and go). */
const pinnedLabels = () => railLabels().filter((id) => id === "library" || id === "settings");

describe("the rail", () => {
  it.each([
    ["unparsable", "{{{"],
    ["an array", "[1,2,3]"],
    [
      "everything hidden and drawered",
      JSON.stringify({
        top: [{ id: "x", items: ["settings", "library"] }],
        bottom: [],
        hidden: ["library", "settings"],
      }),
    ],
    [
      "a huge drawer name",
      JSON.stringify({
        top: [{ id: "x", name: "n".repeat(10000), items: ["discover"] }, "library"],
        bottom: ["settings"],
        hidden: [],
      }),
    ],
  ])("still shows Library and Settings once with a stored layout that is %s", (_, stored) => {
    localStorage.setItem("pagelin.rail.layout", stored);
    localStorage.setItem("pagelin.rail.drawers", '"not an array"');
    render(<Root />);
    expect(pinnedLabels().sort()).toEqual(["library", "settings"]);
  });

  it("draws the zones in the stored order, collapses with Ctrl+B and says so in the title bar", () => {
    localStorage.setItem(
      "pagelin.rail.layout",
      JSON.stringify({ top: ["settings"], bottom: ["library"], hidden: ["organize"] }),
    );
    render(<Root />);
    expect(pinnedLabels()).toEqual(["settings", "library"]);
    expect(screen.getByRole("button", { name: "Hide sidebar (Ctrl+B)" })).toBeTruthy();
    act(() => void fireEvent.keyDown(window, { key: "b", ctrlKey: true }));
    expect(rail().className).toContain("pln-rail-collapsed");
    expect(screen.getByRole("button", { name: "Show sidebar (Ctrl+B)" })).toBeTruthy();
    // Typing in a field keeps the key for the field; the title bar's toggle works too.
    const input = document.createElement("input");
    document.body.appendChild(input);
    input.focus();
    act(() => void fireEvent.keyDown(input, { key: "b", ctrlKey: true }));
    expect(rail().className).toContain("pln-rail-collapsed");
    input.remove();
    fireEvent.click(screen.getByRole("button", { name: "Show sidebar (Ctrl+B)" }));
    expect(rail().className).not.toContain("pln-rail-collapsed");
  });

  it("opens a section on the right from its menu and with Alt+click", async () => {
    render(<Root />);
    fireEvent.contextMenu(within(rail()).getByRole("button", { name: "Settings" }));
    const menu = screen.getByRole("menu");
    expect(within(menu).getByRole("menuitem", { name: /Open on the right/ }).textContent).toContain("Alt+click");
    fireEvent.click(within(menu).getByRole("menuitem", { name: /Open on the right/ }));
    expect(await screen.findByRole("region", { name: "Settings (right half)" }, { timeout: 15_000 })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Close split view" })).toBeTruthy();
    fireEvent.contextMenu(within(rail()).getByRole("button", { name: "Library" }));
    expect(screen.getByRole("menuitem", { name: /Open in the right half/ })).toBeTruthy();
  });

  it("marks the left view in the split menu and disables it", () => {
    render(<Root />);
    fireEvent.click(screen.getByRole("button", { name: "Open on the right" }));
    const library = screen.getByRole("menuitem", { name: /Library/ }) as HTMLButtonElement;
    expect(library.disabled).toBe(true);
    expect(library.textContent).toBe("Libraryleft");
    expect(library.title).toBe("Library is already open on the left");
  });
});

describe("the customise dialog", () => {
  it("steps a section with the arrow keys past sections this build lacks, announces it, and stores the layout", async () => {
    render(<Root />);
    act(() => void window.dispatchEvent(new CustomEvent("pagelin:rail-customize")));
    const dialog = await screen.findByRole("dialog", { name: "Customize sidebar" });
    const grip = within(dialog).getByRole("button", { name: "Move Settings" });
    grip.focus();
    fireEvent.keyDown(grip, { key: "ArrowUp" });
    // Up past the bottom zone's sections this build draws, each one step, into the top zone's last place.
    expect(within(dialog).getByRole("status").textContent).toMatch(/^Settings: Bottom, \d of 5$/);
    for (let i = 0; i < 5 && !within(dialog).getByRole("status").textContent!.startsWith("Settings: Top"); i++)
      fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(within(dialog).getByRole("status").textContent).toBe("Settings: Top, 7 of 7");
    expect(document.activeElement?.getAttribute("data-grip")).toBe("settings");
    // Up past the top zone's sections and drawers of this build to its first place.
    for (let i = 0; i < 7 && within(dialog).getByRole("status").textContent !== "Settings: Top, 1 of 7"; i++)
      fireEvent.keyDown(document.activeElement!, { key: "ArrowUp" });
    expect(within(dialog).getByRole("status").textContent).toBe("Settings: Top, 1 of 7");
    expect(JSON.parse(localStorage.getItem("pagelin.rail.layout")!).top[0]).toBe("settings");
    expect(pinnedLabels()).toEqual(["settings", "library"]);
    // Library stays on the rail: hiding it is not offered.
    expect(within(dialog).getAllByText("Always shown")).toHaveLength(2);
    fireEvent.click(within(dialog).getByRole("button", { name: "Reset to default" }));
    expect(within(dialog).getByRole("status").textContent).toBe("Sidebar reset to the default layout");
    expect(pinnedLabels()).toEqual(["library", "settings"]);
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Customize sidebar" })).toBeNull();
  });
});

const stats = (processes: SysStats["processes"]): SysStats => ({
  app_memory: 300 * 1048576,
  app_cpu: 3.25,
  app_processes: processes.length,
  sys_memory_used: 4 * 1073741824,
  sys_memory_total: 16 * 1073741824,
  sys_cpu: 12.4,
  cpu_count: 8,
  processes,
});

describe("the meter's pop-up", () => {
  it.each([
    ["app", "Pagelin", "The app itself"],
    ["suwayomi", "Suwayomi", "Extension server"],
    ["webview", "Interface", "Pages, images and the reader"],
    ["webview-gpu", "Graphics", "Drawing the interface"],
    ["webview-network", "Network", "The interface's requests"],
    ["other", "WebKitWebProcess", "PID 4242"],
  ] as const)("names a %s process %j, %j", (kind, title, sub) =>
    expect(processRowText({ kind, name: "WebKitWebProcess", pid: 4242 })).toEqual([title, sub]),
  );

  it("lists counted processes under the meter's figures, the rest apart with their sum, and the machine's totals", () => {
    const close = vi.fn();
    render(
      <MeterPopup
        anchor={null}
        onClose={close}
        stats={stats([
          { pid: 1, kind: "app", name: "pagelin", memory: 200 * 1048576, cpu: 2, counted: true },
          { pid: 2, kind: "webview", name: "WebKitWebProcess", memory: 100 * 1048576, cpu: 1.25, counted: true },
          { pid: 3, kind: "other", name: "helper", memory: 10 * 1048576, cpu: 0, counted: false },
          { pid: 4, kind: "other", name: "helper2", memory: 5 * 1048576, cpu: 0, counted: false },
        ])}
      />,
    );
    const pop = screen.getByRole("dialog", { name: "Resource use by process" });
    expect(pop.textContent).toContain("In the meter3.3% · 300 MB");
    expect(pop.textContent).toContain("Also Pagelin, not in the meter15 MB");
    expect(pop.textContent).toContain("helperPID 30.0%10 MB");
    expect(pop.textContent).toContain("This computer: 4.0 GB of 16 GB in use · 12% CPU");
    fireEvent.mouseDown(document.body);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(close).toHaveBeenCalledTimes(2);
  });

  it("opens from the meter and keeps the last figures when a poll fails", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let fail = false;
      bridge.on("sys_stats", () => (fail ? Promise.reject("stats lock poisoned") : stats([])));
      render(<Root />);
      const meter = await screen.findByRole("button", { name: /cores/ }, { timeout: 15_000 });
      fail = true;
      await act(async () => void (await vi.advanceTimersByTimeAsync(4100)));
      fireEvent.click(meter);
      expect(screen.getByRole("dialog", { name: "Resource use by process" }).textContent).toContain("3.3% · 300 MB");
    } finally {
      vi.useRealTimers();
    }
  });
});
