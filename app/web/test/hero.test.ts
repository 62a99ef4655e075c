// The hero's box and the backdrop's placement: the art reaches under an adjacent rail, stays put while the
// view scrolls and is cut off from below as the content moves up over it; where its pictures land when
// they are drawn, and the drawn arts kept within their budget.
import { describe, expect, it } from "vitest";
import { backdropGeometry } from "../src/browse/backdropGeometry";
import { heroHeight } from "../src/browse/useHeroBox";
import { ArtCache, coverFit, heroScrim, parseRgb, scaledAbout, shadeStops, type Canvas2D } from "../src/browse/heroArt";
import { contrast, mix } from "../src/theme/colour";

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

describe("the art's geometry", () => {
  it.each([
    // picture, box, placement → where it lands
    [
      "a tall cover over a wide box fills the width",
      [200, 300],
      [1000, 400],
      [0.5, 0.5],
      { x: 0, y: -550, w: 1000, h: 1500 },
    ],
    ["placed at 22 % from the top", [200, 300], [1000, 400], [0.5, 0.22], { x: 0, y: -242, w: 1000, h: 1500 }],
    [
      "a wide banner over a tall box fills the height",
      [400, 100],
      [200, 300],
      [0.5, 0.35],
      { x: -500, y: 0, w: 1200, h: 300 },
    ],
    ["the same shape only scales", [100, 50], [300, 150], [0.5, 0.5], { x: 0, y: 0, w: 300, h: 150 }],
  ] as const)("%s", (_name, [sw, sh], [bw, bh], [px, py], want) => {
    const r = coverFit(sw, sh, bw, bh, px, py);
    for (const k of ["x", "y", "w", "h"] as const) expect(r[k]).toBeCloseTo(want[k]);
  });

  it("grows the blurred cover by 1.15 about the box's centre", () => {
    const r = scaledAbout({ x: 0, y: -550, w: 1000, h: 1500 }, 1000, 400, 1.15);
    for (const [k, v] of [
      ["x", -75],
      ["y", -662.5],
      ["w", 1150],
      ["h", 1725],
    ] as const)
      expect(r[k]).toBeCloseTo(v);
  });

  it.each([
    ["#1a2b3c", [26, 43, 60]],
    ["#1A2B3CFF", [26, 43, 60]],
    ["rgba(10, 20, 30, 0.5)", [10, 20, 30]],
    ["rgb(10 20 30)", [10, 20, 30]],
    ["color(srgb 0.1 0.2 0.3)", null],
    ["", null],
  ] as const)("reads %j as %j", (colour, rgb) => {
    expect(parseRgb(colour)).toEqual(rgb);
  });
});

describe("kept arts", () => {
  // A canvas stand-in: the drawing callback sizes it, as drawArt does.
  const fake = () => ({ canvas: { width: 0, height: 0 } }) as unknown as Canvas2D;
  const sized = (w: number, h: number) => (c: Canvas2D) => {
    c.canvas.width = w;
    c.canvas.height = h;
  };

  it("draws a slide once per key and lets the least recently shown go when over budget", () => {
    const cache = new ArtCache(250, fake);
    const drawn: string[] = [];
    const show = (slide: string, key = "k") =>
      cache.get(slide, key, (c) => {
        drawn.push(`${slide}:${key}`);
        sized(10, 10)(c);
      });
    show("a");
    show("b");
    show("a"); // kept: no drawing, and now the most recent
    expect(drawn).toEqual(["a:k", "b:k"]);
    show("c"); // 300 pixels: b, the least recent, goes
    expect([cache.has("a", "k"), cache.has("b", "k"), cache.has("c", "k")]).toEqual([true, false, true]);
    show("a", "bigger box"); // a stale key draws again in place
    expect(drawn).toEqual(["a:k", "b:k", "c:k", "a:bigger box"]);
  });

  it("keeps the slide just asked for even when it alone is over budget, and says what fits ahead", () => {
    const cache = new ArtCache(150, fake);
    cache.get("a", "k", sized(10, 10));
    expect([cache.fits("b", 50), cache.fits("b", 51), cache.fits("a", 150)]).toEqual([true, false, true]);
    expect(cache.get("huge", "k", sized(20, 20))).not.toBeNull();
    expect([cache.has("a", "k"), cache.has("huge", "k")]).toEqual([false, true]);
  });
});

describe("the shade under the hero's text", () => {
  const shade = (stops: [number, number][], x: number) => {
    const i = stops.findIndex(([at]) => at >= x);
    if (i <= 0) return i === 0 ? stops[0]![1] : 0;
    const [x0, a0] = stops[i - 1]!;
    const [x1, a1] = stops[i]!;
    return a0 + ((a1 - a0) * (x - x0)) / (x1 - x0);
  };
  const plain = shadeStops(0);

  it.each([0, 0.4, 0.92])(
    "at a scrim of %d stays at least that thick across the text, never under the plain shade",
    (scrim) => {
      const stops = shadeStops(scrim);
      for (let x = 0; x <= 1; x += 0.05) {
        expect(shade(stops, x)).toBeGreaterThanOrEqual(shade(plain, x) - 1e-9);
        if (x <= 0.58) expect(shade(stops, x)).toBeGreaterThanOrEqual(scrim - 1e-9);
      }
      expect(shade(stops, 0.9)).toBe(0); // the right of the hero shows the art
    },
  );

  it("keeps the plain shade where the art needs no scrim", () => {
    expect(plain.map(([x, a]) => [x, Math.round(a * 1000) / 1000])).toEqual([
      [0, 0.92],
      [0.3, 0.7],
      [0.58, 0.264],
      [0.75, 0],
      [0.83, 0],
    ]);
  });

  it("reads over any colour when the pictures cannot be read back", () => {
    const texts = ["#26231d", "#6b6459"];
    const a = heroScrim(texts, "#f7f4ee", null);
    for (const art of ["#000000", "#ffffff", "#7f1d1d"])
      for (const t of texts) expect(contrast(t, mix(art, "#f7f4ee", a))).toBeGreaterThanOrEqual(4.5);
  });
});
