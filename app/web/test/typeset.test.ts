import { describe, expect, it } from "vitest";
import * as es from "hyphen/es";
import * as pt from "hyphen/pt";
import * as itl from "hyphen/it";
import * as ca from "hyphen/ca";
import * as gl from "hyphen/gl";
import { hyphenLanguage, splitWith } from "../src/translate/overlay/syllables";
import {
  CONDENSED_FAMILY,
  bubbleLettering,
  inkRatio,
  layoutBubble,
  layoutPage,
  pageLettering,
  ratioCacheSize,
  readableMin,
  roomRows,
  shapeAt,
  type BubbleShape,
  type LayoutContext,
  type Measure,
  type TypesetBubble,
} from "../src/translate/overlay/typeset";

// A canvas stand-in: every character is 0.55 em wide (0.42 in the condensed family); capitals stand 0.72 em
// tall, lower case 0.75 em with 0.2 em below the baseline.
const stub =
  (inkScale = 1): Measure =>
  (font, text) => {
    const size = Number(/(\d+(?:\.\d+)?)px/.exec(font)?.[1] ?? 0);
    const em = font.includes(CONDENSED_FAMILY) ? 0.42 : 0.55;
    const upper = text === text.toUpperCase();
    return {
      width: [...text].length * em * size,
      ascent: (upper ? 0.72 : 0.75) * size * inkScale,
      descent: (upper ? 0 : 0.2) * size * inkScale,
    };
  };

const bubble = (over: Partial<TypesetBubble> = {}): TypesetBubble => ({
  text: "HELLO THERE",
  original: "HOLA",
  x: 0.2,
  y: 0.2,
  w: 0.3,
  h: 0.1,
  shape: null,
  dark: false,
  tone: 250,
  line_h: 0.02,
  ink: [17, 17, 17],
  paper: [250, 250, 250],
  slant: 0,
  weight: 700,
  caps: true,
  ink_h: 0.015,
  pitch: 0.02,
  free: null,
  ...over,
});

// An upright ellipse of sampled rows, page-normalised, centred at (cx, cy) with radii (rx, ry).
function ellipseRoom(cx: number, cy: number, rx: number, ry: number, rows = 40): [number, number, number][] {
  return Array.from({ length: rows }, (_, i) => {
    const y = cy - ry + (2 * ry * (i + 0.5)) / rows;
    const half = rx * Math.sqrt(Math.max(0, 1 - ((y - cy) / ry) ** 2));
    return [y, cx - half, cx + half];
  });
}

const MASK = "data:image/png;base64,iVBORw0KGgo=";
const shapeOf = (over: Partial<BubbleShape> = {}): BubbleShape => ({
  bbox: [0.1, 0.1, 0.4, 0.3],
  mask: MASK,
  fit: [0.15, 0.15, 0.3, 0.2],
  fits: [],
  room: ellipseRoom(0.3, 0.25, 0.2, 0.15),
  interior: [0.1, 0.1, 0.4, 0.3],
  ...over,
});

const ctx = (over: Partial<LayoutContext> = {}): LayoutContext => ({
  measure: stub(),
  stage: { width: 800, height: 1200 },
  page: { inkH: 0, leading: 1.35 },
  lang: "en",
  split: null,
  ...over,
});

describe("page lettering", () => {
  it.each([
    ["medians of the positive letter heights and ratios", [0.01, 0.02, 0.03, 0], [0.015, 0.03, 0.045, 0.05], 0.02, 1.5],
    ["1.35 when no bubble has both", [0.01, 0.02], [0, 0], 0.02, 1.35],
    ["nothing measured", [0, 0], [0, 0], 0, 1.35],
  ])("%s", (_, inks, pitches, inkH, leading) => {
    const page = pageLettering(inks.map((ink_h, i) => bubble({ ink_h, pitch: pitches[i] })));
    expect(page.inkH).toBeCloseTo(inkH, 9);
    expect(page.leading).toBeCloseTo(leading, 9);
  });

  it.each([
    ["within 20 % snaps to the median", { ink_h: 0.023, pitch: 0 }, { inkH: 0.02, leading: 1.4 }, 0.02, 1.4],
    ["past 20 % keeps its own", { ink_h: 0.025, pitch: 0 }, { inkH: 0.02, leading: 1.4 }, 0.025, 1.4],
    ["no own height takes the median", { ink_h: 0, pitch: 0 }, { inkH: 0.02, leading: 1.4 }, 0.02, 1.4],
    ["no median either: 0.75 of the line", { ink_h: 0, line_h: 0.04 }, { inkH: 0, leading: 1.35 }, 0.03, 1.35],
    ["line height 0 too", { ink_h: 0, line_h: 0 }, { inkH: 0, leading: 1.35 }, 0, 1.35],
    ["leading within 15 % snaps", { ink_h: 0.02, pitch: 0.031 }, { inkH: 0.02, leading: 1.4 }, 0.02, 1.4],
    ["leading past 15 % keeps its own", { ink_h: 0.02, pitch: 0.034 }, { inkH: 0.02, leading: 1.4 }, 0.02, 1.7],
    ["leading clamped up to 1.15", { ink_h: 0.02, pitch: 0.02 }, { inkH: 0.02, leading: 1.0 }, 0.02, 1.15],
    ["leading clamped down to 1.75", { ink_h: 0.02, pitch: 0.044 }, { inkH: 0.02, leading: 2.2 }, 0.02, 1.75],
  ])("%s", (_, over, page, letterH, leading) => {
    const got = bubbleLettering(bubble(over), page);
    expect(got.letterH).toBeCloseTo(letterH, 9);
    expect(got.leading).toBeCloseTo(leading, 9);
  });
});

