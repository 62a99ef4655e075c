// The reader against the real back end: the right image on every step, crossing chapters, zoom across turns,
// one page per trackpad swipe, the bars, resuming after a reload, the long strip and book mode.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { png } from "./fixtures";
import { resumeFromSpotlight, shot, startHarness, type Harness } from "./harness";

/** Two chapters of four pages, every page a width of its own. */
const WIDTHS = [
  [410, 420, 430, 440],
  [450, 460, 470, 480],
];

function makeLibrary(root: string) {
  WIDTHS.forEach((widths, c) => {
    const dir = join(root, "Ink Atlas", `Chapter ${c + 1}`);
    mkdirSync(dir, { recursive: true });
    widths.forEach((w, p) => writeFileSync(join(dir, `${String(p + 1).padStart(3, "0")}.png`), png(w, 600)));
  });
  // A third chapter: the series is still being read after the first two.
  mkdirSync(join(root, "Ink Atlas", "Chapter 3"), { recursive: true });
  for (let p = 0; p < 4; p++) writeFileSync(join(root, "Ink Atlas", "Chapter 3", `00${p + 1}.png`), png(490, 600));
  const strip = join(root, "Long Road", "Chapter 1");
  mkdirSync(strip, { recursive: true });
  for (let p = 0; p < 60; p++)
    writeFileSync(join(strip, `${String(p + 1).padStart(3, "0")}.png`), png(300, 500 + (p % 7) * 20));
  mkdirSync(join(root, "Long Road", "Chapter 2"), { recursive: true });
  writeFileSync(join(root, "Long Road", "Chapter 2", "001.png"), png(300, 500));
}

