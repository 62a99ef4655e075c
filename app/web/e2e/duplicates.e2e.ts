// The Duplicates view against the real back end: a series with a page repeated in two chapter folders and
// a CBZ chapter, scanned for exact copies, the copies picked and deleted (a loose file and a CBZ entry).
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { png, storedZip } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const TITLE = "Echo Bay";
const credits = png(60, 90, [200, 40, 40], true);

// A series folder that mixes chapter folders and archives lists only its folders, so the chapters sit in two
// arcs: folders in one, the CBZ in the other (whose picture folder makes it count as an arc).
function makeSeries(root: string): string {
  const dir = join(root, TITLE);
  const arc1 = join(dir, "Arc 1");
  const arc2 = join(dir, "Arc 2");
  for (const c of [1, 2]) mkdirSync(join(arc1, `Chapter ${c}`), { recursive: true });
  mkdirSync(join(arc2, "Extras"), { recursive: true });
  writeFileSync(join(arc1, "Chapter 1", "001.png"), credits);
  writeFileSync(join(arc1, "Chapter 1", "002.png"), png(60, 90, [20, 120, 40]));
  writeFileSync(join(arc1, "Chapter 2", "001.png"), credits);
  writeFileSync(join(arc1, "Chapter 2", "002.png"), png(60, 90, [20, 40, 160]));
  writeFileSync(join(arc2, "Extras", "001.png"), png(60, 90, [90, 90, 90]));
  writeFileSync(
    join(arc2, "Chapter 3.cbz"),
    storedZip([
      ["001.png", credits],
      ["002.png", png(60, 90, [220, 200, 30])],
    ]),
  );
  return dir;
}

let h: Harness;
let lib: string;
beforeAll(async () => {
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-dedup-"));
  makeSeries(lib);
});
afterAll(async () => {
  await h?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

describe("the Duplicates view", () => {
  it("finds a page repeated across chapters and deletes its copies from a folder and a CBZ", async () => {
    const { page, context, errors } = await h.newPage();
    await page.setViewportSize({ width: 1340, height: 880 });
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await page.getByRole("button", { name: TITLE, exact: true }).first().waitFor({ timeout: 20_000 });

    const rail = page.locator("nav.pln-rail");
    const entry = rail.getByRole("button", { name: "Duplicates", exact: true });
    if (!(await entry.isVisible())) await rail.getByRole("button", { name: /Tools/ }).first().click();
    await entry.click();
    await page.getByRole("heading", { name: "Duplicate pages" }).waitFor();
    await shot(page, "duplicates-start");

    await page
      .getByRole("list", { name: "Series to scan" })
      .getByRole("button", { name: new RegExp(TITLE) })
      .click();
    await page.getByRole("button", { name: "Scan", exact: true }).click();
    await page.getByText("1 group · 2 copies").waitFor({ timeout: 20_000 });
    await page.getByText("6 pages · 3 chapters scanned").waitFor();

    await page.getByRole("button", { name: "Select copies" }).first().click();
    await page.getByRole("button", { name: "Preview Chapter 3.cbz, 001.png" }).click();
    await page.getByRole("img", { name: "Chapter 3.cbz, 001.png" }).waitFor();
    await shot(page, "duplicates-groups");

    // One copy is a loose file, the other a page inside a CBZ: not all of it goes to the Trash.
    await page.getByRole("button", { name: "Remove pages" }).click();
    await page.getByRole("dialog").getByText("Delete 2 pages?").waitFor();
    await page.getByRole("dialog").getByRole("button", { name: "Remove pages" }).click();
    await page.getByText("Deleted 2 pages · 1 archive rewritten.").waitFor({ timeout: 20_000 });
    await page.getByText("No duplicates found").waitFor();
    expect(existsSync(join(lib, TITLE, "Arc 1", "Chapter 1", "001.png"))).toBe(true);
    expect(existsSync(join(lib, TITLE, "Arc 1", "Chapter 2", "001.png"))).toBe(false);
    const cbz = readFileSync(join(lib, TITLE, "Arc 2", "Chapter 3.cbz")).toString("latin1");
    expect(cbz.includes("001.png")).toBe(false);
    expect(cbz.includes("002.png")).toBe(true);
    await shot(page, "duplicates-deleted");
    expect(errors).toEqual([]);
    await context.close();
  });
});