describe("ink ratio", () => {
  it.each([
    ["capitals' sample", true, 1, 0.72],
    ["lower case sample", false, 1, 0.95],
    ["too small falls back for capitals", true, 0.2, 0.72],
    ["too small falls back for lower case", false, 0.2, 0.95],
    ["too large falls back", false, 3, 0.95],
  ])("%s", (_, caps, scale, want) => {
    expect(inkRatio(stub(scale), `family ${_}`, 700, caps, "hola")).toBeCloseTo(want, 9);
  });

  it("empties its cache once it passes 500 entries", () => {
    for (let i = 0; i < 520; i++) inkRatio(stub(), `cache family ${i}`, 700, true, "");
    expect(ratioCacheSize()).toBeLessThanOrEqual(500);
    expect(ratioCacheSize()).toBeGreaterThan(0);
  });
});

describe("shaped layout", () => {
  const stage = { width: 800, height: 1200 };

  it.each([
    ["a short line", "HI"],
    ["a sentence", "WHERE DID YOU PUT THE KEYS TO THE OLD HOUSE BY THE RIVER"],
    ["long words", "EXTRAORDINARILY INCOMPREHENSIBLE CIRCUMSTANCES"],
  ])("keeps every line of %s inside the balloon's rows", (_, text) => {
    const shape = shapeOf();
    const out = layoutBubble(bubble({ text, shape }), ctx());
    expect(out?.lines.length).toBeGreaterThan(0);
    const rows = roomRows(shape.room, stage.width, stage.height);
    for (const line of out!.lines) {
      const [x, y, w, h] = line.rect;
      const covered = rows.filter((r) => r.bottom > y && r.top < y + h);
      expect(covered.length).toBeGreaterThan(0);
      expect(x).toBeGreaterThanOrEqual(Math.max(...covered.map((r) => r.left)) - 1e-6);
      expect(x + w).toBeLessThanOrEqual(Math.min(...covered.map((r) => r.right)) + 1e-6);
      expect(stub()(`700 ${out!.size}px ${out!.family}`, line.text).width).toBeLessThanOrEqual(w + 1e-6);
    }
    expect(out!.size).toBeGreaterThanOrEqual(5);
    expect(out!.size).toBeLessThanOrEqual(0.035 * stage.height + 1e-9);
  });

  it("adds at most 8 lines to the first guess", () => {
    // One wide row makes the first guess a single line; the narrow rows below need about 20.
    const rows = [
      { top: 0, bottom: 10, left: 0, right: 2000 },
      ...Array.from({ length: 200 }, (_, i) => ({ top: 10 + i * 10, bottom: 20 + i * 10, left: 0, right: 60 })),
    ];
    const text = Array.from({ length: 20 }, () => "WORD").join(" ");
    const pieces = { text: text.split(" "), join: text.split(" ").map(() => "space" as const) };
    const opts = {
      rows,
      pieces,
      width: (t: string) => [...t].length * 55,
      spaceWidth: 55,
      ratio: 0.72,
      leading: 1.2,
      slant: 0,
      marginX: 0,
      marginY: 0,
      hyphens: 0,
      shifts: false,
    };
    expect(shapeAt(opts, 10)).toBeNull();
    expect(shapeAt({ ...opts, rows: rows.slice(1) }, 10)?.length).toBeGreaterThan(9);
  });

  it.each([
    [1, "eight words make one hyphen the most", "a b c d e f g h"],
    [2, "more than ten words allow two", "a b c d e f g h i j k l"],
  ])("uses at most %i hyphen: %s", (limit, _, filler) => {
    const split = splitWith(es);
    const text = `internacionalización responsabilidades ${filler}`.toUpperCase();
    const out = layoutBubble(
      bubble({ text, caps: false, shape: shapeOf({ room: ellipseRoom(0.3, 0.3, 0.06, 0.2) }) }),
      ctx({ lang: "es", split }),
    );
    expect(out?.lines.length).toBeGreaterThan(1);
    const hyphens = out!.lines.filter((l) => l.text.endsWith("-")).length;
    expect(hyphens).toBeGreaterThanOrEqual(1);
    expect(hyphens).toBeLessThanOrEqual(limit);
  });
});

