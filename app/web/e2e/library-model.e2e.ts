// The library model against the real back end: the start-up scan fills the library cache from disk, a
// series copied in later arrives by itself, and a reload shows the saved list.
import { cpSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pages, PNG, storedZip } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

/** Three series: chapter folders, CBZ chapters, and one CBZ volume holding three chapter folders. */
function makeLibrary(root: string) {
  for (const ch of ["Chapter 1", "Chapter 2", "Chapter 3"]) {
    mkdirSync(join(root, "Ash Garden", ch), { recursive: true });
    for (const p of pages(2)) writeFileSync(join(root, "Ash Garden", ch, p), PNG);
  }
  mkdirSync(join(root, "Brass Tide"), { recursive: true });
  for (let c = 1; c <= 4; c++)
    writeFileSync(join(root, "Brass Tide", `Chapter ${c}.cbz`), storedZip(pages(3).map((p) => [p, PNG])));
  mkdirSync(join(root, "Cinder Vale"), { recursive: true });
  const inner = [1, 2, 3].flatMap((c) => pages(2).map((p): [string, Buffer] => [`Chapter ${c}/${p}`, PNG]));
  writeFileSync(join(root, "Cinder Vale", "Cinder Vale Vol. 01.cbz"), storedZip(inner));
}

interface Saved {
  title: string;
  path: string;
  chapters: number;
}

const summary = (list: unknown): Saved[] =>
  (Array.isArray(list) ? (list as Saved[]) : [])
    .map(({ title, path, chapters }) => ({ title, path, chapters }))
    .sort((a, b) => a.title.localeCompare(b.title));

/** The library cache as the page keeps it: the key-value store's "library" and the local-storage mirror. */
function savedLists(page: Page) {
  return page.evaluate(async () => {
    const kv = await new Promise<unknown>((res) => {
      const open = indexedDB.open("pagelin", 1);
      open.onerror = () => res(null);
      open.onsuccess = () => {
        try {
          const get = open.result.transaction("kv", "readonly").objectStore("kv").get("library");
          get.onsuccess = () => res(get.result ?? null);
          get.onerror = () => res(null);
        } catch {
          res(null);
        }
      };
    });
    const mirror = localStorage.getItem("pagelin.library");
    return { kv, mirror: mirror ? JSON.parse(mirror) : null };
  });
}

let h: Harness;
let lib: string;
let spare: string;
beforeAll(async () => {
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-library-"));
  spare = mkdtempSync(join(tmpdir(), "pagelin-spare-"));
  makeLibrary(lib);
  mkdirSync(join(spare, "Dune Harbor", "Chapter 1"), { recursive: true });
  writeFileSync(join(spare, "Dune Harbor", "Chapter 1", "001.png"), PNG);
  mkdirSync(join(spare, "Dune Harbor", "Chapter 2"), { recursive: true });
  writeFileSync(join(spare, "Dune Harbor", "Chapter 2", "001.png"), PNG);
});
afterAll(async () => {
  await h?.close();
  for (const d of [lib, spare]) if (d) rmSync(d, { recursive: true, force: true });
});

describe("the library on disk", () => {
  it("is scanned at start, follows a series copied in, and shows the saved list after a reload", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();

    const expected = [
      { title: "Ash Garden", path: join(lib, "Ash Garden"), chapters: 3 },
      { title: "Brass Tide", path: join(lib, "Brass Tide"), chapters: 4 },
      { title: "Cinder Vale", path: join(lib, "Cinder Vale"), chapters: 3 },
    ];
    await expect.poll(async () => summary((await savedLists(page)).kv), { timeout: 20_000 }).toEqual(expected);
    expect(summary((await savedLists(page)).mirror)).toEqual(expected);
    await expect.poll(() => page.locator(".pln-library-count").textContent()).toBe("3 series");

    cpSync(join(spare, "Dune Harbor"), join(lib, "Dune Harbor"), { recursive: true });
    const withFourth = [...expected, { title: "Dune Harbor", path: join(lib, "Dune Harbor"), chapters: 2 }];
    await expect.poll(async () => summary((await savedLists(page)).kv), { timeout: 20_000 }).toEqual(withFourth);
    await expect.poll(() => page.locator(".pln-library-count").textContent()).toBe("4 series");

    await shot(page, "library-count");

    // The saved list shows before any back-end answer: the reload's first paint already counts it.
    await page.evaluate(() => localStorage.removeItem("pagelin.roots"));
    await page.reload();
    await expect.poll(() => page.locator(".pln-library-count").textContent()).toBe("4 series");
    expect(errors).toEqual([]);
    await context.close();
  });
});
