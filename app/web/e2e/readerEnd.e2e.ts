// The reader at the end of what was downloaded, against the real back end, a local stand-in of the web
// service (the catalogue and its volume plan) and the stand-in Suwayomi: the last page of the last chapter
// shows the card offering the next volume, which queues it into the series' folder beside its chapters;
// once it is in, "Continue reading →" closes the card and reads on into it. A series read to the middle of
// a volume names the chapter missing from it, shows its download running and leads to it in Downloads.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeService } from "../test/fakes/service";
import { png, storedZip } from "./fixtures";
import { CLI, shot, startHarness, type Harness } from "./harness";
import { openSignedIn } from "./signedIn";
import { fakeLog, startSourceFake, steer, type Fake } from "./sourceFakes";

const TITLE = "Harbor Lights";
/** A series whose first volume is here only in part. */
const PART = "Tide Pools";
/** A series of whole volume archives with a gap: v01, v02 and v04. */
const GAP = "Drift Bay";
const GAP_VOLUMES = [1, 2, 4];
/** Every page a width of its own: chapter c, page p. */
const width = (c: number, p: number) => 300 + 10 * (c * 2 + p);

let service: FakeService;
let suwayomi: Fake;
let h: Harness;
let lib = "";
beforeAll(async () => {
  lib = mkdtempSync(join(tmpdir(), "pagelin-reader-end-"));
  for (let c = 0; c < 3; c++) {
    const dir = join(lib, TITLE, `Chapter 00${c + 1}`);
    mkdirSync(dir, { recursive: true });
    for (let p = 0; p < 2; p++) writeFileSync(join(dir, `00${p + 1}.png`), png(width(c, p), 420, [60, 90, 40 * c]));
  }
  for (let c = 0; c < 2; c++) {
    const dir = join(lib, PART, `Chapter 00${c + 1}`);
    mkdirSync(dir, { recursive: true });
    for (let p = 0; p < 2; p++) writeFileSync(join(dir, `00${p + 1}.png`), png(width(c, p), 420, [90, 60, 40 * c]));
  }
  for (const [c, v] of GAP_VOLUMES.entries()) {
    mkdirSync(join(lib, GAP), { recursive: true });
    const pages: [string, Buffer][] = [0, 1].map((p) => [`00${p + 1}.png`, png(width(c, p), 420, [40, 90, 60 * c])]);
    writeFileSync(join(lib, GAP, `${GAP} v0${v}.cbz`), storedZip(pages));
  }
  suwayomi = await startSourceFake("fake_suwayomi.py");
  await steer(suwayomi, {
    series: {
      "5": {
        title: TITLE,
        author: "Someone",
        chapters: [1, 2, 3, 4, 5, 6].map((n) => ({ number: n, name: `Chapter ${n}`, pages: 1 })),
      },
      "6": {
        title: PART,
        author: "Someone Else",
        chapters: [1, 2, 3, 4, 5].map((n) => ({ number: n, name: `Chapter ${n}`, pages: 1 })),
      },
    },
    hold: ["/api/v1/manga/6/chapter/3/page/0"],
  });
  service = await FakeService.start();
  service.catalogue.index = [
    { id: "7", title: TITLE, vols: 2, chaps: 6, status: "Ongoing", popularity: 10 },
    { id: "8", title: PART, vols: 2, chaps: 5, status: "Ongoing", popularity: 9 },
    { id: "9", title: GAP, vols: 4, chaps: 4, status: "Ongoing", popularity: 8 },
  ];
  service.catalogue.plans["7"] = [
    { n: 1, chapters: [1, 2, 3] },
    { n: 2, chapters: [4, 5, 6] },
  ];
  service.catalogue.plans["8"] = [
    { n: 1, chapters: [1, 2, 3] },
    { n: 2, chapters: [4, 5] },
  ];
  service.catalogue.plans["9"] = [1, 2, 3, 4].map((n) => ({ n, chapters: [n] }));
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url } });
});
afterAll(async () => {
  await h?.close();
  await service?.close();
  suwayomi?.stop();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

const shownWidths = (page: Page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLImageElement>("img.pln-page-img")).map((i) =>
      i.complete ? i.naturalWidth : -1,
    ),
  );

/** Every file under a folder, as paths relative to it. */
const filesUnder = (dir: string): string[] =>
  existsSync(dir)
    ? readdirSync(dir, { recursive: true, withFileTypes: true })
        .filter((e) => e.isFile())
        .map((e) => join(e.parentPath, e.name).slice(dir.length + 1))
        .sort()
    : [];

/** The chapters the reader lists for a series, as the back end answers, each with at least one page. */
function chapterLabelsOf(series: string): string[] {
  const out = spawnSync(CLI, ["invoke", "reader_chapters", JSON.stringify({ path: series })], { encoding: "utf8" });
  const line = out.stdout.trim().split("\n").pop() ?? "";
  if (!line.startsWith("OK ")) throw new Error(`reader_chapters failed: ${out.stdout}${out.stderr}`);
  const chapters = JSON.parse(line.slice(3)) as { label: string; page_count: number }[];
  return chapters.filter((c) => c.page_count > 0).map((c) => c.label);
}

describe("the end of what was downloaded", () => {
  it("offers the next volume or the missing chapters at the last page and queues them into the series' folder", async () => {
    const { page, context, errors } = await h.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    await openSignedIn(page, h.base, null, {
      "pagelin.roots": JSON.stringify([lib]),
      "pagelin.root": lib,
      "pagelin.suwayomi.url": suwayomi.url,
    });
    await page.keyboard.press("1");
    await page.getByRole("button", { name: TITLE, exact: true }).first().click({ timeout: 30_000 });
    await page.getByRole("button", { name: "Read", exact: true }).click();

    // No card on the way: only the last page of the last chapter shows it.
    const card = page.getByRole("region", { name: "End of what you downloaded" });
    const partCard = page.getByRole("region", { name: "This volume is incomplete" });
    for (let c = 0; c < 3; c++)
      for (let p = 0; p < 2; p++) {
        await expect.poll(() => shownWidths(page), { timeout: 30_000 }).toEqual([width(c, p)]);
        if (c === 2 && p === 1) break;
        expect(await card.count()).toBe(0);
        await page.keyboard.press("ArrowRight");
      }
    await card.getByRole("heading", { name: "Next up: Vol. 2" }).waitFor({ timeout: 30_000 });
    await card.getByText(TITLE, { exact: true }).waitFor();
    await shot(page, "reader-end-card");

    await card.getByRole("button", { name: "Download the next volume" }).click();
    await page.getByText("Added “Harbor Lights · Vol. 2” to the download queue.").waitFor();
    await card.getByRole("heading", { name: "Vol. 2 is ready" }).waitFor({ timeout: 60_000 });
    await shot(page, "reader-end-card-ready");
    // The source was asked for the volume's chapters alone, and they joined the series' own chapter folders.
    const asked = (await fakeLog(suwayomi)).map((r) => r.path).filter((p) => /\/chapter\/\d+\/page\//.test(p));
    expect(asked).toEqual([4, 5, 6].map((c) => `/api/v1/manga/5/chapter/${c}/page/0`));
    expect(filesUnder(join(lib, TITLE)).filter((f) => f.endsWith(".cbz"))).toEqual([]);

    // Readable: the reader lists the six chapters, and continuing opens the first downloaded one.
    await card.getByRole("button", { name: "Continue reading →" }).click();
    await card.waitFor({ state: "detached" });
    expect(chapterLabelsOf(join(lib, TITLE))).toEqual([
      "Chapter 001",
      "Chapter 002",
      "Chapter 003",
      "Chapter 0004",
      "Chapter 0005",
      "Chapter 0006",
    ]);
    await expect.poll(() => shownWidths(page), { timeout: 30_000 }).toEqual([4]);

    // A series read to the middle of a volume: the card names the chapters missing from it.
    await page.keyboard.press("Escape");
    await page.keyboard.press("1");
    await page.getByRole("button", { name: PART, exact: true }).first().click({ timeout: 30_000 });
    await page.getByRole("button", { name: "Read", exact: true }).click();
    await expect.poll(() => shownWidths(page), { timeout: 30_000 }).toEqual([width(0, 0)]);
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => shownWidths(page), { timeout: 30_000 }).toEqual([width(0, 1)]);
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => shownWidths(page), { timeout: 30_000 }).toEqual([width(1, 0)]);
    expect(await partCard.count()).toBe(0);
    await page.keyboard.press("ArrowRight");
    await partCard.getByRole("heading", { name: "Vol. 1 is missing chapters" }).waitFor({ timeout: 30_000 });
    await partCard.getByText("Missing chapter (1)").waitFor();
    await partCard.getByText("Ch. 3", { exact: true }).waitFor();
    await shot(page, "reader-end-card-incomplete");
    await partCard.getByRole("button", { name: "Download missing chapters" }).click();
    await page.getByText("Added “Tide Pools · Vol. 1 · 1 chapter” to the download queue.").waitFor();
    // The source holds the chapter's page: the card shows the download running and leads to it.
    await partCard.getByText("Downloading missing chapters…").waitFor({ timeout: 30_000 });
    await shot(page, "reader-end-card-downloading");
    await partCard.getByRole("button", { name: "View in Downloads" }).click();
    await page.getByRole("article", { name: "Tide Pools · Vol. 1 · 1 chapter" }).waitFor();
    await fetch(`${suwayomi.url}/_release`, { method: "POST" });
    await expect.poll(() => filesUnder(join(lib, PART)).length, { timeout: 60_000 }).toBe(5);
    // The missing chapter is read with the rest, not gathered away where the series is never read.
    await expect
      .poll(() => chapterLabelsOf(join(lib, PART)), { timeout: 60_000 })
      .toEqual(["Chapter 001", "Chapter 002", "Chapter 0003"]);
    expect(errors).toEqual([]);
    await context.close();
  });
  it("numbers whole volume archives by their files and offers the gap, not the volume just read", async () => {
    const { page, context, errors } = await h.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    await openSignedIn(page, h.base, null, {
      "pagelin.roots": JSON.stringify([lib]),
      "pagelin.root": lib,
      "pagelin.suwayomi.url": suwayomi.url,
    });
    await page.keyboard.press("1");
    await page.getByRole("button", { name: GAP, exact: true }).first().click({ timeout: 30_000 });
    await page.getByRole("heading", { name: GAP }).waitFor();
    // The Volumes tab: one card per file, named by its number; no card for the volume that is not here.
    await page.getByRole("button", { name: "VOL.04", exact: true }).waitFor({ timeout: 30_000 });
    for (const n of ["01", "02"]) await page.getByRole("button", { name: `VOL.${n}`, exact: true }).waitFor();
    expect(await page.getByRole("button", { name: "VOL.03", exact: true }).count()).toBe(0);
    await shot(page, "series-volume-gap");
    await page.getByRole("tab", { name: /Chapters/ }).click();
    // The Chapters tab groups each file under its own volume number.
    const groups = page.locator(".pln-ch-group-name");
    await expect.poll(() => groups.allTextContents(), { timeout: 30_000 }).toEqual(["Vol. 01", "Vol. 02", "Vol. 04"]);
    expect(await page.getByRole("button", { name: "4", exact: true }).getAttribute("title")).toBe("Chapter 4 · unread");
    await page.getByRole("tab", { name: /Volumes/ }).click();

    await page.getByRole("button", { name: "Read", exact: true }).click();
    const card = page.getByRole("region", { name: "End of what you downloaded" });
    for (let c = 0; c < GAP_VOLUMES.length; c++)
      for (let p = 0; p < 2; p++) {
        await expect.poll(() => shownWidths(page), { timeout: 30_000 }).toEqual([width(c, p)]);
        if (c === GAP_VOLUMES.length - 1 && p === 1) break;
        await page.keyboard.press("ArrowRight");
      }
    await card.getByRole("heading", { name: "Next up: Vol. 3" }).waitFor({ timeout: 30_000 });
    await shot(page, "reader-end-card-gap");

    // The gap filled in afterwards: what was read stays with the files it was read in.
    writeFileSync(join(lib, GAP, `${GAP} v03.cbz`), storedZip([["001.png", png(250, 420, [200, 40, 40])]]));
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();
    await page.keyboard.press("1");
    await page.getByRole("button", { name: GAP, exact: true }).first().click({ timeout: 30_000 });
    const volume = (n: string) => page.getByRole("button", { name: `VOL.${n}`, exact: true });
    await volume("03").waitFor({ timeout: 30_000 });
    for (const n of ["01", "02", "04"]) await volume(n).getByText("✓ Read").waitFor({ timeout: 30_000 });
    await expect.poll(() => volume("03").getByText("✓ Read").count(), { timeout: 30_000 }).toBe(0);
    await shot(page, "series-volume-gap-filled");
    expect(errors).toEqual([]);
    await context.close();
  });
});
