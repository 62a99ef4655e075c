// The Optimize view against the real back end on a generated two-chapter series of JPEG pages: the folder
// chosen through the dialog, the recommendation, the estimate, a run written to disk, the history, and the
// undo that removes the output (screenshots in build-test/e2e-shots).
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot, startHarness, type Harness } from "./harness";

/** Answers the folder dialog on the page's channel with `folder`, as a user picking it would. */
const pickFolder = (folder: string) => `(() => {
  const channel = window.webkit.messageHandlers.pagelin;
  const real = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const msg = JSON.parse(String(text).slice(String(text).indexOf("\\n") + 1));
    if (msg.cmd === "plugin:dialog|open") return Promise.resolve(JSON.stringify({ ok: true, value: ${JSON.stringify(folder)} }));
    return real(text);
  };
})();`;

/** JPEG pages drawn and encoded by the browser: gradients with fine lines, so they are worth re-encoding. */
async function jpegPages(h: Harness, count: number): Promise<Buffer[]> {
  const { page, context } = await h.newPage({ bridge: false });
  const urls = await page.evaluate((n) => {
    const out: string[] = [];
    for (let i = 0; i < n; i++) {
      const c = document.createElement("canvas");
      c.width = 1200;
      c.height = 1800;
      const g = c.getContext("2d")!;
      const grad = g.createLinearGradient(0, 0, 1200, 1800);
      grad.addColorStop(0, `hsl(${i * 50}, 60%, 80%)`);
      grad.addColorStop(1, `hsl(${i * 50 + 120}, 60%, 30%)`);
      g.fillStyle = grad;
      g.fillRect(0, 0, 1200, 1800);
      g.strokeStyle = "#111";
      for (let y = 40; y < 1800; y += 37) {
        g.beginPath();
        g.moveTo(0, y);
        g.bezierCurveTo(300, y - 30, 900, y + 30, 1200, y);
        g.stroke();
      }
      out.push(c.toDataURL("image/jpeg", 0.95));
    }
    return out;
  }, count);
  await context.close();
  return urls.map((u) => Buffer.from(u.slice(u.indexOf(",") + 1), "base64"));
}

/** Files below `dir` whose names end with `ext`. */
function filesBelow(dir: string, ext: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, encoding: "utf8" }).filter((f) => f.endsWith(ext));
}

let h: Harness;
let lib: string;
let series: string;
describe("the Optimize view", () => {
  beforeAll(async () => {
    h = await startHarness();
    lib = join(h.home, "library");
    series = join(lib, "Series");
    const pages = await jpegPages(h, 6);
    pages.forEach((bytes, i) => {
      const chapter = join(series, `Chapter ${i < 3 ? 1 : 2}`);
      mkdirSync(chapter, { recursive: true });
      writeFileSync(join(chapter, `${String((i % 3) + 1).padStart(3, "0")}.jpg`), bytes);
    });
  });
  afterAll(async () => {
    await h?.close();
  });

  it("optimises a chosen folder with the recommendation, lists the run and undoes it", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: pickFolder(series) });
    await page.goto(h.base);
    // The library root is what the back end's guard lets the undo delete inside.
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await page.waitForSelector('nav[aria-label="Sections"] [data-section]');

    await page.keyboard.press("4");
    await page.getByRole("heading", { name: "Optimize", level: 1 }).waitFor();
    await page.getByRole("button", { name: "Browse" }).click();
    await expect.poll(() => page.locator(".pln-opt-path").first().textContent()).toBe(series);
    await page.getByText("6 images · average", { exact: false }).waitFor({ timeout: 30_000 });

    const recommended = page.getByRole("button", { name: "Recommended" });
    await expect.poll(() => recommended.getAttribute("aria-pressed")).toBe("true");
    await expect.poll(() => page.locator(".pln-opt-summary").textContent()).toMatch(/^WEBP · q82/);
    const estimate = page.locator(".pln-opt-card", { hasText: "Estimated result" });
    await expect
      .poll(() => estimate.locator(".pln-opt-figure").textContent(), { timeout: 30_000 })
      .toMatch(/ (B|KB|MB)$/);
    await shot(page, "optimize-ready");

    await page.getByRole("button", { name: "Optimize images" }).click();
    const result = page.locator(".pln-opt-result-head");
    await expect.poll(() => result.textContent(), { timeout: 60_000 }).toMatch(/^6 images optimized/);
    const out = join(series, "optimized images (webp)");
    expect(filesBelow(out, ".webp")).toHaveLength(6);
    await shot(page, "optimize-result");

    await page.getByRole("button", { name: "History" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.getByText("History · 1").waitFor();
    expect(await dialog.getByText("Series", { exact: true }).count()).toBe(1);
    await dialog.getByRole("button", { name: "Close" }).click();

    await page.getByRole("button", { name: "Undo (delete output)" }).click();
    await page.getByRole("button", { name: "Yes, delete" }).click();
    await page.getByText("Optimized output removed.").waitFor();
    expect(existsSync(out)).toBe(false);
    expect(filesBelow(series, ".jpg")).toHaveLength(6);
    expect(errors).toEqual([]);
    await context.close();
  });
});
