// The series view's missing card against the real back end, the stand-in Suwayomi and the stand-in web service:
// a series two planned volumes short picks and queues them, a series kept as chapters lists what the source has
// (one chapter the plan doesn't know) and queues it all, a complete series shows no card, and "More actions"
// opens the series in Discover and starts a reading room on it.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ServiceUser } from "../test/fakes/service";
import { FakeTogether } from "../test/fakes/together";
import { pages, png, storedZip } from "./fixtures";
import { keyringMissing, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";
import { startSourceFake, steer, type Fake } from "./sourceFakes";

const USER: ServiceUser = { id: "u5", email: "noa@example.org", name: "Noa" };
const SHORT = "Harbor Tide";
const LOOSE = "Reef Lantern";
const COMPLETE = "Quiet Bay";
const ONE_SHORT = "Lone Reef";
const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const PAGE = png(300, 420, [60, 110, 150]);

function volumes(root: string, title: string, vols: number[][]) {
  const dir = join(root, title);
  mkdirSync(dir, { recursive: true });
  vols.forEach((chapters, i) =>
    writeFileSync(
      join(dir, `${title} Vol. 0${i + 1}.cbz`),
      storedZip(chapters.flatMap((c) => pages(2).map((p): [string, Buffer] => [`Chapter ${c}/${p}`, PAGE]))),
    ),
  );
}

const skip = keyringMissing();
let site: SignedIn;
let rooms: FakeTogether;
let suwayomi: Fake;
let lib = "";
beforeAll(async () => {
  if (skip) return;
  suwayomi = await startSourceFake("fake_suwayomi.py");
  const chapters = (ns: number[]) => ns.map((n) => ({ number: n, name: `Chapter ${n}`, pages: 1 }));
  // The downloads wait on their first page, so the queue holds them while the test looks.
  await steer(suwayomi, {
    series: {
      "11": { title: SHORT, author: "Rin", chapters: chapters(range(1, 8)) },
      "12": { title: LOOSE, author: "Rin", chapters: chapters(range(1, 6)) },
      "13": { title: ONE_SHORT, author: "Rin", chapters: chapters([1, 2]) },
    },
    hold: ["/api/v1/manga/11/chapter/5/page/0", "/api/v1/manga/12/chapter/4/page/0"],
  });
  lib = mkdtempSync(join(tmpdir(), "pagelin-series-missing-"));
  volumes(lib, SHORT, [
    [1, 2],
    [3, 4],
  ]);
  volumes(lib, COMPLETE, [[1, 2]]);
  volumes(lib, ONE_SHORT, [[1]]);
  for (const c of [1, 2, 3]) {
    mkdirSync(join(lib, LOOSE, `Chapter ${c}`), { recursive: true });
    writeFileSync(join(lib, LOOSE, `Chapter ${c}`, "001.png"), PAGE);
  }
  site = await startSignedIn(USER, "tok-noa", {
    prepare: async (service) => {
      rooms = await FakeTogether.start();
      rooms.serveRoomsOn(service);
      service.catalogue.index = [
        { id: "101", title: SHORT, vols: 4, chaps: 8, status: "Completed" },
        { id: "102", title: LOOSE, vols: 2, chaps: 5, status: "Completed" },
        { id: "103", title: COMPLETE, vols: 1, chaps: 2, status: "Completed" },
        { id: "104", title: ONE_SHORT, vols: 2, chaps: 2, status: "Completed" },
      ];
      service.catalogue.plans = {
        "101": [1, 2, 3, 4].map((n) => ({ n, chapters: [2 * n - 1, 2 * n] })),
        "102": [
          { n: 1, chapters: [1, 2, 3] },
          { n: 2, chapters: [4, 5] },
        ],
        "103": [{ n: 1, chapters: [1, 2] }],
        "104": [
          { n: 1, chapters: [1] },
          { n: 2, chapters: [2] },
        ],
      };
    },
  });
});
afterAll(async () => {
  await site?.close();
  await rooms?.close();
  suwayomi?.stop();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

async function openSeries(page: Page, title: string) {
  await page.locator('nav[aria-label="Sections"] [data-section="library"]').click();
  await page.getByRole("button", { name: title, exact: true }).first().click({ timeout: 20_000 });
  await page.getByRole("heading", { name: title }).waitFor();
}

const missingCard = (page: Page) => page.locator(".pln-missing-card");

describe.skipIf(skip)("the series view's missing items", () => {
  it("queues the missing volumes and chapters, shows no card when complete, and opens Discover and a room", async () => {
    const { page, context, errors } = await site.h.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    await openSignedIn(page, site.h.base, USER, {
      "pagelin.roots": JSON.stringify([lib]),
      "pagelin.root": lib,
      "pagelin.suwayomi.url": suwayomi.url,
      "pagelin.together.url": rooms.url,
    });

    // Two planned volumes short: the picker lists them with their chapters, and "Download all 2" queues both.
    await openSeries(page, SHORT);
    await page.getByRole("button", { name: "VOL.02", exact: true }).waitFor();
    await expect
      .poll(() => missingCard(page).textContent(), { timeout: 30_000 })
      .toBe("2 missingDownload missing volumes");
    await shot(page, "series-missing-card");
    await missingCard(page).click();
    const picker = page.getByRole("dialog", { name: "Download missing volumes" });
    await picker.getByText("0 of 2 selected").waitFor();
    expect(await picker.locator(".pln-missing-item").allTextContents()).toEqual(["Vol. 03Ch. 5–6", "Vol. 04Ch. 7–8"]);
    await picker.getByRole("checkbox", { name: /Vol\. 04/ }).check();
    await picker.getByRole("button", { name: "Download 1 volume" }).waitFor();
    await shot(page, "series-missing-volumes");
    await picker.getByRole("button", { name: "Download all 2" }).click();
    await page.getByText(`Added “${SHORT} · 2 vols” to the download queue.`).waitFor({ timeout: 30_000 });
    await page.getByRole("article", { name: `${SHORT} · 2 vols` }).waitFor();

    // Kept as chapters: the dialog asks the source and lists what it has beyond the folder's three.
    await openSeries(page, LOOSE);
    await expect
      .poll(() => missingCard(page).textContent(), { timeout: 30_000 })
      .toBe("2 missingper the catalog · kept as chaptersDownload missing chapters");
    await missingCard(page).click();
    const chapters = page.getByRole("dialog", { name: "Download missing chapters" });
    await chapters.getByText(/^3 missing on .+ · kept as chapters$/).waitFor({ timeout: 30_000 });
    expect(await chapters.locator(".pln-missing-item").allTextContents()).toEqual([
      "Ch. 4Vol. 02",
      "Ch. 5Vol. 02",
      "Ch. 6no volume yet",
    ]);
    await shot(page, "series-missing-chapters");
    await chapters.getByRole("button", { name: "Download all 3" }).click();
    await page.getByText(`Added “${LOOSE} · 3 chapters” to the download queue.`).waitFor({ timeout: 30_000 });
    await page.getByRole("article", { name: `${LOOSE} · 3 chapters` }).waitFor();

    // "More actions" of a complete series: Discover opens on its panel, whose tiles show the plan arrived.
    await openSeries(page, COMPLETE);
    await page.getByRole("button", { name: "More actions" }).click();
    const menu = page.getByRole("menu");
    await menu.getByRole("menuitem", { name: /View in Discover/ }).waitFor();
    expect((await menu.getByRole("menuitem").allTextContents()).slice(0, 4)).toEqual([
      "Read together…Start a room on this series",
      "Send to a device…",
      "TrackingSync with a tracking site",
      "View in DiscoverVolumes, plan and sources",
    ]);
    await shot(page, "series-more-actions");
    await menu.getByRole("menuitem", { name: /View in Discover/ }).click();
    const panel = page.getByRole("complementary", { name: COMPLETE });
    await expect
      .poll(() => panel.locator(".pln-dvol-name").allTextContents(), { timeout: 30_000 })
      .toEqual(["VOL. 01"]);
    await page.keyboard.press("Escape");
    await expect.poll(() => panel.count()).toBe(0);

    // With its plan known the complete series still shows no card; "Read together…" opens the reader in a room.
    await openSeries(page, COMPLETE);
    await page.getByRole("button", { name: "VOL.01", exact: true }).waitFor();
    expect(await missingCard(page).count()).toBe(0);
    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: /Read together/ }).click();
    await page.locator("img.pln-page-img").first().waitFor({ timeout: 30_000 });
    // A hello without a code asks the service for a new room.
    await expect.poll(() => rooms.frames("hello").length, { timeout: 30_000 }).toBe(1);
    expect(rooms.frames("hello")[0]).toMatchObject({ t: "hello", token: "tok-noa" });
    expect(rooms.frames("hello")[0].code).toBeUndefined();
    await shot(page, "series-read-together");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("asks before downloading a lone missing volume, and its toast counts in the singular", async () => {
    const { page, context, errors } = await site.h.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    await openSignedIn(page, site.h.base, USER, {
      "pagelin.roots": JSON.stringify([lib]),
      "pagelin.root": lib,
      "pagelin.suwayomi.url": suwayomi.url,
    });
    await openSeries(page, ONE_SHORT);
    await expect
      .poll(() => missingCard(page).textContent(), { timeout: 30_000 })
      .toBe("1 missingDownload missing volumes");
    await missingCard(page).click();
    // One click asks, the volume ticked; nothing is queued until the user says so.
    const picker = page.getByRole("dialog", { name: "Download missing volumes" });
    await picker.getByText("1 of 1 selected").waitFor();
    expect(await picker.locator(".pln-missing-item").allTextContents()).toEqual(["Vol. 02Ch. 2"]);
    expect(await picker.getByRole("button", { name: /^Download all/ }).count()).toBe(0);
    expect(await page.getByRole("article", { name: `${ONE_SHORT} · 1 vol` }).count()).toBe(0);
    await shot(page, "series-missing-one");
    await picker.getByRole("button", { name: "Download 1 volume" }).click();
    await page.getByText("Downloaded 1 chapter · 1 volume.").waitFor({ timeout: 60_000 });
    expect(errors).toEqual([]);
    await context.close();
  });
});
