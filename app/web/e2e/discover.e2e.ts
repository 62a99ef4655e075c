// Discover against a local stand-in of the web service serving 500 generated series: the rail offers it,
// the spotlight ranks the most popular series that is not adult first, an alternative title finds its
// series, reversed "Top rated" starts at the lowest score, 120 cards and more after scrolling, adult series
// hidden everywhere, and the empty search result; the series panel with its status and collections menus,
// and a volume queued on the stand-in Suwayomi from its tile.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeService } from "../test/fakes/service";
import { png } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";
import { startSourceFake, steer, type Fake } from "./sourceFakes";

const cover = (rgb: [number, number, number]) => `data:image/png;base64,${png(60, 90, rgb).toString("base64")}`;

// Series n: popularity falls with n; every 50th (and the most popular) is adult; the first 11 have covers,
// so the spotlight's ten are the ten covered series that are not adult; scores run 10–99 with every 7th
// unrated, and series 333 alone has the lowest.
const N = 500;
const adult = (n: number) => n === 1 || n % 50 === 0;
const score = (n: number) => (n === 333 ? 5 : n % 7 === 0 ? undefined : 10 + ((n * 37) % 90));
const catalogue = Array.from({ length: N }, (_, i) => {
  const n = i + 1;
  return {
    id: String(n),
    title: `Series ${n}`,
    popularity: 100_000 - n,
    score: score(n),
    isAdult: adult(n) || undefined,
    genres: [n % 2 ? "Action" : "Drama"],
    tags: n % 3 ? ["Sea"] : ["Space"],
    status: n % 4 ? "Ongoing" : "Completed",
    altTitles: n === 250 ? ["Kaze no Tabibito"] : [],
    coverImage: n <= 11 ? cover([40 + n * 15, 90, 160]) : undefined,
    vols: 5,
    chaps: 40,
  };
});
const lowestRated = "Series 333";

