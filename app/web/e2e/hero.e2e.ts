// The text over the Library's spotlight and the series view's hero reads in the light and the dark theme,
// over a dark and a pale cover: the colour drawn under each line of text, with the text itself hidden, is
// measured from a screenshot against the line's own colour.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { contrast, rgbToHex, type Rgb } from "../src/theme/colour";
import { png } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const COVERS: [string, [number, number, number]][] = [
  ["Dark Cover", [24, 18, 48]],
  ["Pale Cover", [238, 236, 226]],
];

let h: Harness;
let lib: string;
beforeAll(async () => {
  h = await startHarness();
  lib = join(h.home, "library");
  for (const [title, colour] of COVERS) {
    mkdirSync(join(lib, title, "Chapter 1"), { recursive: true });
    writeFileSync(join(lib, title, "Chapter 1", "001.png"), png(120, 180, colour));
  }
});
afterAll(async () => {
  await h?.close();
});

const hex = (css: string) => {
  const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)/.exec(css)!;
  return rgbToHex([+m[1]! / 255, +m[2]! / 255, +m[3]! / 255] as Rgb);
};

/**
 * For each element: its text colour, and the colours drawn under a grid of points over its box once every
 * text in `scope` is made transparent (a screenshot read back through a canvas).
 */
async function underText(page: Page, scopes: string[], selectors: string[]) {
  const boxes = await page.evaluate((sels) => {
    return sels.map((sel) => {
      const el = document.querySelector<HTMLElement>(sel)!;
      // The extent of the glyphs, not of the box: a heading's box runs on over the art at the right.
      const range = document.createRange();
      range.selectNodeContents(el);
      const r = range.getBoundingClientRect();
      return { sel, colour: getComputedStyle(el).color, x: r.left, y: r.top, w: r.width, h: r.height };
    });
  }, selectors);
  const hide = scopes.flatMap((s) => [s, `${s} *`]).join(", ");
  const style = await page.addStyleTag({ content: `${hide} { color: transparent !important; }` });
  const image = await page.screenshot();
  await style.evaluate((s) => (s as HTMLElement).remove());
  const samples = await page.evaluate(
    async ({ data, boxes }) => {
      const img = new Image();
      img.src = `data:image/png;base64,${data}`;
      await img.decode();
      const c = document.createElement("canvas");
      c.width = img.width;
      c.height = img.height;
      const ctx = c.getContext("2d")!;
      ctx.drawImage(img, 0, 0);
      return boxes.map((b) => {
        const out: [number, number, number][] = [];
        for (let i = 1; i <= 5; i++)
          for (let j = 1; j <= 2; j++) {
            const p = ctx.getImageData(Math.round(b.x + (b.w * i) / 6), Math.round(b.y + (b.h * j) / 3), 1, 1).data;
            out.push([p[0]!, p[1]!, p[2]!]);
          }
        return out;
      });
    },
    { data: image.toString("base64"), boxes },
  );
  return boxes.map((b, k) => ({
    sel: b.sel,
    worst: Math.min(...samples[k]!.map((p) => contrast(hex(b.colour), rgbToHex(p.map((v) => v / 255) as Rgb)))),
  }));
}

const count = (page: Page) => page.locator(".pln-library-count").textContent();
// Covers fade in: what is measured is what stays once every transition has ended.
const settle = async (page: Page) => {
  await expect
    .poll(() => page.evaluate(() => document.getAnimations().filter((a) => a.playState === "running").length))
    .toBe(0);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
};

describe("text over a hero", () => {
  it.each(["light", "dark"] as const)("reads in the %s theme over a dark and a pale cover", async (scheme) => {
    const { page, context, errors } = await h.newPage({ colorScheme: scheme });
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await expect.poll(() => count(page), { timeout: 30_000 }).toBe("2 series");
    const slide = ".pln-spot-slide:not([hidden])";
    for (const [i, [title]] of COVERS.entries()) {
      await page.getByRole("button", { name: new RegExp(`^${title}, \\d of 2$`) }).click();
      // The slide asked for is fully in, its cover loaded and its art drawn.
      await expect
        .poll(() =>
          page.evaluate((sel) => {
            const s = document.querySelector<HTMLElement>(sel);
            const img = s?.querySelector("img");
            return !!s && s.style.opacity === "" && !!img && img.naturalWidth > 0
              ? s.querySelector("h2")!.textContent
              : "";
          }, slide),
        )
        .toBe(title);
      await page.hover(".pln-library-count");
      await settle(page);
      await shot(page, `hero-spotlight-${scheme}-${i}`);
      const got = await underText(
        page,
        [slide, ".pln-library-count"],
        [`${slide} .pln-spot-title`, `${slide} .pln-spot-line span:last-child`, ".pln-library-count"],
      );
      for (const g of got) expect(g.worst, `${scheme}, ${title}: ${g.sel}`).toBeGreaterThanOrEqual(4.5);
    }

    for (const [i, [title]] of COVERS.entries()) {
      await page.goto(h.base);
      await expect.poll(() => count(page), { timeout: 30_000 }).toBe("2 series");
      await page.locator(".pln-card").getByRole("button", { name: title, exact: true }).click();
      await expect.poll(() => page.locator(".pln-series-title").textContent()).toBe(title);
      // The cover is in and its colours read, so the scrim under the text is the one it needs.
      await expect.poll(() => page.locator(".pln-series-scrim:not([data-pending])").count()).toBe(1);
      await settle(page);
      await shot(page, `hero-series-${scheme}-${i}`);
      const got = await underText(
        page,
        [".pln-series-info"],
        [".pln-series-title", ".pln-series-author", ".pln-series-counts"],
      );
      for (const g of got) expect(g.worst, `${scheme}, ${title}: ${g.sel}`).toBeGreaterThanOrEqual(4.5);
    }
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe("the art's canvas", () => {
  // A canvas sized by a percentage of the layer is laid out, and in a software-painted window the whole art
  // repainted, with every layout anywhere in the window (a figure of the title bar's meter).
  it("takes the layer's size in pixels, and follows it when the window changes size", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await expect.poll(() => count(page), { timeout: 30_000 }).toBe("2 series");
    const sizes = () =>
      page.evaluate(() => {
        const layer = document.querySelector<HTMLElement>(".pln-hero-layer:not([hidden])");
        const canvas = layer?.querySelector<HTMLCanvasElement>(".pln-hero-canvas:not([hidden])");
        if (!layer || !canvas) return null;
        const px = /^\d+(\.\d+)?px$/;
        return {
          pixels: px.test(canvas.style.width) && px.test(canvas.style.height),
          same: canvas.style.width === layer.style.width && canvas.style.height === layer.style.height,
          width: layer.getBoundingClientRect().width,
        };
      });
    await expect.poll(sizes).toMatchObject({ pixels: true, same: true });
    const before = (await sizes())!.width;
    await page.setViewportSize({ width: 1100, height: 800 });
    await expect.poll(async () => (await sizes())?.width).not.toBe(before);
    await expect.poll(sizes).toMatchObject({ pixels: true, same: true });
    expect(errors).toEqual([]);
    await context.close();
  });
});
