// The root's halves, divider, shortcuts and remote commands, as a user meets them.
import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { mapSummary } from "../src/library/series";
import { routeRemoteCommand, type RemoteCommand } from "../src/reader/remoteCommands";
import { HalfView } from "../src/shell/HalfView";
import { Root } from "../src/shell/Root";
import { clampRatio, readSplitRatio } from "../src/shell/split";
import { bridge } from "./fakeBridge";
import "./preloadViews";

// jsdom has no pointer events; mouse events carry the button and position the divider reads.
if (!("PointerEvent" in window)) {
  class PointerEventStandIn extends MouseEvent {
    pointerId: number;
    constructor(type: string, init: PointerEventInit = {}) {
      super(type, init);
      this.pointerId = init.pointerId ?? 0;
    }
  }
  (window as unknown as { PointerEvent: unknown }).PointerEvent = PointerEventStandIn;
}

beforeEach(() => bridge.reset());
afterEach(() => document.body.classList.remove("split-resizing"));

const title = () => document.querySelector(".pln-titlebar-title")!.textContent;

/** Pretends the main area (and everything else) is `width` pixels wide, starting at x = 100. */
function mainWidth(width: number) {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    x: 100,
    y: 0,
    left: 100,
    top: 0,
    width,
    height: 600,
    right: 100 + width,
    bottom: 600,
    toJSON: () => ({}),
  } as DOMRect);
}

async function openBeside(label: string) {
  fireEvent.click(screen.getByRole("button", { name: "Open on the right" }));
  fireEvent.click(await screen.findByRole("menuitem", { name: label }));
}

describe("the split ratio", () => {
  it.each([
    ["0.95", 0.5],
    ["0.1", 0.5],
    ["0.9", 0.5],
    ["0.3", 0.3],
    ["abc", 0.5],
    [null, 0.5],
  ])("reads a stored %j as %j", (stored, ratio) => {
    if (stored !== null) localStorage.setItem("pagelin.split.ratio", stored);
    expect(readSplitRatio()).toBe(ratio);
  });

  it.each([
    [0.3, 1000, 0.36],
    [0.9, 1000, 0.64],
    [0.5, 1000, 0.5],
    [0.2, 700, 0.5],
    [0.8, 720, 0.5],
  ])("clamps %j in %j px to %j", (r, w, out) => expect(clampRatio(r, w)).toBeCloseTo(out));
});

