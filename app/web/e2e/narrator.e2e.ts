// The narrator in the reader against the real back end: the page's bubbles come from a scripted ocr_page,
// the system voice (espeak-ng behind plugin:speech|speak) is decoded and played, the frame sits on the
// bubble being read, and the page turns once it is read; a Kokoro voice package put in place by hand is
// offered and speaks through ONNX Runtime.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot, startHarness, type Harness } from "./harness";

const TITLE = "Quiet Harbor";
const BUBBLE = { text: "Good morning.", x: 0.2, y: 0.1, w: 0.4, h: 0.15 };

// ocr_page answered here; every other message goes to the back end. Played sounds are counted.
const CHANNEL = `(() => {
  const ch = window.webkit.messageHandlers.pagelin;
  const post = ch.postMessage.bind(ch);
  window.__ocr = [];
  window.__played = [];
  ch.postMessage = (text) => {
    const msg = JSON.parse(String(text).slice(String(text).indexOf("\\n") + 1));
    if (msg.cmd === "ocr_page") {
      window.__ocr.push(msg.args);
      return Promise.resolve(JSON.stringify({ id: msg.id, ok: true, value: [${JSON.stringify(BUBBLE)}] }));
    }
    return post(text);
  };
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    window.__played.push(this.buffer ? this.buffer.duration : 0);
    return start.apply(this, args);
  };
})();`;

let h: Harness;
let lib = "";

async function drawPages(page: Page, count: number): Promise<Buffer[]> {
  const urls = await page.evaluate((count) => {
    return Array.from({ length: count }, (_, n) => {
      const c = document.createElement("canvas");
      c.width = 600;
      c.height = 900;
      const g = c.getContext("2d")!;
      g.fillStyle = "#fff";
      g.fillRect(0, 0, 600, 900);
      g.fillStyle = "#000";
      g.font = "40px sans-serif";
      g.fillText(`Page ${n + 1}`, 200, 450);
      return c.toDataURL("image/png");
    });
  }, count);
  return urls.map((u) => Buffer.from(u.split(",")[1], "base64"));
}

beforeAll(async () => {
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-narrator-"));
  const { page } = await h.newPage();
  const images = await drawPages(page, 3);
  await page.close();
  const dir = join(lib, TITLE, "Chapter 1");
  mkdirSync(dir, { recursive: true });
  images.forEach((png, i) => writeFileSync(join(dir, `${String(i + 1).padStart(3, "0")}.png`), png));
  layVoicePackage(join(h.home, "data", "com.pagelin.desktop", "kokoro"));
});

