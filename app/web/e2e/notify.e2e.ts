// The welcome tour, the New pill in Settings and the notifications panel in Chromium against the real back end.
import type { Locator } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { shot, startHarness, type Harness } from "./harness";

let h: Harness;
beforeAll(async () => {
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
});

describe("what is new", () => {
  it("a fresh profile shows the tour once, and Skip tour ends it for good", async () => {
    const { page, context, errors } = await h.newPage({ firstStart: true });
    await page.goto(h.base);
    const tour = page.locator(".pln-tour");
    await expect
      .poll(() => tour.locator(".pln-tour-head > span").first().textContent())
      .toBe("WELCOME TO PAGELIN DESKTOP · 1/6"); // folder, library, discover, organize, plugins, sign-in
    expect(await tour.getByRole("heading").textContent()).toBe("Choose your manga folder");
    // Nothing is new to a first-time user.
    expect(await page.locator(".pln-rail-new").count()).toBe(0);
    await shot(page, "pagelin-tour");
    await tour.getByRole("button", { name: "Skip tour" }).click();
    expect(await tour.count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("pagelin.onboarding.done"))).toBe("1");
    await page.reload();
    await page.waitForSelector('nav[aria-label="Sections"] [data-section]');
    await page.waitForTimeout(500);
    expect(await tour.count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("keeps the tour's card on its side, above Organize's run bar rather than across the page", async () => {
    const { page, context, errors } = await h.newPage({ firstStart: true });
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), h.home);
    await page.reload();
    const tour = page.locator(".pln-tour");
    await expect.poll(() => tour.getByRole("heading").textContent(), { timeout: 30_000 }).toBe("Your library & reader");
    for (let i = 0; i < 2; i++) await tour.getByRole("button", { name: "Next" }).click();
    await expect.poll(() => tour.getByRole("heading").textContent()).toBe("Organize loose chapters");
    const bar = page.locator(".pln-org-runbar");
    await bar.waitFor();
    const apart = async () => {
      const [c, b] = [(await tour.boundingBox())!, (await bar.boundingBox())!];
      const width = page.viewportSize()!.width;
      return c.x > width / 2 && (c.y + c.height <= b.y || c.y >= b.y + b.height || c.x >= b.x + b.width);
    };
    await expect.poll(apart).toBe(true);
    await shot(page, "tour-organize-step");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("an updated profile shows the New pill on Custom on the first Settings visit only", async () => {
    const { page, context, errors } = await h.newPage({ firstStart: true });
    await page.goto(h.base);
    await page.evaluate(() => {
      localStorage.clear();
      localStorage.setItem("pagelin.onboarding.done", "1");
    });
    await page.reload();
    const settings = page.locator('[data-section="settings"]');
    await expect.poll(() => settings.locator(".pln-rail-new").count()).toBe(1);
    await settings.click();
    // Settings opens at its first group, the account; the pills are on Appearance.
    const appearance = page
      .getByRole("navigation", { name: "Settings groups" })
      .getByRole("button", { name: /^Appearance/ });
    await appearance.click();
    const custom = page.getByRole("radio", { name: /^Custom/ });
    await expect.poll(() => custom.textContent()).toBe("Custom New");
    expect(await page.locator(".pln-settings-sublink .pln-marker-dot").count()).toBe(3);
    await page.getByRole("button", { name: "Reading" }).click();
    await expect.poll(() => page.locator(".pln-settings-group .pln-new-pill").count()).toBe(1);
    await shot(page, "pagelin-pills");
    expect(await settings.locator(".pln-rail-new").count()).toBe(0);

    await page.getByRole("button", { name: "Library", exact: true }).click();
    await settings.click();
    await appearance.click();
    await expect.poll(() => custom.textContent()).toBe("Custom");
    expect(await page.locator(".pln-new-pill").count()).toBe(0);
    await page.reload();
    await page.locator('[data-section="settings"]').click();
    await appearance.click();
    await expect.poll(() => custom.textContent()).toBe("Custom");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("the notifications panel opens on the Queue tab with the empty-queue text", async () => {
    const { page, context, errors } = await h.newPage({ firstStart: true });
    await page.goto(h.base);
    await page.getByRole("button", { name: /^Notifications/ }).click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    expect(await panel.getByRole("tab", { selected: true }).textContent()).toBe("Queue0");
    expect(await panel.getByRole("tabpanel").textContent()).toBe(
      "Nothing running. When you start several Organize, Optimize or Duplicates jobs, they line up here and run one at a time — as do volumes translating in the background.",
    );
    await shot(page, "pagelin-panel-queue");
    await page.keyboard.press("Escape");
    expect(await panel.count()).toBe(0);

    // Entries later than the last opening show as unseen on the badge, then in the Activity tab.
    await page.evaluate(() => {
      localStorage.setItem("pagelin.notifications.seen", String(Date.now() - 86_400_000 * 3));
      const now = Date.now();
      const entries = [
        {
          id: "ev_1_aaaa",
          at: now - 30_000,
          type: "finished",
          title: "Berserk",
          chapters: 12,
          volumes: 2,
          coversMissing: 1,
        },
        {
          id: "ev_2_bbbb",
          at: now - 3_600_000 * 3,
          type: "failed",
          title: "Monster",
          error: "The source did not answer.",
        },
        {
          id: "ev_3_cccc",
          at: now - 86_400_000 * 2,
          type: "translated",
          title: "Vagabond",
          label: "Vol. 4",
          pages: 196,
          target: "English",
        },
      ];
      localStorage.setItem("pagelin.notifications.log", JSON.stringify(entries));
      window.dispatchEvent(new CustomEvent("pagelin:notifications"));
    });
    const bell = page.getByRole("button", { name: /^Notifications/ });
    await expect.poll(() => bell.locator(".pln-rail-badge").textContent()).toBe("3");
    // The badge takes its room from the row, not from the label's last letters.
    const clipped = (row: Locator) =>
      row.locator(".pln-rail-label").evaluate((e) => ({ text: e.textContent, cut: e.scrollWidth > e.clientWidth }));
    expect(await clipped(bell)).toEqual({ text: "Notifications", cut: false });
    await shot(page, "pagelin-rail-badge");
    await bell.click();
    expect(await panel.getByRole("tab", { selected: true }).textContent()).toBe("Activity3");
    await expect
      .poll(() => panel.locator(".pln-activity-time").allTextContents())
      .toEqual(["just now", "3h ago", "2d ago"]);
    await shot(page, "pagelin-panel-activity");
    await page.mouse.click(900, 400);
    expect(await panel.count()).toBe(0);
    expect(await bell.locator(".pln-rail-badge").count()).toBe(0);
    expect(errors).toEqual([]);
    await context.close();
  });
});