let service: FakeService;
let suwayomi: Fake;
let lib = "";
let h: Harness;
beforeAll(async () => {
  suwayomi = await startSourceFake("fake_suwayomi.py");
  lib = mkdtempSync(join(tmpdir(), "pagelin-discover-e2e-"));
  service = await FakeService.start();
  service.catalogue.index = catalogue;
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url } });
});
afterAll(async () => {
  await h?.close();
  await service?.close();
  suwayomi?.stop();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

const cards = (page: Page) => page.locator(".pln-discover .pln-dgrid .pln-dc-card");
const cardTitles = (page: Page) => page.locator(".pln-discover .pln-dgrid .pln-dc-title").allTextContents();

async function openDiscover(page: Page) {
  await page.goto(h.base);
  await page.locator('nav[aria-label="Sections"] [data-section="discover"]').click();
  await expect.poll(() => cards(page).count(), { timeout: 30_000 }).toBe(120);
}

const search = (page: Page, text: string) => page.getByRole("searchbox", { name: "Search the catalog" }).fill(text);

describe("Discover", () => {
  it("ranks the spotlight, finds an alternative title, sorts, loads more and hides adult series", async () => {
    const { page, context, errors } = await h.newPage();
    await openDiscover(page);
    // The most popular series is adult: the spotlight's first is the next one.
    const first = page.locator(".pln-spotlight [aria-roledescription=slide]", { hasText: "#1 most popular" });
    await expect.poll(() => first.count()).toBe(1);
    expect(await first.locator(".pln-spot-title").textContent()).toBe("Series 2");
    const slides = await page.locator(".pln-spotlight .pln-spot-title").allTextContents();
    expect(slides).toEqual([
      "Series 2",
      "Series 3",
      "Series 4",
      "Series 5",
      "Series 6",
      "Series 7",
      "Series 8",
      "Series 9",
      "Series 10",
      "Series 11",
    ]);
    await shot(page, "discover-front");

    await page.locator(".pln-discover").evaluate((el) => {
      let p: HTMLElement | null = el.parentElement;
      while (p && getComputedStyle(p).overflowY !== "auto") p = p.parentElement;
      p?.scrollTo({ top: p.scrollHeight });
    });
    await expect.poll(() => cards(page).count()).toBe(240);
    await shot(page, "discover-more");

    await search(page, "kaze no");
    await expect.poll(() => cardTitles(page)).toEqual(["Series 250"]);
    await search(page, "");

    await page.getByRole("button", { name: "Sort the catalog by" }).click();
    await page.getByRole("option", { name: "Sort: Top rated" }).click();
    await page.getByRole("button", { name: "Reverse order" }).click();
    await expect.poll(async () => (await cardTitles(page))[0]).toBe(lowestRated);
    await shot(page, "discover-lowest-rated");

    await page.getByRole("button", { name: "Filters" }).click();
    await page.getByRole("group", { name: "18+ series" }).getByRole("button", { name: "Hide" }).click();
    await page.getByRole("button", { name: /^Show [\d,]+ series$/ }).click();
    await page.getByRole("button", { name: "Sort the catalog by" }).click();
    await page.getByRole("option", { name: "Sort: Most popular" }).click();
    await expect.poll(async () => (await cardTitles(page))[0]).toBe("Series 2");
    const shown = new Set(await page.locator(".pln-discover .pln-dc-title").allTextContents());
    for (const s of catalogue.filter((c) => c.isAdult)) expect(shown.has(s.title)).toBe(false);
    expect(await page.evaluate(() => localStorage.getItem("pagelin.discover.nsfw"))).toBe("hide");

    await search(page, "qqq");
    await expect.poll(() => page.getByRole("heading", { name: "Nothing in the catalog for “qqq”" }).count()).toBe(1);
    await shot(page, "discover-nothing");
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe("the series panel", () => {
  it("opens with its volume tiles, reports a series opened during a search once, and closes on Escape", async () => {
    service.catalogue.plans["250"] = [
      { n: 1, chapters: [1, 2, 3, 4] },
      { n: 2, chapters: [5, 6, 7, 8] },
      { n: 3, chapters: [9, 10] },
    ];
    service.route("POST /api/profile/popular/search", () => ({ status: 204 }));
    const { page, context, errors } = await h.newPage();
    await openDiscover(page);
    await search(page, "kaze");
    await expect.poll(() => cardTitles(page)).toEqual(["Series 250"]);
    for (let i = 0; i < 2; i++) {
      await cards(page).first().click();
      const panel = page.getByRole("complementary", { name: "Series 250" });

      await expect
        .poll(() => panel.locator(".pln-dvol-name").allTextContents())
        .toEqual(["VOL. 01", "VOL. 02", "VOL. 03"]);
      expect(await panel.getByText("Ch. 5-8").count()).toBe(1);
      if (i === 0) {
        await shot(page, "discover-panel");
        // The panel's list menus: a new collection the series joins, and a reading status.
        await panel.getByRole("button", { name: "Collections" }).click();
        await panel.getByText("No collections yet — create one below.").waitFor();
        await panel.getByRole("button", { name: "+ New collection" }).click();
        await panel.getByRole("textbox", { name: "New collection name" }).fill("Beach reads");
        await panel.getByRole("textbox", { name: "New collection name" }).press("Enter");
        await panel.getByRole("button", { name: "Reading status" }).click();
        await shot(page, "discover-panel-status");
        await panel.getByRole("menuitemcheckbox", { name: "Reading" }).click();
        await expect.poll(() => panel.getByRole("button", { name: "Reading status" }).textContent()).toBe("Reading");
        expect(await panel.locator(".pln-collections-menu .pln-menu-badge").textContent()).toBe("1");
        const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("pagelin.collections") ?? "{}"));
        expect(stored.status).toEqual({ "250": "reading" });
        expect(stored.collections.map((c: { name: string; ids: string[] }) => [c.name, c.ids])).toEqual([
          ["Beach reads", ["250"]],
        ]);
      }
      await page.keyboard.press("Escape");
      await expect.poll(() => panel.count()).toBe(0);
    }
    await expect.poll(() => service.requests("POST /api/profile/popular/search").length).toBe(1);
    const [post] = service.requests("POST /api/profile/popular/search");
    expect(post.body).toEqual({ id: "250", title: "Series 250" });
    expect(post.headers.authorization).toBeUndefined();
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe("a download from the series panel", () => {
  it("queues just one volume on the source that has the series, and Downloads lists it", async () => {
    service.catalogue.plans["250"] = [
      { n: 1, chapters: [1, 2] },
      { n: 2, chapters: [3, 4] },
    ];
    await steer(suwayomi, {
      series: {
        "5": {
          title: "Series 250",
          author: "Someone",
          chapters: [1, 2, 3, 4].map((n) => ({ number: n, name: `Chapter ${n}`, pages: 1 })),
        },
      },
    });
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate(
      ([root, url]) => {
        localStorage.setItem("pagelin.roots", JSON.stringify([root]));
        localStorage.setItem("pagelin.root", root);
        localStorage.setItem("pagelin.suwayomi.url", url);
      },
      [lib, suwayomi.url] as const,
    );
    await openDiscover(page);
    await search(page, "kaze");
    await expect.poll(() => cardTitles(page)).toEqual(["Series 250"]);
    await cards(page).first().click();
    const panel = page.getByRole("complementary", { name: "Series 250" });
    const tile = panel.locator(".pln-dvol", { hasText: "VOL. 02" });
    await tile.getByRole("button", { name: "Download just this volume" }).click();
    await page.getByText("Added “Series 250 · Vol. 02” to the download queue.").waitFor();
    // The tile follows the queue's entry, and the other volume is untouched.
    await expect.poll(() => tile.getAttribute("data-state")).toMatch(/^(queued|downloading|downloaded)$/);
    expect(await panel.locator(".pln-dvol", { hasText: "VOL. 01" }).getAttribute("data-state")).toBeNull();
    await shot(page, "discover-volume-queued");

    await page.keyboard.press("Escape");
    await expect.poll(() => panel.count()).toBe(0);
    await page.locator('nav[aria-label="Sections"] [data-section="downloads"]').click();
    await page.getByRole("article", { name: "Series 250 · Vol. 02" }).waitFor();
    expect(await page.getByRole("article").count()).toBe(1);
    await shot(page, "discover-volume-in-downloads");
    expect(errors).toEqual([]);
    await context.close();
  });
});

describe("the Sources tab", () => {
  it("compares three sources with the plan and keeps the pinned one over a reload", async () => {
    service.catalogue.plans["250"] = [
      { n: 1, chapters: [1, 2, 3, 4] },
      { n: 2, chapters: [5, 6, 7, 8] },
      { n: 3, chapters: [9, 10, 11, 12] },
    ];
    const source = (id: string, name: string) => ({
      id,
      name,
      lang: "en",
      displayName: name,
      iconUrl: "",
      baseUrl: `https://${name.toLowerCase()}.test`,
    });
    const found = (id: number) => ({
      mangaList: [{ id, title: "Series 250", url: `/manga/${id}`, thumbnailUrl: "", inLibrary: false }],
      hasNextPage: false,
    });
    const list = (ns: number[]) =>
      ns.map((n, i) => ({
        id: 500 + i,
        name: `Chapter ${n}`,
        chapterNumber: n,
        index: i + 1,
        sourceOrder: i + 1,
        pageCount: -1,
      }));
    const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
    await steer(suwayomi, {
      sources: [source("8001", "A"), source("8002", "B"), source("8003", "C")],
      series: { "5": { title: "Series 250", chapters: [] }, "6": { title: "Series 250", chapters: [] } },
      chapter_list: { "5": list(range(1, 12)), "6": list([...range(1, 9), 10.1, 10.2, 11.1, 12.1]) },
      search: { "8001": found(5), "8002": found(6), "8003": { mangaList: [], hasNextPage: false } },
    });
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((url) => localStorage.setItem("pagelin.suwayomi.url", url), suwayomi.url);
    const openSources = async () => {
      await openDiscover(page);
      await search(page, "kaze");
      await expect.poll(() => cardTitles(page)).toEqual(["Series 250"]);
      await cards(page).first().click();
      const panel = page.getByRole("complementary", { name: "Series 250" });
      await panel.getByRole("tab", { name: "Sources · 3" }).click();
      return panel;
    };
    const panel = await openSources();
    const badge = (name: string) => panel.getByRole("listitem", { name }).locator(".pln-dsource-badge");
    await expect.poll(() => badge("A").textContent()).toBe("Matches the plan");
    await expect.poll(() => badge("B").textContent()).toBe("Numbered differently");
    await expect.poll(() => badge("C").textContent()).toBe("Not found");
    expect(await panel.getByRole("listitem", { name: "A" }).getByText("12 chapters · ch. 1–12").count()).toBe(1);
    await shot(page, "discover-sources");

    // "Open on" lists the site and each source; one without the series says so.
    await panel.getByRole("button", { name: "Open on ▾" }).click();
    const menu = panel.getByRole("menu");
    await expect.poll(() => menu.getByRole("menuitem").allTextContents()).toEqual(["Pagelin ↗", "A ↗", "B ↗", "C ↗"]);
    await menu.getByRole("menuitem", { name: "C ↗" }).click();
    await panel.getByRole("status").filter({ hasText: "C — this series wasn't found on this source" }).waitFor();
    await panel.getByRole("button", { name: "Open on ▾" }).click();

    await panel.getByRole("listitem", { name: "A" }).getByRole("button", { name: "Use this source" }).click();
    const head = panel.locator(".pln-dsources-head");
    await expect.poll(() => head.textContent()).toContain("3 sources · pinned to A");
    await page.reload();
    const again = await openSources();
    await expect.poll(() => again.locator(".pln-dsources-head").textContent()).toContain("pinned to A");
    expect(errors).toEqual([]);
    await context.close();
  });
});
