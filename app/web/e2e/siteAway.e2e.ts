// The product site away, as it usually is, against the real back end (the harness's site is a closed port):
// the tour's Discover step promises no downloads over an empty Discover, Discover and sign-in say calmly what
// can't be reached and never name a transport's words or a placeholder host; the reader's Together panel offers
// no sign-in or room while Read Together is away, and a series' Read together says so instead of opening the reader.
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chapterFolders, png } from "./fixtures";
import { openInReader, shot, startHarness, type Harness } from "./harness";

let h: Harness;
let lib = "";
beforeAll(async () => {
  h = await startHarness();
  lib = join(h.home, "library");
  chapterFolders(join(lib, "Harbor Lights"), 1, png(60, 90, [40, 80, 120]));
});
afterAll(async () => {
  await h?.close();
});

const ROOMS_AWAY =
  "Read Together can't be reached right now, so rooms can't start or be joined. They come back on their own.";
const TRANSPORT = /Check your connection|Couldn't connect|resolve host|\.invalid|request failed/;

describe("the site away", () => {
  it("gives the tour's Discover step, Discover, sign-in and Social's rooms calm words", async () => {
    const { page, context, errors } = await h.newPage({ firstStart: true });
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    const tour = page.locator(".pln-tour");
    await expect.poll(() => tour.getByRole("heading").textContent(), { timeout: 30_000 }).toBe("Your library & reader");
    await tour.getByRole("button", { name: "Next" }).click();
    await expect.poll(() => tour.getByRole("heading").textContent()).toBe("Discover");
    const body = (await tour.locator(".pln-tour-body").textContent()) ?? "";
    expect(body).toContain("once the Pagelin site can be reached");
    expect(body).not.toContain("straight into your library");
    // Behind the card, Discover has no catalog, and says why without blame.
    const empty = page.locator(".pln-empty");
    await expect.poll(() => empty.locator("h2").textContent(), { timeout: 30_000 }).toBe("Catalog unavailable");
    expect(await empty.locator("p").textContent()).toMatch(/^The Pagelin site can't be reached right now/);
    expect(await empty.textContent()).not.toMatch(TRANSPORT);
    await shot(page, "site-away-tour-discover");
    await tour.getByRole("button", { name: "Skip tour" }).click();

    await page.getByRole("button", { name: "Sign in" }).click();
    const status = page.locator(".pln-desklink-status");
    await expect
      .poll(() => status.textContent(), { timeout: 30_000 })
      .toBe("The Pagelin site can't be reached right now.");
    expect(await status.getAttribute("class")).not.toContain("pln-desklink-status-error");
    expect(await page.locator(".pln-signin").textContent()).not.toMatch(TRANSPORT);
    await shot(page, "site-away-sign-in");
    await page.getByRole("button", { name: "Close ✕" }).click();

    // Social: no room can start while Read Together is away, and the page says so instead of opening a reader.
    await page.locator('[data-section="social"]').click();
    const start = page.getByRole("group", { name: "Start a room" });
    await expect.poll(() => start.getByRole("status").textContent(), { timeout: 30_000 }).toBe(ROOMS_AWAY);
    expect(await start.getByRole("button", { name: "Harbor Lights" }).count()).toBe(0);
    expect(await page.locator(".pln-social").textContent()).not.toMatch(TRANSPORT);
    await shot(page, "site-away-social");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("gives the reader's Together panel the one calm sentence, with no sign-in or room to start", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await openInReader(page, "Harbor Lights");
    await page.getByRole("button", { name: "Together" }).click();
    const panel = page.getByRole("dialog", { name: "Read Together" });
    await expect.poll(() => panel.getByRole("status").textContent(), { timeout: 30_000 }).toBe(ROOMS_AWAY);
    expect(await panel.getByRole("button", { name: "Sign in to start a room" }).count()).toBe(0);
    expect(await panel.getByRole("alert").count()).toBe(0);
    expect(await panel.textContent()).not.toMatch(TRANSPORT);
    await shot(page, "site-away-reader-together");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("answers the series' Read together with that sentence instead of a reader with no room", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();
    await page.keyboard.press("1");
    await page.getByRole("button", { name: "Harbor Lights", exact: true }).first().click();
    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: /^Read together/ }).click();
    await expect
      .poll(() => page.locator(".pln-toast-info .pln-toast-message").textContent(), { timeout: 30_000 })
      .toBe(ROOMS_AWAY);
    expect(await page.locator("img.pln-page-img").count()).toBe(0);
    expect(await page.getByRole("heading", { name: "Harbor Lights", level: 1 }).count()).toBe(1);
    expect(errors).toEqual([]);
    await context.close();
  });
});
