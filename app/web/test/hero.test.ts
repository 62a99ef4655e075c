// The hero's box and the backdrop's placement: the art reaches under an adjacent rail, stays put while the
// view scrolls and is cut off from below as the content moves up over it.
import { describe, expect, it } from "vitest";
import { backdropGeometry } from "../src/browse/HeroBackdrop";
import { heroHeight } from "../src/browse/useHeroBox";

const rect = (left: number, top: number, width: number, height: number) =>
  ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top }) as DOMRect;

describe("hero height", () => {
  it.each([
    [72, 600, 372],
    [72, 200, 320], // a short view still gets the minimum
    [72, 1400, 480], // a tall one stops at the maximum
    [60.4, 500, 320],
    [100.6, 600, 401],
  ])("top %d over an inner height of %d gives %d", (top, inner, height) => {
    expect(heroHeight(top, inner)).toBe(height);
  });
});

// The rail is 178 px wide from x 0; the main area (the container) starts at y 40 beside it.
const rail = rect(0, 40, 178, 800);
const container = rect(179, 40, 1000, 800);

describe("backdrop placement", () => {
  it.each([
    // name, hero, rail, scroll, next element's top, expected top, left, height, cut, adjacent, hidden
    ["unscrolled, beside the rail", rect(179, 40, 1000, 400), rail, 0, 404, 40, 0, 400, 400, true, false],
    // Scrolled by 100: the hero moved up, the art did not; the content below cuts it 100 px higher.
    ["scrolled by 100", rect(179, -60, 1000, 400), rail, 100, 304, 40, 0, 400, 304, true, false],
    ["scrolled past the hero", rect(179, -400, 1000, 400), rail, 440, -36, 40, 0, 400, 0, true, true],
    // A container 4 px away from the rail's edge is not adjacent: the art starts at the hero.
    ["away from the rail", rect(183, 40, 996, 400), rect(0, 40, 178, 800), 0, 404, 40, 183, 400, 400, false, false],
    ["no rail at all", rect(179, 40, 1000, 400), null, 0, 404, 40, 179, 400, 400, false, false],
  ] as const)("%s", (_name, hero, r, scroll, nextTop, top, left, height, cut, adjacent, hidden) => {
    const c = _name === "away from the rail" ? rect(183, 40, 996, 800) : container;
    const g = backdropGeometry({ hero, container: c, rail: r, mainTop: 40, scroll, nextTop, until: null });
    expect(g).toMatchObject({ top, left, height, cut, adjacent, hidden, width: hero.right - left });
  });

  it("in the second half of a split view, reaches up to the main area's top and is clipped above it", () => {
    // The half's own header puts the container 34 px below the main area's top.
    const half = rect(179, 74, 1000, 766);
    const g = backdropGeometry({
      hero: rect(179, 74, 1000, 400),
      container: half,
      rail,
      mainTop: 40,
      scroll: 0,
      nextTop: 438,
      until: null,
    });
    expect(g).toMatchObject({ top: 40, height: 434, clipTop: 0, cut: 434 });
  });

  it("reaches at least down to the element it must cover, plus the tail", () => {
    const g = backdropGeometry({
      hero: rect(179, 40, 1000, 300),
      container,
      rail: null,
      mainTop: 40,
      scroll: 0,
      nextTop: 340,
      until: { bottom: 500, tail: 40 },
    });
    expect(g).toMatchObject({ top: 40, height: 500, cut: 500 });
  });
});