describe("hyphenation", () => {
  it.each([
    ["es", es, "internacionalización"],
    ["pt", pt, "internacionalização"],
    ["it", itl, "internazionalizzazione"],
    ["ca", ca, "internacionalització"],
    ["gl", gl, "internacionalización"],
  ])("%s breaks long words with 3 letters on each side", (code, patterns, word) => {
    expect(hyphenLanguage(code)).toBe(code);
    const parts = splitWith(patterns)(word);
    expect(parts.length).toBeGreaterThan(1);
    expect(parts.join("")).toBe(word);
    for (let k = 1; k < parts.length; k++) {
      expect(parts.slice(0, k).join("").length).toBeGreaterThanOrEqual(3);
      expect(parts.slice(k).join("").length).toBeGreaterThanOrEqual(3);
    }
    expect(splitWith(patterns)("palabra")).toEqual(["palabra"]);
  });

  it("has no patterns for other languages", () => {
    expect(hyphenLanguage("pt-BR")).toBe("pt");
    expect(hyphenLanguage("en")).toBeNull();
    expect(hyphenLanguage("fr")).toBeNull();
  });
});

describe("box layout", () => {
  it("within 0.25 px the larger rectangle wins", () => {
    // Both rectangles hold the text at the capped size; the second is larger.
    const fit: [number, number, number, number] = [0.1, 0.1, 0.5, 0.2];
    const big: [number, number, number, number] = [0.1, 0.1, 0.6, 0.3];
    const out = layoutBubble(bubble({ text: "OK", shape: shapeOf({ room: [], fit, fits: [big] }) }), ctx());
    expect(out?.box).toEqual([0.1 * 800, 0.1 * 1200, 0.6 * 800, 0.3 * 1200]);
  });

  it("takes the rectangle that gives the larger size", () => {
    const fit: [number, number, number, number] = [0.1, 0.1, 0.05, 0.4];
    const wide: [number, number, number, number] = [0.1, 0.1, 0.4, 0.05];
    const out = layoutBubble(
      bubble({ text: "A LONGER TRANSLATION", shape: shapeOf({ room: [], fit, fits: [wide] }) }),
      ctx(),
    );
    expect(out?.box?.[2]).toBeCloseTo(0.4 * 800);
    expect(out!.fill?.rect).toEqual([80, 120, 320, 360]);
  });
});

describe("label", () => {
  const stage = { width: 800, height: 1200 };

  it("grows in steps up to 1.6 wide and 1.5 high, inside 90 % and 50 % of the image", () => {
    const small = bubble({ x: 0.45, y: 0.45, w: 0.02, h: 0.01, ink_h: 0.02, text: "A LONG SENTENCE ".repeat(6) });
    const out = layoutBubble(small, ctx({ stage }))!;
    expect(out.label).toBe(true);
    const base = [0.02 * 800 + 6, 0.01 * 1200 + 6];
    const [, , w, h] = out.box!;
    expect(w).toBeCloseTo(base[0] * 1.6, 6);
    expect(h).toBeCloseTo(base[1] * 1.5, 6);
  });

  it("stops at 90 % of the width and 50 % of the height", () => {
    const wide = bubble({ x: 0, y: 0.1, w: 0.8, h: 0.45, ink_h: 0.02, text: "WORDS ".repeat(2000) });
    const [, , w, h] = layoutBubble(wide, ctx({ stage }))!.box!;
    expect(w).toBeLessThanOrEqual(0.9 * 800 + 1e-6);
    expect(h).toBeLessThanOrEqual(0.5 * 1200 + 1e-6);
  });

  it("stays inside the free area", () => {
    const free: [number, number, number, number] = [0.4, 0.4, 0.1, 0.05];
    const b = bubble({ x: 0.42, y: 0.41, w: 0.05, h: 0.02, ink_h: 0.02, text: "LONG ".repeat(20), free });
    const [x, y, w, h] = layoutBubble(b, ctx({ stage }))!.box!;
    expect(x).toBeGreaterThanOrEqual(0.4 * 800 - 3 - 1e-6);
    expect(y).toBeGreaterThanOrEqual(0.4 * 1200 - 3 - 1e-6);
    expect(x + w).toBeLessThanOrEqual(0.5 * 800 + 3 + 1e-6);
    expect(y + h).toBeLessThanOrEqual(0.45 * 1200 + 3 + 1e-6);
  });

  it("keeps a readable size without growing when the text fits", () => {
    const out = layoutBubble(bubble({ text: "OK", w: 0.3, h: 0.05 }), ctx({ stage }))!;
    expect(out.size).toBeGreaterThanOrEqual(readableMin(1200, 0.015 * 1200));
    expect(out.box).toEqual([0.2 * 800 - 3, 0.2 * 1200 - 3, 0.3 * 800 + 6, 0.05 * 1200 + 6]);
  });
});

