// The series view and the Add library dialog against the real back end: volume rows of two CBZ volumes
// with inner chapters plus loose chapter archives, a volume marked read across a reload, deleting the
// series to the Trash, a series folder removed while its view is open, and a network address where nothing listens.
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { pages, PNG, storedZip } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const TITLE = "Ember Road";
const OTHER = "Flint Hollow";

function makeSeries(root: string): string {
  const dir = join(root, TITLE);
  mkdirSync(dir, { recursive: true });
  const volume = (chapters: number[]) =>
    storedZip(chapters.flatMap((c) => pages(2).map((p): [string, Buffer] => [`Chapter ${c}/${p}`, PNG])));
  writeFileSync(join(dir, `${TITLE} Vol. 01.cbz`), volume([1, 2]));
  writeFileSync(join(dir, `${TITLE} Vol. 02.cbz`), volume([3, 4]));
  for (const c of [5, 6]) writeFileSync(join(dir, `Chapter ${c}.cbz`), storedZip(pages(2).map((p) => [p, PNG])));
  for (const c of [1, 2]) {
    mkdirSync(join(root, OTHER, `Chapter ${c}`), { recursive: true });
    writeFileSync(join(root, OTHER, `Chapter ${c}`, "001.png"), PNG);
  }
  return dir;
}

async function openSeries(page: Page, title = TITLE) {
  await page.getByRole("button", { name: title, exact: true }).first().click({ timeout: 20_000 });
  await page.getByRole("heading", { name: title }).waitFor();
}

let h: Harness;
let lib: string;
beforeAll(async () => {
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-series-"));
  makeSeries(lib);
});
afterAll(async () => {
  await h?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

describe("the series view", () => {
  it("shows the volumes and chapter groups, keeps a volume read across a reload, deletes to the Trash, and leaves with a removed folder", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await openSeries(page);

    const card = (n: string) => page.getByRole("button", { name: `VOL.${n}`, exact: true });
    await card("01").waitFor();
    await card("02").waitFor();
    await expect
      .poll(() => card("01").locator(".pln-vol-cover").getAttribute("data-cover"))
      .toMatch(/^reader:\/\/localhost\/\?.*&c=0&/);
    expect(await card("02").locator(".pln-vol-cover").getAttribute("data-cover")).toMatch(/&c=2&/);
    await shot(page, "series-volumes");

    await page.getByRole("tab", { name: /Chapters/ }).click();
    const groups = await page.locator(".pln-ch-group-head").allTextContents();
    expect(groups.slice(0, 2)).toEqual(["▾Vol. 01Ch. 1–20/2", "▾Vol. 02Ch. 3–40/2"]);
    expect(await page.getByRole("button", { name: "3", exact: true }).getAttribute("title")).toBe("Chapter 3 · unread");
    await shot(page, "series-chapters");

    await page.getByRole("tab", { name: /Volumes/ }).click();
    await card("01").hover();
    await page.getByRole("button", { name: "VOL.01 options" }).click();
    await page.getByRole("menuitem", { name: "Mark read" }).click();
    await card("01").getByText("✓ Read").waitFor();

    await page.reload();
    await openSeries(page);
    await card("01").getByText("✓ Read").waitFor();
    expect(await card("02").getByText("✓ Read").count()).toBe(0);
    await page.getByRole("button", { name: "List view" }).click();
    await page.getByText("✓ Read").first().waitFor();
    await shot(page, "series-list");
    await page.getByRole("button", { name: "Grid view" }).click();

    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: /Delete series/ }).click();
    await page.getByRole("button", { name: "Move to Trash" }).click();
    await page.getByText(`Moved ${TITLE} to the Trash.`).waitFor();
    await page.getByRole("heading", { name: TITLE }).waitFor({ state: "detached" });
    expect(existsSync(join(lib, TITLE))).toBe(false);
    expect(existsSync(join(h.home, "data", "Trash", "files", TITLE))).toBe(true);

    // A series folder removed behind the open view takes the view with it.
    await openSeries(page, OTHER);
    rmSync(join(lib, OTHER), { recursive: true, force: true });
    await page
      .getByText("That series is no longer on disk — it was removed from the library.")
      .waitFor({ timeout: 20_000 });
    await page.getByRole("heading", { name: OTHER }).waitFor({ state: "detached" });

    // The library is empty now; its button opens "Add library".
    await page.getByRole("button", { name: "Choose folder…" }).click();
    await page.getByRole("button", { name: /Network storage/ }).click();
    await page.getByLabel("Server address").fill("127.0.0.9/manga");
    await page.getByRole("button", { name: "Connect" }).click();
    const alert = page.getByRole("alert");
    await expect
      .poll(() => alert.textContent())
      .toContain(
        "Couldn't reach 127.0.0.9 over SMB (port 445) or WebDAV (port 443). Check the address, that the server has it turned on, and that your network doesn't block it.",
      );
    await shot(page, "add-library-unreachable");
    expect(errors).toEqual([]);
    await context.close();
  });
});
