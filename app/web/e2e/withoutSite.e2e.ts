// A build without a product site (its placeholder origin and no stand-in), against the real back end: the rail
// has no Discover, Collections, sign-in, Social or Requests, the tour skips Discover, promises nothing of the
// site and says once what the build leaves out, nothing leads to a catalog or a room that can't be, and the
// reader has no Together button.
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chapterFolders, png } from "./fixtures";
import { openInReader, shot, startHarness, type Harness } from "./harness";

let h: Harness;
let lib = "";
beforeAll(async () => {
  h = await startHarness({ env: { PAGELIN_SITE_API: "" } });
  lib = join(h.home, "library");
  chapterFolders(join(lib, "Harbor Lights"), 1, png(60, 90, [40, 80, 120]));
});
afterAll(async () => {
  await h?.close();
});

const NO_SITE =
  "This build of Pagelin comes without the Pagelin site, so there is no catalog to browse, and sign-in, Social and Read Together are left out. Your library, Organize, Share and downloads from your own sources under Plugins › Suwayomi work as usual.";

describe("a build without a site", () => {
  it("hides Discover, Collections, sign-in, Social and Read Together, says so once, and leads nowhere they would be", async () => {
    const { page, context, errors } = await h.newPage({ firstStart: true });
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();

    // The tour walks what works here: no Discover step, no sign-in step, no catalog or requests promised.
    const tour = page.locator(".pln-tour");
    const heading = () => tour.getByRole("heading").textContent();
    await expect.poll(heading, { timeout: 30_000 }).toBe("Your library & reader");
    const seen: string[] = [];
    for (;;) {
      seen.push(`${await heading()}: ${await tour.locator(".pln-tour-body").textContent()}`);
      const next = tour.getByRole("button", { name: "Next" });
      if ((await next.count()) === 0) break;
      const before = await heading();
      await next.click();
      await expect.poll(heading).not.toBe(before);
    }
    expect(seen.map((s) => s.slice(0, s.indexOf(":")))).toEqual([
      "Your library & reader",
      "Organize loose chapters",
      "Plugins",
    ]);
    expect(seen.join("\n")).not.toMatch(/catalog|request from inside|account|download it straight/i);
    // The one place a new user is told what the build leaves out.
    expect(await tour.locator(".pln-tour-note").textContent()).toBe(NO_SITE);
    await shot(page, "no-site-tour-last");
    await tour.getByRole("button", { name: "Finish" }).click();

    const rail = page.getByRole("navigation", { name: "Sections" });
    await rail.locator('[data-section="downloads"]').waitFor();
    for (const view of ["discover", "collections", "social", "requests"])
      expect(await rail.locator(`[data-section="${view}"]`).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Sign in" }).count()).toBe(0);

    // Downloads points to the sources instead of a catalog.
    await rail.locator('[data-section="downloads"]').click();
    const empty = page.locator(".pln-dl-empty");
    await expect
      .poll(() => empty.locator("p").first().textContent())
      .toBe(
        "Connect Suwayomi under Plugins to download series you don't own yet. They'll download here, one after another.",
      );
    expect(await empty.getByRole("button", { name: "Browse Discover" }).count()).toBe(0);
    await empty.getByRole("button", { name: "Open Plugins" }).click();
    await page.getByRole("heading", { name: "Plugins", level: 1 }).waitFor();
    // No card for a plugin that needs the site: rooms to read in, the catalog's releases to follow.
    const cards = page.locator(".pln-plugin-name");
    await cards.first().waitFor();
    expect(await cards.allTextContents()).toEqual(["Suwayomi", "Music", "Narrator", "Learn", "Tracking"]);

    // The series offers no room to read in together.
    await page.keyboard.press("1");
    await page.getByRole("button", { name: "Harbor Lights", exact: true }).first().click();
    await page.getByRole("button", { name: "More actions" }).click();
    await page.getByRole("menuitem", { name: /^Tracking/ }).waitFor();
    expect(await page.getByRole("menuitem", { name: /^Read together/ }).count()).toBe(0);
    await page.keyboard.press("Escape");

    // Its key still opens Discover, which says what the build leaves out instead of an empty page.
    await page.keyboard.press("2");
    const note = page.locator(".pln-discover .pln-empty");
    await expect.poll(() => note.locator("h2").textContent(), { timeout: 30_000 }).toBe("No catalog in this build");
    expect(await note.locator("p").textContent()).toBe(NO_SITE);
    // Said there only: no search or filters for a catalog that isn't there.
    expect(await page.getByRole("searchbox").count()).toBe(0);
    await shot(page, "no-site-discover");

    await openInReader(page, "Harbor Lights");
    await page.getByRole("button", { name: "Translate", exact: true }).waitFor();
    expect(await page.getByRole("button", { name: /^Together/ }).count()).toBe(0);
    await shot(page, "no-site-reader");
    expect(errors).toEqual([]);
    await context.close();
  });
});
