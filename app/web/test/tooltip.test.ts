// Global tooltips: timing, live titles, accessible names and placement inside the window.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installGlobalTooltips } from "../src/controls/globalTooltips";
import { placeTooltip } from "../src/controls/tooltipPlacement";

let uninstall: () => void;
const tip = () => document.querySelector(".pln-tooltip") as HTMLElement;
const shown = () => tip().style.visibility === "visible";

function button(title: string, text = "") {
  const b = document.createElement("button");
  b.setAttribute("title", title);
  b.textContent = text;
  document.body.appendChild(b);
  return b;
}

const over = (el: Element) => el.dispatchEvent(new MouseEvent("mouseover", { bubbles: true }));
const out = (el: Element, to: Element | null) =>
  el.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: to }));

beforeEach(() => {
  vi.useFakeTimers();
  uninstall = installGlobalTooltips();
});
afterEach(() => {
  uninstall();
  vi.useRealTimers();
  document.body.innerHTML = "";
});

describe("global tooltips", () => {
  it("open after 450 ms, and at once for a neighbour within 600 ms of the last closing", () => {
    const a = button("Minimize");
    const b = button("Close");
    over(a);
    vi.advanceTimersByTime(449);
    expect(shown()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(shown()).toBe(true);
    expect(tip().textContent).toBe("Minimize");
    out(a, b);
    vi.advanceTimersByTime(300);
    over(b);
    expect(shown()).toBe(true);
    expect(tip().textContent).toBe("Close");
    out(b, document.body);
    vi.advanceTimersByTime(700);
    over(a);
    expect(shown()).toBe(false);
  });

  it("shows a title that changes while open", async () => {
    const a = button("Play");
    over(a);
    vi.advanceTimersByTime(450);
    a.setAttribute("title", "Pause");
    await vi.advanceTimersByTimeAsync(0); // mutation observers
    expect(tip().textContent).toBe("Pause");
    expect(a.getAttribute("title")).toBeNull();
  });

  it("keeps an icon-only button named while its title is parked, and removes the added name after", () => {
    const icon = button("Settings");
    const named = button("Open the reader", "Read");
    over(icon);
    expect(icon.getAttribute("title")).toBeNull();
    expect(icon.getAttribute("aria-label")).toBe("Settings");
    out(icon, named);
    expect(icon.getAttribute("title")).toBe("Settings");
    expect(icon.hasAttribute("aria-label")).toBe(false);
    over(named);
    expect(named.hasAttribute("aria-label")).toBe(false); // it has text of its own
  });

  it.each([
    ["inside its label", '<label><span>Server URL</span><input title="Leave it for the managed server"></label>', null],
    [
      "tied to its label",
      '<label for="f">Server URL</label><input id="f" title="Leave it for the managed server">',
      null,
    ],
    ["without a label", '<input title="Leave it for the managed server">', "Leave it for the managed server"],
  ])("names a field %s by its label, not its tooltip", (_, html, added) => {
    document.body.insertAdjacentHTML("beforeend", html);
    const field = document.querySelector("input")!;
    over(field);
    expect(field.getAttribute("title")).toBeNull();
    expect(field.getAttribute("aria-label")).toBe(added);
  });

  it("ignores hover inside data-no-tip and closes on a key press", () => {
    const wrap = document.createElement("div");
    wrap.setAttribute("data-no-tip", "");
    document.body.appendChild(wrap);
    const quiet = document.createElement("button");
    quiet.title = "Quiet";
    wrap.appendChild(quiet);
    over(quiet);
    vi.advanceTimersByTime(500);
    expect(shown()).toBe(false);
    const a = button("Loud");
    over(a);
    vi.advanceTimersByTime(450);
    expect(shown()).toBe(true);
    document.dispatchEvent(new KeyboardEvent("keydown", { key: "a" }));
    expect(shown()).toBe(false);
    expect(a.getAttribute("title")).toBe("Loud");
  });

  it("closes when its element leaves the page", () => {
    const a = button("Gone soon");
    over(a);
    vi.advanceTimersByTime(450);
    a.remove();
    vi.advanceTimersByTime(300);
    expect(shown()).toBe(false);
  });
});

describe("tooltip placement", () => {
  const win = { width: 1000, height: 700 };
  const box = (left: number, top: number, width = 40, height = 30) => ({
    left,
    top,
    width,
    height,
    right: left + width,
    bottom: top + height,
  });
  const size = { width: 120, height: 28 };

  it.each([
    ["above, centred, when it fits", box(400, 300), null, { left: 360, top: 266 }],
    ["below an element at the top edge", box(400, 2), null, { left: 360, top: 38 }],
    ["inside the left margin", box(0, 300), null, { left: 8, top: 266 }],
    ["inside the right margin", box(980, 300, 20), null, { left: 872, top: 266 }],
    ["right of the element when asked and there is room", box(10, 300), "right", { left: 56, top: 301 }],
    ["centred again when the right side has no room", box(900, 300), "right", { left: 860, top: 266 }],
  ] as const)("places it %s", (_n, el, side, want) => {
    expect(placeTooltip(el, size, win, side)).toEqual(want);
  });
});

describe("the explicit tooltip", () => {
  it("opens on focus and on click when clickable, and keeps Escape to itself", async () => {
    vi.useRealTimers();
    const { render, screen, fireEvent, act } = await import("@testing-library/react");
    const { createElement } = await import("react");
    const { Tooltip } = await import("../src/controls/Tooltip");
    const outer = vi.fn();
    window.addEventListener("keydown", outer);
    try {
      render(
        createElement(Tooltip, {
          title: "Threads",
          body: "How many pages at once.",
          tone: "#43c49b",
          clickable: true,
          children: "?",
        }),
      );
      const anchor = screen.getByText("?");
      act(() => anchor.focus());
      expect(document.querySelector(".pln-tooltip-title")!.textContent).toBe("Threads");
      expect(document.querySelector(".pln-tooltip-body")!.textContent).toBe("How many pages at once.");
      fireEvent.keyDown(anchor, { key: "Escape" });
      expect(document.querySelector(".pln-tooltip-rich")).toBeNull();
      expect(outer).not.toHaveBeenCalled();
      fireEvent.click(anchor);
      expect(document.querySelector(".pln-tooltip-rich")).not.toBeNull();
      fireEvent.scroll(window);
      expect(document.querySelector(".pln-tooltip-rich")).toBeNull();
    } finally {
      window.removeEventListener("keydown", outer);
    }
  });
});
