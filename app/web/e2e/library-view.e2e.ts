// The library view against the real back end on 40 generated series: covers through the reader route,
// search, exclude and restore, the scroll position, and a bulk delete into the trash.
import { existsSync, mkdirSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { png } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const title = (i: number) => `Series ${String(i).padStart(2, "0")}`;

let h: Harness;
let lib: string;
beforeAll(async () => {
  h = await startHarness();
  // Inside the back end's home, so the trash is the one under its data folder.
  lib = join(h.home, "library");
  for (let i = 1; i <= 40; i++) {
    const colour: [number, number, number] = [(i * 47) % 200, (i * 89) % 200, (i * 131) % 200];
    for (const ch of ["Chapter 1", "Chapter 2"]) {
      mkdirSync(join(lib, title(i), ch), { recursive: true });
      writeFileSync(join(lib, title(i), ch, "001.png"), png(120, 180, colour, true));
    }
  }
});
afterAll(async () => {
  await h?.close();
});

const count = (page: Page) => page.locator(".pln-library-count").textContent();
const mainScroll = (page: Page) => page.evaluate(() => document.querySelector(".pln-main")!.scrollTop);
// Scrolls the main area and waits out the sticky toolbar's view transition, which takes the page's clicks.
async function scrollMain(page: Page, y: number) {
  await page.evaluate((top) => document.querySelector(".pln-main")!.scrollTo(0, top), y);
  await expect.poll(() => mainScroll(page)).toBe(y);
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await expect.poll(() => page.evaluate(() => document.documentElement.hasAttribute("data-toolbar-vt"))).toBe(false);
}

/** Every card whose cover lies in the visible area, with whether its image has pixels. */
const visibleCovers = (page: Page) =>
  page.evaluate(() => {
    const out: { title: string; ok: boolean }[] = [];
    for (const card of document.querySelectorAll<HTMLElement>(".pln-card")) {
      const r = card.getBoundingClientRect();
      if (r.bottom <= 0 || r.top >= window.innerHeight) continue;
      const img = card.querySelector<HTMLImageElement>("img");
      out.push({
        title: card.querySelector(".pln-card-btn")!.getAttribute("aria-label")!,
        ok: !!img && img.complete && img.naturalWidth > 0,
      });
    }
    return out;
  });

describe("the library view", () => {
  it("shows covers, searches, excludes and restores, keeps its place and deletes into the trash", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await expect.poll(() => count(page), { timeout: 30_000 }).toBe("40 series");

    // Real thumbnails, through the bridge's reader route.
    await expect
      .poll(
        async () => {
          const covers = await visibleCovers(page);
          return covers.length > 0 && covers.every((c) => c.ok);
        },
        { timeout: 30_000 },
      )
      .toBe(true);
    const src = await page.locator(".pln-card img").first().getAttribute("src");
    expect(src).toMatch(new RegExp(`^http://127\\.0\\.0\\.1:${h.port}/reader/\\?.*&t=2.*&token=`));
    const forbidden = await page.evaluate((u) => fetch(u.replace(/&token=[^&]*/, "")).then((r) => r.status), src!);
    expect(forbidden).toBe(403);

    await shot(page, "library-grid");

    // Search narrows.
    const search = page.locator("#lib-search-input");
    await search.fill("series 1");
    await expect.poll(() => count(page)).toBe("10 series");
    await search.fill("");
    await expect.poll(() => count(page)).toBe("40 series");

    // Exclude one series, then add it back from the Excluded filter.
    const card = (t: string) =>
      page.locator(".pln-card").filter({ has: page.getByRole("button", { name: t, exact: true }) });
    await card(title(2)).hover();
    await page.getByRole("button", { name: `Select ${title(2)}` }).click();
    await page.getByRole("toolbar", { name: "Selection actions" }).getByRole("button", { name: "Exclude" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Exclude" }).click();
    await expect.poll(() => count(page)).toBe("39 series");
    await page.getByRole("button", { name: "Filters" }).click();
    await page
      .getByRole("dialog", { name: "Filters" })
      .getByRole("button", { name: /Excluded/ })
      .click();
    await expect.poll(() => count(page)).toBe("1 series");
    await page.keyboard.press("Escape");
    await card(title(2)).hover();
    await page.getByRole("button", { name: `Select ${title(2)}` }).click();
    await page.getByRole("button", { name: "Add back to library" }).click();
    await expect.poll(() => count(page)).toBe("40 series");

    // The scroll position survives opening a series; the rail's Library entry starts at the top.
    await scrollMain(page, 700);
    const target = await page.evaluate(() => {
      for (const b of document.querySelectorAll<HTMLElement>(".pln-card-btn")) {
        const r = b.getBoundingClientRect();
        if (r.top > 150 && r.bottom < window.innerHeight - 20) return b.getAttribute("aria-label");
      }
      return null;
    });
    await page.getByRole("button", { name: target!, exact: true }).click();
    await expect.poll(() => page.locator(".pln-titlebar-title").textContent()).toBe(target);
    await page.getByRole("button", { name: "← Library" }).click();
    await expect.poll(() => mainScroll(page)).toBe(700);
    await page.getByRole("button", { name: target!, exact: true }).click();
    await expect.poll(() => page.locator(".pln-titlebar-title").textContent()).toBe(target);
    await page.locator("nav.pln-rail").getByRole("button", { name: "Library", exact: true }).click();
    await expect.poll(() => mainScroll(page)).toBe(0);
    // So does the key 1, from the series view.
    await scrollMain(page, 700);
    await page.getByRole("button", { name: target!, exact: true }).click();
    await expect.poll(() => page.locator(".pln-titlebar-title").textContent()).toBe(target);
    await page.keyboard.press("1");
    await expect.poll(() => page.locator(".pln-titlebar-title").textContent()).toBe("Library");
    await expect.poll(() => mainScroll(page)).toBe(0);

    // Bulk delete of two series moves their folders into the trash.
    for (const i of [3, 4]) {
      await card(title(i)).hover();
      await page.getByRole("button", { name: `Select ${title(i)}` }).click();
    }
    await page.getByRole("toolbar", { name: "Selection actions" }).getByRole("button", { name: "Delete" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Move to Recycle Bin" }).click();
    await expect.poll(() => count(page), { timeout: 20_000 }).toBe("38 series");
    const trash = join(h.home, "data", "Trash", "files");
    expect(readdirSync(trash).sort()).toEqual([title(3), title(4)]);
    expect(existsSync(join(lib, title(3)))).toBe(false);
    expect(errors).toEqual([]);
    await context.close();
  });
});