describe("the look", () => {
  it.each([
    ["slant skews by -atan", { slant: 0.25 }, (o: NonNullable<ReturnType<typeof layoutBubble>>) => o.skew, -14.036],
    ["upright", { slant: 0 }, (o: NonNullable<ReturnType<typeof layoutBubble>>) => o.skew, 0],
  ])("%s", (_, over, pick, want) => {
    expect(pick(layoutBubble(bubble(over), ctx())!)).toBeCloseTo(want, 2);
  });

  it("upper-cases in the target's locale and keeps the original as the title", () => {
    const out = layoutBubble(bubble({ text: "istanbul", caps: true, original: "<b>x</b>" }), ctx({ lang: "tr" }))!;
    expect(out.text).toBe("İSTANBUL");
    expect(out.title).toBe("<b>x</b>");
  });

  it("paints paper and ink, else the grey tone", () => {
    const out = layoutBubble(bubble({ ink: [1, 2, 3], paper: [4, 5, 6] }), ctx())!;
    expect([out.colour, out.background]).toEqual(["rgb(1, 2, 3)", "rgb(4, 5, 6)"]);
    const grey = layoutBubble(bubble({ ink: null, paper: null, tone: 30, dark: true }), ctx())!;
    expect([grey.colour, grey.background, grey.dark]).toEqual(["#f4f4f4", "rgb(30, 30, 30)", true]);
  });
});

describe("bad input", () => {
  const nan = Number.NaN;
  it.each([
    ["an empty answer", { text: "" }, false],
    ["a 5,000-character answer", { text: "X".repeat(5000) }, true],
    ["a 5,000-character answer in a balloon", { text: "AB ".repeat(1700), shape: shapeOf() }, true],
    ["markup", { text: "<b>bold</b> <img src=x onerror=alert(1)>", shape: shapeOf() }, true],
    ["an empty room", { shape: shapeOf({ room: [] }) }, true],
    ["room rows that are not numbers", { shape: shapeOf({ room: [[nan, 0, 1]] as [number, number, number][] }) }, true],
    ["a broken mask", { shape: shapeOf({ mask: "javascript:alert(1)" }) }, true],
    ["a NaN box", { x: nan }, false],
    ["a negative box", { w: -0.1 }, false],
    ["letter and line heights 0", { ink_h: 0, line_h: 0, pitch: 0 }, true],
    ["a shape with no rectangles", { shape: shapeOf({ room: [], fit: [nan, 0, 0, 0], interior: [0, 0, 0, 0] }) }, true],
  ])("%s", (_, over, placed) => {
    const out = layoutBubble(bubble(over as Partial<TypesetBubble>), ctx());
    expect(out !== null).toBe(placed);
    if (out) {
      expect(out.size).toBeGreaterThanOrEqual(5);
      expect(out.fill === null || out.fill.mask === MASK).toBe(true);
    }
  });

  it.each([
    ["a 1 × 1 page", { width: 1, height: 1 }],
    ["a page not yet sized", { width: 0, height: 0 }],
    ["a zoomed page", { width: 4000, height: 6000 }],
  ])("lays out %s", (_, stage) => {
    expect(() => layoutPage([bubble(), bubble({ shape: shapeOf() })], { ...ctx(), stage })).not.toThrow();
  });

  it("skips entries that are not bubbles", () => {
    const list = [null, bubble(), 3] as unknown as TypesetBubble[];
    expect(layoutPage(list, ctx()).map((l) => l.bubble)).toEqual([1]);
  });
});
