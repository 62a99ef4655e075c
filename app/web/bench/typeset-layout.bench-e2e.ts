// Laying out the translated bubbles of a 12-balloon page in Chromium against decoding the same page's image
// (createImageBitmap) in the same run: the layout must cost no more than the decode (ratio ≤ 1.0), so
// drawing a translation never takes longer than showing the page did. Medians of 15 runs each.
import { build } from "esbuild";
import { resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { CHROMIUM } from "../e2e/harness";

let browser: Browser;
let bundle = "";
beforeAll(async () => {
  const out = await build({
    stdin: {
      contents: `export { layoutPage } from "./src/translate/overlay/typeset";
                 export { canvasMeasure } from "./src/translate/overlay/canvasMeasure";`,
      resolveDir: resolve(__dirname, ".."),
      loader: "ts",
    },
    bundle: true,
    format: "iife",
    globalName: "typeset",
    write: false,
  });
  bundle = out.outputFiles[0].text;
  browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ["--no-sandbox"] });
});
afterAll(async () => {
  await browser?.close();
});

it("lays out a 12-balloon page in no more time than the page takes to decode", async () => {
  const page = await browser.newPage();
  await page.setContent("<!doctype html><body></body>");
  await page.addScriptTag({ content: bundle });
  const got = await page.evaluate(async () => {
    const W = 1600;
    const H = 2400;
    const canvas = document.createElement("canvas");
    canvas.width = W;
    canvas.height = H;
    const g = canvas.getContext("2d")!;
    g.fillStyle = "#fff";
    g.fillRect(0, 0, W, H);
    // Screen-tone noise, so the image is no trivially compressed blank.
    for (let i = 0; i < 40000; i++) {
      g.fillStyle = `rgb(${(i * 37) % 255},${(i * 91) % 255},${(i * 53) % 255})`;
      g.fillRect((i * 7919) % W, (i * 104729) % H, 3, 3);
    }
    const bubbles = [];
    const mask = canvas.toDataURL("image/png").slice(0, 40) + "AAAA";
    for (let k = 0; k < 12; k++) {
      const cx = 0.18 + (k % 3) * 0.32;
      const cy = 0.1 + Math.floor(k / 3) * 0.24;
      const rx = 0.13;
      const ry = 0.08;
      g.fillStyle = "#fff";
      g.strokeStyle = "#000";
      g.lineWidth = 4;
      g.beginPath();
      g.ellipse(cx * W, cy * H, rx * W, ry * H, 0, 0, Math.PI * 2);
      g.fill();
      g.stroke();
      g.fillStyle = "#000";
      g.font = "bold 30px sans-serif";
      g.fillText("WHAT ARE YOU", (cx - 0.08) * W, cy * H);
      const room = Array.from({ length: 40 }, (_, i) => {
        const y = cy - ry + (2 * ry * (i + 0.5)) / 40;
        const half = rx * Math.sqrt(Math.max(0, 1 - ((y - cy) / ry) ** 2));
        return [y, cx - half, cx + half];
      });
      bubbles.push({
        text: "Where did you put the keys to the old house by the river, the ones I gave you?",
        original: "WHERE ARE THE KEYS",
        x: cx - 0.08,
        y: cy - 0.03,
        w: 0.16,
        h: 0.06,
        shape: {
          bbox: [cx - rx, cy - ry, 2 * rx, 2 * ry],
          mask: `data:image/png;base64,${mask.split(",")[1] ?? "AAAA"}`,
          fit: [cx - 0.09, cy - 0.055, 0.18, 0.11],
          fits: [[cx - 0.11, cy - 0.04, 0.22, 0.08]],
          room,
          interior: [cx - rx, cy - ry, 2 * rx, 2 * ry],
        },
        dark: false,
        tone: 255,
        line_h: 0.016,
        ink: [17, 17, 17],
        paper: [255, 255, 255],
        slant: k % 4 === 0 ? 0.2 : 0,
        weight: 700,
        caps: true,
        ink_h: 0.011,
        pitch: 0.016,
        free: null,
      });
    }
    const blob = await new Promise<Blob>((done) => canvas.toBlob((b) => done(b!), "image/png"));
    const t = (window as unknown as { typeset: { layoutPage: (...a: unknown[]) => unknown[]; canvasMeasure: unknown } })
      .typeset;
    const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
    const layouts: number[] = [];
    const decodes: number[] = [];
    let placed = 0;
    for (let run = 0; run < 15; run++) {
      const d0 = performance.now();
      const bitmap = await createImageBitmap(blob);
      decodes.push(performance.now() - d0);
      bitmap.close();
      const l0 = performance.now();
      const out = t.layoutPage(bubbles, {
        measure: t.canvasMeasure,
        stage: { width: 800, height: 1200 },
        lang: "en",
        split: null,
      });
      layouts.push(performance.now() - l0);
      placed = out.length;
    }
    return { layout: median(layouts), decode: median(decodes), placed };
  });
  const ratio = got.layout / got.decode;
  console.log(
    `typeset layout of 12 balloons: ${got.layout.toFixed(2)} ms; decoding the page: ${got.decode.toFixed(2)} ms; ratio ${ratio.toFixed(2)}`,
  );
  expect(got.placed).toBe(12);
  expect(ratio).toBeLessThanOrEqual(1.0);
});
