// The catalogue and the release tracker against a local stand-in of the web service (PAGELIN_SITE_API): plans
// for 120 followed series in three requests one after another, kept across a reload, and stopped by the daily
// limit; a followed series with new chapters in the bell's "Updates"; the catalogue's cover on a matching
// library series; and Organize checking a series against its plan.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeService } from "../test/fakes/service";
import { chapterFolders, png } from "./fixtures";
import { shot, siteBarrier, startHarness, type Harness } from "./harness";

const COVER = `data:image/png;base64,${png(60, 90, [200, 60, 60]).toString("base64")}`;
const ids = (n: number) => Array.from({ length: n }, (_, i) => String(i + 1));

let service: FakeService;
let h: Harness;
let lib: string;
/** Requests to the plans route at once, at most; and when each began and ended. */
let planTimes: { start: number; end: number; ids: number }[] = [];
beforeAll(async () => {
  service = await FakeService.start();
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url } });
  lib = mkdtempSync(join(tmpdir(), "pagelin-catalogue-"));
  chapterFolders(join(lib, "Shelf", "Harbor Lights"), 10);
  const now = new Date().toISOString();
  service.catalogue.index = [
    { id: "h1", title: "Harbor Lights", status: "Completed", coverImage: COVER, chaps: 12 },
    { id: "f1", title: "Quiet Orbit", status: "Ongoing" },
  ];
  service.catalogue.updates = { f1: { chaptersUpdatedAt: now } };
  service.catalogue.plans = {
    h1: [
      { n: 1, chapters: [1, 2, 3, 4] },
      { n: 2, chapters: [5, 6, 7, 8] },
      { n: 3, chapters: [9, 10, 11, 12] },
    ],
  };
  for (const id of ids(120)) service.catalogue.plans[id] = [{ n: 1, chapters: [1, 2] }];
  const plans = service.catalogue.plans;
  service.route("GET /api/catalog/plans", async (req) => {
    const start = Date.now();
    await new Promise((r) => setTimeout(r, 30)); // long enough that a second request at once would overlap
    const asked = (req.query.get("ids") ?? "").split(",");
    planTimes.push({ start, end: Date.now(), ids: asked.length });
    const found = Object.fromEntries(asked.filter((id) => id in plans).map((id) => [id, plans[id]]));
    return { body: { plans: found, missing: asked.filter((id) => !(id in plans)) } };
  });
});
afterAll(async () => {
  await h?.close();
  await service?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

const barrier = (page: Page) => siteBarrier(page, () => service.requests("GET /api/ping").length);
const planBatches = () =>
  service.requests("GET /api/catalog/plans").map((r) => (r.query.get("ids") ?? "").split(",").length);

async function openWith(page: Page, stored: Record<string, string>) {
  await page.goto(h.base);
  await page.evaluate((s) => {
    for (const [k, v] of Object.entries(s)) localStorage.setItem(k, v);
  }, stored);
  await page.reload();
  await page.getByRole("navigation", { name: "Sections" }).waitFor();
}

describe("the catalogue", () => {
  it("asks for the plans of 120 followed series as 50, 50 and 20 one after another, and keeps them across a reload", async () => {
    service.log.length = 0;
    planTimes = [];
    const { page, context, errors } = await h.newPage();
    await openWith(page, { "pagelin.discover.follows": JSON.stringify(ids(120)) });
    await expect.poll(planBatches).toEqual([50, 50, 20]);
    await expect.poll(() => planTimes.length).toBe(3);
    for (let i = 1; i < planTimes.length; i++) expect(planTimes[i].start).toBeGreaterThanOrEqual(planTimes[i - 1].end);
    // Written to the key-value store 1.5 s after the last change.
    await expect
      .poll(
        () =>
          page.evaluate(
            () =>
              new Promise<number>((res) => {
                const r = indexedDB.open("pagelin");
                r.onsuccess = () => {
                  const get = r.result.transaction("kv").objectStore("kv").get("catalog.plans");
                  get.onsuccess = () => res(Object.keys(get.result ?? {}).length);
                  get.onerror = () => res(-1);
                };
                r.onerror = () => res(-1);
              }),
          ),
        { timeout: 30_000 },
      )
      .toBeGreaterThanOrEqual(120);
    await page.reload();
    await expect.poll(() => service.requests("GET /api/catalog/updates").length).toBe(2);
    await barrier(page);
    expect(planBatches()).toEqual([50, 50, 20]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("stops asking for plans at the daily limit", async () => {
    service.log.length = 0;
    service.script(
      "GET /api/catalog/plans",
      { body: { plans: {}, missing: [] } },
      { status: 429, body: { detail: "No more plans today." } },
    );
    const { page, context } = await h.newPage();
    await openWith(page, { "pagelin.discover.follows": JSON.stringify(ids(120)) });
    await expect.poll(planBatches).toEqual([50, 50]);
    await barrier(page);
    expect(planBatches()).toEqual([50, 50]);
    await context.close();
  });

  it("lists a followed series with new chapters in the bell's Updates while the tracker is on", async () => {
    const { page, context, errors } = await h.newPage();
    await openWith(page, { "pagelin.plugin.paneldrift": "1", "pagelin.discover.follows": '["f1"]' });
    const bell = page.getByRole("button", { name: /^Notifications/ });
    await expect.poll(() => bell.textContent()).toContain("1");
    await bell.click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await expect.poll(() => panel.getByRole("tab", { selected: true }).textContent()).toBe("Updates1");
    await panel.getByText("Quiet Orbit").waitFor();
    await panel.getByText("New chapters available · following").waitFor();
    await shot(page, "catalogue-updates");
    await page.keyboard.press("Escape");
    // Its card on the Plugins view turns it off.
    await page
      .getByRole("navigation", { name: "Sections" })
      .getByRole("button", { name: /^Plugins/ })
      .click();
    const card = page.getByRole("region", { name: "Panel Drift" });
    await card.getByText("Watching your followed series for new chapters.").waitFor();
    await shot(page, "catalogue-panel-drift");
    await card.getByRole("button", { name: "Turn off" }).click();
    await card.getByText("Following and new-chapter alerts are paused.").waitFor();
    expect(await page.evaluate(() => localStorage.getItem("pagelin.plugin.paneldrift"))).toBe("0");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("shows the catalogue's cover on a matching library series, and Organize checks the series against its plan", async () => {
    const { page, context, errors } = await h.newPage();
    await openWith(page, { "pagelin.roots": JSON.stringify([join(lib, "Shelf")]) });
    const card = page.getByRole("button", { name: "Harbor Lights", exact: true }).first();
    await card.waitFor({ timeout: 30_000 });
    await expect.poll(() => page.locator(`img[src="${COVER}"]`).count()).toBeGreaterThan(0);
    await shot(page, "catalogue-library-cover");

    await page.keyboard.press("3");
    await page.getByRole("heading", { name: "Organize", level: 1 }).waitFor();
    await page.getByRole("checkbox", { name: "Select Harbor Lights" }).check();
    // The plan's third volume holds chapters 9 to 12: the ten chapters on disk leave it incomplete.
    await expect
      .poll(() => page.locator(".pln-org-to > .pln-dim").textContent(), { timeout: 30_000 })
      .toBe("To 3 volumes · 1 incomplete");
    await page.getByText("missing Ch. 11, 12").waitFor();
    await shot(page, "catalogue-organize-plan");
    expect(errors).toEqual([]);
    await context.close();
  });
});