let h: Harness;
let lib: string;
beforeAll(async () => {
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-reader-"));
  makeLibrary(lib);
});
afterAll(async () => {
  await h?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

async function openLibrary(page: Page, stored: Record<string, string> = {}) {
  await page.goto(h.base);
  await page.evaluate(
    ([root, more]) => {
      localStorage.setItem("pagelin.roots", JSON.stringify([root]));
      for (const [k, v] of Object.entries(more)) localStorage.setItem(k, v);
    },
    [lib, stored] as const,
  );
  await page.reload();
  await expect.poll(() => page.locator(".pln-library-count").textContent()).toBe("2 series");
}

/** The natural widths of the page images on screen, once loaded. */
const shownWidths = (page: Page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLImageElement>("img.pln-page-img")).map((i) =>
      i.complete ? i.naturalWidth : -1,
    ),
  );

const inProgress = (key: string, chapterIndex: number, pageIndex: number) =>
  JSON.stringify({ [key]: { read: 1, chapterIndex, pageIndex, chapterPages: { [chapterIndex]: pageIndex } } });

const progress = (page: Page, title: string) =>
  page.evaluate(
    (key) => {
      const all = JSON.parse(localStorage.getItem("pagelin.progress") ?? "{}");
      const r = all[key] ?? {};
      return [r.chapterIndex, r.pageIndex];
    },
    `t:${title.toLowerCase().replace(/ /g, "-")}`,
  );

/** Shows the top bar as a user does, by pointing at its hot zone, and opens the settings panel. */
async function openSettings(page: Page) {
  const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
  await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
  await page.getByRole("button", { name: "Reader settings" }).click();
}

const zoomScale = (page: Page) =>
  page.evaluate(
    () =>
      (document.querySelector(".pln-zoom-layer") as HTMLElement | null)?.style.transform.match(
        /scale\(([\d.]+)\)/,
      )?.[1],
  );

describe("the reader", () => {
  it("shows the right page on every step, across chapters, and keeps what it should", async () => {
    const { page, context, errors } = await h.newPage();
    await openLibrary(page, { "pagelin.progress": inProgress("t:ink-atlas", 0, 0) });
    await resumeFromSpotlight(page, "Ink Atlas");
    const chapter = page.getByRole("button", { name: "Chapter", exact: true });
    for (let c = 0; c < 2; c++)
      for (let p = 0; p < 4; p++) {
        await expect.poll(() => shownWidths(page)).toEqual([WIDTHS[c][p]]);
        await expect.poll(() => chapter.textContent()).toContain(`${c + 1}`);
        if (c === 0 && p === 0) {
          await shot(page, "reader-single");
        }
        await page.keyboard.press("ArrowRight");
      }
    // On into the third chapter.
    await expect.poll(() => shownWidths(page)).toEqual([490]);
    expect(await progress(page, "Ink Atlas")).toEqual([2, 0]);

    // Back to the start of chapter 2, then a double-click zoom that a turn undoes.
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => shownWidths(page)).toEqual([WIDTHS[1][3]]);
    await page.keyboard.press("Home");
    await expect.poll(() => shownWidths(page)).toEqual([WIDTHS[1][0]]);
    const box = page.locator(".pln-page-box");
    await box.dblclick();
    await expect.poll(() => zoomScale(page)).toBe("2.5");
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => shownWidths(page)).toEqual([WIDTHS[1][1]]);
    await expect.poll(() => zoomScale(page)).toBe("1");

    // 150 % chosen in the settings survives turns.
    await openSettings(page);
    await page.getByLabel("Zoom percent").fill("150");
    await page.getByLabel("Zoom percent").press("Enter");
    await page.keyboard.press("Escape");
    await expect.poll(() => zoomScale(page)).toBe("1.5");
    await page.keyboard.press("ArrowLeft");
    await expect.poll(() => shownWidths(page)).toEqual([WIDTHS[1][0]]);
    await expect.poll(() => zoomScale(page)).toBe("1.5");
    // Back to 100 % for the swipe.
    await openSettings(page);
    await page.getByLabel("Zoom percent").fill("100");
    await page.getByLabel("Zoom percent").press("Enter");
    await page.keyboard.press("Escape");
    await expect.poll(() => zoomScale(page)).toBe("1");

    // One 200 px horizontal trackpad stroke turns one page: ten wheel events 10 ms apart, sent from the page
    // so a busy machine cannot stretch the stroke into two.
    const b = (await box.boundingBox())!;
    await page.evaluate(
      async ([x, y]) => {
        const target = document.elementFromPoint(x, y)!;
        for (let i = 0; i < 10; i++) {
          target.dispatchEvent(
            new WheelEvent("wheel", { deltaX: 20, deltaY: 0, clientX: x, clientY: y, bubbles: true, cancelable: true }),
          );
          await new Promise((r) => setTimeout(r, 10));
        }
      },
      [b.x + b.width / 2, b.y + b.height / 2],
    );
    await expect.poll(() => shownWidths(page)).toEqual([WIDTHS[1][1]]);
    await page.waitForTimeout(400);
    expect(await shownWidths(page)).toEqual([WIDTHS[1][1]]);

    // A click opens the bars; they go again on their own (after 3.5 s).
    await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
    await expect.poll(() => page.locator(".pln-reader.pln-bars-open").count()).toBe(1);
    await expect.poll(() => page.locator(".pln-reader.pln-bars-open").count()).toBe(0);

    // A reload resumes at the same page.
    expect(await progress(page, "Ink Atlas")).toEqual([1, 1]);
    await page.reload();
    await resumeFromSpotlight(page, "Ink Atlas");
    await expect.poll(() => shownWidths(page)).toEqual([WIDTHS[1][1]]);

    // Book mode flips.
    await openSettings(page);
    await page.getByRole("switch", { name: "Book mode" }).check();
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".stf__parent").count()).toBe(1);
    // The spread fits the reading area: a wide window used to draw each page from the width alone, taller
    // than the area, and cut it at top and bottom.
    await page.setViewportSize({ width: 1340, height: 700 });
    const spill = () =>
      page.evaluate(() => {
        const area = document.querySelector(".pln-reader-area")!.getBoundingClientRect();
        const shown = [...document.querySelectorAll<HTMLElement>(".stf__item")].filter((e) => e.offsetHeight > 0);
        return shown.length === 0
          ? ["no page shown"]
          : shown
              .map((e) => e.getBoundingClientRect())
              .filter((r) => r.top < area.top - 1 || r.bottom > area.bottom + 1)
              .map((r) => `${r.width}x${r.height} at ${r.top} in ${area.top}-${area.bottom}`);
      });
    await expect.poll(spill).toEqual([]);
    await page.setViewportSize({ width: 1340, height: 880 });
    await expect.poll(spill).toEqual([]);
    await shot(page, "reader-book");
    // Opening the book moves nothing; a flip moves on.
    await page.waitForTimeout(1000);
    expect(await progress(page, "Ink Atlas")).toEqual([1, 1]);
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => progress(page, "Ink Atlas")).toEqual([1, 2]);
    // Once the flip has ended nothing moves, and no frame is asked for (the page curl used to redraw at
    // display rate for ever, also after leaving book mode): counted over thirty frames of the test's own.
    const framesAsked = () =>
      page.evaluate(
        () =>
          new Promise<number>((resolve) => {
            const real = window.requestAnimationFrame.bind(window);
            let asked = 0;
            window.requestAnimationFrame = (cb) => (asked++, real(cb));
            let seen = 0;
            const count = () => {
              if (++seen < 30) return void real(count);
              window.requestAnimationFrame = real;
              resolve(asked);
            };
            real(count);
          }),
      );
    await expect.poll(framesAsked).toBe(0);
    await openSettings(page);
    await page.getByRole("switch", { name: "Book mode" }).uncheck();
    await page.keyboard.press("Escape");
    await expect.poll(() => page.locator(".stf__parent").count()).toBe(0);
    await expect.poll(framesAsked).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("the long strip seeks page 40 of 60 and reports pages while scrolling", async () => {
    const { page, context, errors } = await h.newPage();
    // The series was left at page 40: the strip opens there.
    await openLibrary(page, {
      "pagelin.reader.mode": "webtoon",
      "pagelin.progress": inProgress("t:long-road", 0, 40),
    });
    await resumeFromSpotlight(page, "Long Road");
    await expect.poll(() => page.locator(".pln-strip-img").count()).toBe(60);
    const top = () =>
      page.evaluate(() => {
        const el = document.querySelector(".pln-strip-scroll")!;
        const img = el.querySelector<HTMLElement>('[data-page="40"]')!;
        return Math.abs(el.scrollTop - img.offsetTop) <= 2;
      });
    await expect.poll(top).toBe(true);
    // Pages up to 40 were asked at once; it stays settled.
    await page.waitForTimeout(1500);
    expect(await top()).toBe(true);
    await shot(page, "reader-strip");
    // Scrolling on reports the page in view.
    const strip = page.locator(".pln-strip-scroll");
    const sb = (await strip.boundingBox())!;
    await page.mouse.move(sb.x + sb.width / 2, sb.y + sb.height / 2);
    for (let i = 0; i < 20; i++) await page.mouse.wheel(0, 400);
    await expect.poll(async () => (await progress(page, "Long Road"))[1]).toBeGreaterThan(40);
    expect(errors).toEqual([]);
    await context.close();
  });
});
