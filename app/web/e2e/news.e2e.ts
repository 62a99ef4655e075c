// News against a local stand-in of the web service (PAGELIN_SITE_API): the bell's badge counts the unread
// items, the panel opens on News and viewing it clears them; a plain-http item has no link; a warning banner
// shows where promotions do not (Settings); a banner dismissed stays away after a reload.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeService } from "../test/fakes/service";
import { shot, startHarness, type Harness } from "./harness";

const daysAgo = (d: number) => new Date(Date.now() - d * 86_400_000).toISOString();

let service: FakeService;
let h: Harness;
beforeAll(async () => {
  service = await FakeService.start();
  service.news = {
    items: [
      {
        id: "notes",
        title: "Pagelin 0.11 is out",
        body: "Book mode, the narrator and a new Learn panel.",
        url: "https://pagelin.test/notes",
        cta: "Read the notes",
        date: daysAgo(1),
      },
      { id: "plain", title: "Our old forum moved", url: "http://forum.pagelin.test", date: daysAgo(3) },
      {
        id: "outage",
        title: "Sync is down for maintenance tonight",
        body: "Reading stays local until it is back.",
        tone: "warning",
        banner: true,
        date: daysAgo(2),
      },
      { id: "sale", title: "Spring reading challenge", tone: "promo", banner: true, news: false, date: daysAgo(0) },
      { id: "future", title: "Not yet", starts: new Date(Date.now() + 86_400_000).toISOString() },
      { id: "old-build", title: "Only for 0.9", max_version: "0.9" },
    ],
  };
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url } });
});
afterAll(async () => {
  await h?.close();
  await service?.close();
});

describe("news", () => {
  it("counts unread items in the bell, lists them on News, and shows banners in the strip until dismissed", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate(() =>
      localStorage.setItem(
        "pagelin.notifications.log",
        JSON.stringify([{ id: "ev_1_abcd", at: Date.now(), type: "queued", title: "Harbor Lights" }]),
      ),
    );
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();

    // Three unread items and one unseen activity entry.
    const bell = page.getByRole("button", { name: /^Notifications/ });
    await expect.poll(() => bell.locator(".pln-rail-badge").textContent()).toBe("4");
    await bell.click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await expect.poll(() => panel.getByRole("tab", { selected: true }).textContent()).toMatch(/^News/);
    await panel.getByText("Pagelin 0.11 is out").waitFor();
    const titles = await panel.locator(".pln-news-row .pln-activity-title").allTextContents();
    expect(titles).toEqual(["Pagelin 0.11 is out", "Sync is down for maintenance tonight", "Our old forum moved"]);
    await shot(page, "news-bell");
    // Only the https item offers its link.
    expect(await panel.getByRole("button", { name: /↗$/ }).allTextContents()).toEqual(["Read the notes ↗"]);
    expect(await panel.locator(".pln-news-row", { hasText: "Our old forum moved" }).getByRole("button").count()).toBe(
      0,
    );
    await page.keyboard.press("Escape");
    // Viewed: the news are read and the activity seen.
    await expect.poll(() => bell.locator(".pln-rail-badge").count()).toBe(0);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("pagelin.news.read")))!)).toEqual([
      "notes",
      "outage",
      "plain",
    ]);

    // Settings shows no promotions: the warning alone.
    await page.locator('[data-section="settings"]').click();
    const strip = page.getByRole("region", { name: "Announcements" });
    await expect.poll(() => strip.locator("strong").textContent()).toBe("Sync is down for maintenance tonight");
    expect(await strip.locator(".pln-banner-dot").count()).toBe(0);
    await page.locator("#settings-account").waitFor();
    await shot(page, "news-banner-settings");

    // The library shows both; its dots pick one.
    await page.locator('[data-section="library"]').click();
    await strip.getByRole("button", { name: "Spring reading challenge" }).click();
    await expect.poll(() => strip.locator("strong").textContent()).toBe("Spring reading challenge");
    await shot(page, "news-banner-library");
    await strip.getByRole("button", { name: "Dismiss" }).click();
    await strip.waitFor({ state: "detached" });
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("pagelin.news.hiddenBanners")))!).sort()).toEqual(
      ["outage", "sale"],
    );
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();
    await expect.poll(() => service.requests("GET /api/news").length).toBeGreaterThanOrEqual(2);
    await page.locator('[data-section="settings"]').click();
    await page.locator("#settings-account").waitFor();
    expect(await strip.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