// Debian's espeak-ng, the stand-in model with 600 samples of a tone per token id, and one voice.
function layVoicePackage(dir: string) {
  mkdirSync(join(dir, "espeak"), { recursive: true });
  mkdirSync(join(dir, "voices"), { recursive: true });
  writeFileSync(join(dir, "VERSION"), "1.0\n");
  symlinkSync("/usr/bin/espeak-ng", join(dir, "espeak", "espeak-ng"));
  symlinkSync("/usr/lib/x86_64-linux-gnu/espeak-ng-data", join(dir, "espeak", "espeak-ng-data"));
  const script = resolve(__dirname, "../../media/testing/make_voice_graph.py");
  execFileSync("/usr/bin/python3", [script, "--per-token", "600", join(dir, "model.onnx")]);
  writeFileSync(join(dir, "voices", "af_test.bin"), Buffer.alloc(510 * 1024));
}
afterAll(async () => {
  await h?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

async function openReader(page: Page) {
  await page.goto(h.base);
  await page.evaluate(
    ({ root, key }) => {
      localStorage.setItem("pagelin.roots", JSON.stringify([root]));
      localStorage.setItem(
        "pagelin.progress",
        JSON.stringify({ [key]: { read: 0.1, chapterIndex: 0, pageIndex: 0, chapterPages: { 0: 0 } } }),
      );
    },
    { root: lib, key: `t:${TITLE.toLowerCase().replace(/ /g, "-")}` },
  );
  await page.reload();
  await expect.poll(() => page.locator(".pln-library-count").textContent(), { timeout: 30_000 }).toBe("1 series");
  const pressed = () =>
    page.evaluate((want) => {
      const slide = document.querySelector(".pln-spot-slide");
      if (slide?.querySelector(".pln-spot-title")?.textContent !== want) return false;
      const button = Array.from(slide.querySelectorAll("button")).find((b) => b.textContent?.trim() === "Resume");
      button?.click();
      return !!button;
    }, TITLE);
  await expect.poll(pressed, { timeout: 30_000 }).toBe(true);
  await page.locator("img.pln-page-img").first().waitFor();
}

const shownPage = (page: Page) =>
  page.evaluate(() => {
    const src = document.querySelector<HTMLImageElement>("img.pln-page-img")?.src ?? "";
    return new URL(src).searchParams.get("pg");
  });

describe("the narrator", () => {
  it("reads the bubble with the system voice, frames it, then turns the page", async () => {
    const { page, errors } = await h.newPage({ channelScript: CHANNEL });
    await openReader(page);
    expect(await shownPage(page)).toBe("0");
    // The narrator's button shows once the system voices are listed.
    const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
    await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
    await page.getByRole("button", { name: "Start narrator" }).waitFor({ timeout: 60_000 });
    await page.mouse.move(zone.x + zone.width / 2, zone.y + 400);
    await page.keyboard.press("n");

    const frame = page.locator(".reader-narrator-box");
    await frame.waitFor({ timeout: 60_000 });
    await shot(page, "pagelin-narrator");
    const img = (await page.locator("img.pln-page-img").first().boundingBox())!;
    const box = (await frame.boundingBox())!;
    expect(box.x).toBeCloseTo(img.x + BUBBLE.x * img.width - 6, 0);
    expect(box.y).toBeCloseTo(img.y + BUBBLE.y * img.height - 6, 0);
    expect(box.width).toBeCloseTo(BUBBLE.w * img.width + 12, 0);
    // The page shown, and the next one asked for ahead.
    const asked = await page.evaluate(() =>
      (window as unknown as { __ocr: { pageIndex: number }[] }).__ocr.map((a) => a.pageIndex),
    );
    expect(asked).toEqual(expect.arrayContaining([0, 1]));

    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __played: number[] }).__played), { timeout: 120_000 })
      .toHaveLength(1);
    const [seconds] = await page.evaluate(() => (window as unknown as { __played: number[] }).__played);
    expect(seconds).toBeGreaterThan(0.3);
    await expect.poll(() => shownPage(page), { timeout: 60_000 }).toBe("1");
    expect(errors).toEqual([]);
  });

  it("offers a Kokoro voice package put in place and reads with it", async () => {
    const { page, errors } = await h.newPage({ channelScript: CHANNEL });
    await openReader(page);
    const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
    await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
    await page.getByRole("button", { name: "Narrator voice and speed" }).click();
    const sources = page.getByRole("radiogroup", { name: "Voices from" });
    await sources.getByRole("radio", { name: "Kokoro · built in" }).click();
    await expect.poll(() => page.locator(".pln-narrator-pop").textContent()).toContain("Remove Kokoro voices");
    await shot(page.locator(".pln-narrator-pop"), "pagelin-narrator-kokoro");
    await page.keyboard.press("Escape");
    await page.mouse.move(zone.x + zone.width / 2, zone.y + 400);
    await page.keyboard.press("n");
    await expect
      .poll(() => page.evaluate(() => (window as unknown as { __played: number[] }).__played), { timeout: 120_000 })
      .toHaveLength(1);
    // The stand-in model's tone: 600 samples at 24 kHz for each of the bubble's token ids.
    const [seconds] = await page.evaluate(() => (window as unknown as { __played: number[] }).__played);
    expect(seconds).toBeGreaterThan(0.3);
    expect(await page.locator(".pln-narrator-pop, .pln-narrator-note").allTextContents()).not.toContainEqual(
      expect.stringContaining("couldn't read the last bubble"),
    );
    expect(errors).toEqual([]);
  });
});
