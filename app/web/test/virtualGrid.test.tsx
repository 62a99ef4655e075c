// The virtual grid in a container of known size: how many items it draws and the height it keeps.
import { act, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { VirtualGrid } from "../src/views/library/VirtualGrid";

const ROW = 300; // item height; with rowGap 0 the stride is 300
afterEach(() => vi.restoreAllMocks());

function mount(count: number, scrollTop: number) {
  // A 1000 px wide grid (5 columns of 200) inside a 900 px high scroller (exactly 3 rows).
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(1000);
  vi.spyOn(HTMLElement.prototype, "clientHeight", "get").mockReturnValue(900);
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (this: HTMLElement) {
    if (this.classList.contains("scroller")) return { top: 0, height: 900, width: 1000 } as DOMRect;
    if (this.classList.contains("pln-vg")) return { top: -scrollTop, height: 0, width: 1000 } as DOMRect;
    if (this.hasAttribute("data-vg-item")) return { top: 0, height: ROW, width: 200 } as DOMRect;
    return { top: 0, height: 0, width: 0 } as DOMRect;
  });
  const items = Array.from({ length: count }, (_, i) => i);
  return render(
    <div className="scroller" style={{ overflowY: "auto" }}>
      <VirtualGrid
        items={items}
        getKey={(i) => String(i)}
        renderItem={(i) => <span>{i}</span>}
        minColWidth={200}
        gap={0}
      />
    </div>,
  );
}

describe("virtual grid", () => {
  it("draws 35 of 1000 items at the top and keeps the whole height", async () => {
    const { container } = mount(1000, 0);
    await act(async () => {});
    const drawn = container.querySelectorAll("[data-vg-item]");
    expect(drawn).toHaveLength(35);
    expect(drawn[0]!.textContent).toBe("0");
    const [top, , bottom] = container.querySelector(".pln-vg")!.children as unknown as HTMLElement[];
    expect(top!.style.height).toBe("0px");
    expect(bottom!.style.height).toBe(`${(200 - 7) * ROW}px`);
  });

  it("draws at most 55 in the middle, starting three rows above the visible area", async () => {
    const { container } = mount(1000, 100 * ROW + 150);
    await act(async () => {});
    const drawn = container.querySelectorAll("[data-vg-item]");
    expect(drawn.length).toBeLessThanOrEqual(55);
    expect(drawn[0]!.textContent).toBe(String(97 * 5));
    const spacer = container.querySelector(".pln-vg")!.children[0] as HTMLElement;
    expect(spacer.style.height).toBe(`${97 * ROW}px`);
  });
});
