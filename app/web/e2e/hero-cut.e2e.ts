// The spotlight's art as a slide change draws it (drawCut copies only the rows that show and masks only the
// fading band) in a real canvas, pixel for pixel against masking the whole copied art as the fade describes.
import { build } from "esbuild";
import { resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { CHROMIUM } from "./harness";

let browser: Browser;
let bundle = "";
beforeAll(async () => {
  const out = await build({
    stdin: {
      contents: `export { canvas2d, drawCut } from "./src/browse/heroArt";`,
      resolveDir: resolve(__dirname, ".."),
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    globalName: "hero",
    write: false,
  });
  bundle = out.outputFiles[0]!.text;
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
});
afterAll(async () => {
  await browser?.close();
});

// [what, cut, band, clipTop] on a 64 x 48 art.
const CASES: [string, number, number, number][] = [
  ["the whole art, faded over its lower half", 48, 24, 0],
  ["cut above the bottom, on a fraction of a row", 40.6, 13.3, 0],
  ["clipped at the top", 44, 20, 9],
  ["a band taller than the art", 30, 70, 0],
  ["cut below the art", 60, 10, 0],
  ["clipped below the cut", 20, 10, 30],
  ["no band", 30, 0, 0],
];

it("draws what masking the whole art drew, for each cut", async () => {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><body></body>");
  await page.addScriptTag({ content: bundle });
  const got = await page.evaluate((cases) => {
    type Hero = {
      canvas2d: (w: number, h: number) => { canvas: HTMLCanvasElement; ctx: CanvasRenderingContext2D };
      drawCut: (out: unknown, art: HTMLCanvasElement, cut: number, band: number, clipTop: number) => void;
    };
    const { canvas2d, drawCut } = (window as unknown as { hero: Hero }).hero;
    const art = canvas2d(64, 48);
    for (let y = 0; y < 48; y++)
      for (let x = 0; x < 64; x++) {
        art.ctx.fillStyle = `rgb(${(x * 4) % 256}, ${(y * 5) % 256}, ${(x * y) % 256})`;
        art.ctx.fillRect(x, y, 1, 1);
      }
    // The fade as it is described: opaque to cut - band, 60 % half way, gone at cut, nothing above clipTop.
    const reference = (cut: number, band: number, clipTop: number) => {
      const c = canvas2d(64, 48);
      c.ctx.drawImage(art.canvas, 0, 0);
      c.ctx.globalCompositeOperation = "destination-in";
      const top = cut - band;
      if (cut > top) {
        const g = c.ctx.createLinearGradient(0, top, 0, cut);
        g.addColorStop(0, "#000");
        g.addColorStop(0.5, "rgba(0, 0, 0, 0.6)");
        g.addColorStop(1, "rgba(0, 0, 0, 0)");
        c.ctx.fillStyle = g;
      } else c.ctx.fillStyle = "rgba(0, 0, 0, 0)";
      c.ctx.fillRect(0, 0, 64, 48);
      c.ctx.globalCompositeOperation = "source-over";
      if (clipTop > 0) c.ctx.clearRect(0, 0, 64, clipTop);
      return c.ctx.getImageData(0, 0, 64, 48).data;
    };
    // One output canvas for every case, as the backdrop keeps one: a case must not show the one before.
    const out = canvas2d(64, 48);
    return cases.map(([what, cut, band, clipTop]) => {
      drawCut(out, art.canvas, cut, band, clipTop);
      const mine = out.ctx.getImageData(0, 0, 64, 48).data;
      const want = reference(cut, band, clipTop);
      let worst = 0;
      for (let i = 0; i < want.length; i++) worst = Math.max(worst, Math.abs(mine[i]! - want[i]!));
      return [what, worst];
    });
  }, CASES);
  expect(got).toEqual(CASES.map(([what]) => [what, 0]));
  await page.close();
});