describe("two halves", () => {
  it("opens a view beside, labels both halves, and closes or swaps them from the header", async () => {
    render(<Root />);
    await openBeside("Settings");
    expect(screen.getByRole("region", { name: "Library (left half)" })).toBeTruthy();
    expect(screen.getByRole("region", { name: "Settings (right half)" })).toBeTruthy();
    expect(title()).toBe("Settings");
    fireEvent.click(screen.getAllByRole("button", { name: "Swap halves" })[0]);
    expect(screen.getByRole("region", { name: "Settings (left half)" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close Settings half" }));
    expect(screen.getByRole("region", { name: "Library" })).toBeTruthy();
    expect(screen.queryByRole("separator")).toBeNull();
  });

  it("drags and keys the divider within 360 px of each edge and stores the ratio", async () => {
    mainWidth(1000);
    render(<Root />);
    await openBeside("Settings");
    const divider = screen.getByRole("separator", { name: "Resize halves" });
    expect(divider.getAttribute("aria-valuenow")).toBe("50");
    fireEvent.pointerDown(divider, { button: 0, pointerId: 1, clientX: 600 });
    expect(document.body.classList.contains("split-resizing")).toBe(true);
    fireEvent.pointerMove(divider, { pointerId: 1, clientX: 150 });
    expect(divider.getAttribute("aria-valuenow")).toBe("36");
    expect(localStorage.getItem("pagelin.split.ratio")).toBeNull();
    fireEvent.pointerUp(divider, { pointerId: 1, clientX: 150 });
    expect(document.body.classList.contains("split-resizing")).toBe(false);
    expect(Number(localStorage.getItem("pagelin.split.ratio"))).toBeCloseTo(0.36);
    fireEvent.keyDown(divider, { key: "ArrowRight", shiftKey: true });
    expect(divider.getAttribute("aria-valuenow")).toBe("46");
    fireEvent.keyDown(divider, { key: "End" });
    expect(divider.getAttribute("aria-valuenow")).toBe("64");
    expect(Number(localStorage.getItem("pagelin.split.ratio"))).toBeCloseTo(0.64);
    fireEvent.pointerDown(divider, { button: 2, pointerId: 2, clientX: 700 });
    expect(document.body.classList.contains("split-resizing")).toBe(false);
  });

  it("keeps an even split in a 700 px main area whatever is stored or dragged", async () => {
    localStorage.setItem("pagelin.split.ratio", "0.3");
    mainWidth(700);
    render(<Root />);
    await openBeside("Settings");
    const divider = screen.getByRole("separator", { name: "Resize halves" });
    expect(divider.getAttribute("aria-valuenow")).toBe("50");
    fireEvent.pointerDown(divider, { button: 0, pointerId: 1, clientX: 300 });
    fireEvent.pointerMove(divider, { pointerId: 1, clientX: 200 });
    fireEvent.pointerUp(divider, { pointerId: 1 });
    expect(divider.getAttribute("aria-valuenow")).toBe("50");
  });
});

describe("reader fullscreen", () => {
  it.each([
    ["library", true],
    ["reader", false],
  ])("hides the header bar, and hides a half showing %s: %j", (view, hidden) => {
    render(
      <HalfView
        half="b"
        view={view}
        title="T"
        split
        focused
        fullscreen
        keepDiscover={false}
        onFocus={() => {}}
        onSwap={() => {}}
        onClose={() => {}}
      />,
    );
    const section = document.querySelector("section")!;
    expect(section.hidden).toBe(hidden);
    expect(screen.queryByRole("button", { name: "Swap halves" })).toBeNull();
  });
});

function SearchField() {
  return <input aria-label="Search" data-view-search="" />;
}

describe("shortcuts", () => {
  it("leave digits typed in a field to the field, switch views elsewhere, and find the view's search", async () => {
    render(
      <>
        <Root />
        <SearchField />
      </>,
    );
    const field = screen.getByRole("textbox", { name: "Search" });
    field.focus();
    expect(fireEvent.keyDown(field, { key: "3" })).toBe(true);
    expect(fireEvent.keyDown(field, { key: "5" })).toBe(true);
    expect(title()).toBe("Library");
    fireEvent.keyDown(field, { key: "Escape" });
    expect(document.activeElement).not.toBe(field);
    expect(fireEvent.keyDown(document.body, { key: "3" })).toBe(false);
    expect(title()).toBe("Organize");
    expect(fireEvent.keyDown(document.body, { key: "5" })).toBe(false);
    expect(title()).toBe("Settings");
    expect(fireEvent.keyDown(document.body, { key: "1", altKey: true })).toBe(true);
    fireEvent.keyDown(document.body, { key: "1" });
    expect(title()).toBe("Library");
    // The library view's own field is the view's search now.
    const search = await screen.findByRole("searchbox", { name: "Search series" });
    fireEvent.keyDown(document.body, { key: "/" });
    expect(document.activeElement).toBe(search);
    expect(search.classList.contains("pln-search-flash")).toBe(true);
    search.blur();
    fireEvent.keyDown(document.body, { key: "f", ctrlKey: true });
    expect(document.activeElement).toBe(search);
    fireEvent.keyDown(search, { key: ",", ctrlKey: true });
    expect(title()).toBe("Settings");
  });
});

describe("remote commands", () => {
  it.each<[string, unknown, string, string[]]>([
    ["next in the reader", { action: "next" }, "reader", ["reader:next"]],
    ["next elsewhere", { action: "next" }, "library", []],
    ["autoTurnSecs from any view", { action: "autoTurnSecs", value: 9 }, "library", ["reader:autoTurnSecs:9"]],
    ["an unknown action", { action: "explode" }, "reader", []],
    ["no action", null, "reader", []],
    ["open a known series", { action: "open", value: "s1" }, "settings", ["open:s1"]],
    [
      "open a series that is gone",
      { action: "open", value: "zz" },
      "reader",
      ["open:zz", "toast:That series isn't in this library anymore."],
    ],
  ])("%s", (_, cmd, activeView, log) => {
    const seen: string[] = [];
    routeRemoteCommand(cmd as RemoteCommand, {
      activeView,
      openSeriesById: (id) => (seen.push(`open:${id}`), id === "s1"),
      reader: (a, v) => seen.push(`reader:${a}${v === undefined ? "" : `:${v}`}`),
      toast: (m) => seen.push(`toast:${m}`),
    });
    expect(seen).toEqual(log);
  });

  it("opens a series of the library in the reader from the library view", async () => {
    const harbor = mapSummary({
      id: "blue-harbor",
      title: "Blue Harbor",
      path: "/m/Blue Harbor",
      chapters: 3,
      vols: 1,
    });
    localStorage.setItem("pagelin.library", JSON.stringify([harbor]));
    render(<Root />);
    expect(await screen.findByText("1 series", {}, { timeout: 15_000 })).toBeTruthy();
    await vi.waitFor(() => expect(bridge.listenerCount("remote:command")).toBe(1));
    act(() => bridge.emit("remote:command", { action: "open", value: "nope" }));
    expect(await screen.findByText("That series isn't in this library anymore.")).toBeTruthy();
    act(() => bridge.emit("remote:command", { action: "open", value: "blue-harbor" }));
    expect(title()).toBe("Blue Harbor — Reader");
  });
});
