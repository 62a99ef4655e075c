// The Organize view against the real back end: a 10-chapter series chosen with Browse (the folder
// dialog answered by the test), organised into two CBZ volumes, then undone from the history; and a
// pattern typed in Settings shown in the page's example.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { png } from "./fixtures";
import { FOLDER_PICKER, type Harness, shot, startHarness } from "./harness";

let h: Harness;
let series: string;
beforeAll(async () => {
  h = await startHarness();
  // Below a library root (the back end writes and undoes only inside the library), but not a series of it.
  series = join(h.home, "loose", "Shelf", "Harbor Lights");
  for (let c = 1; c <= 10; c++) {
    mkdirSync(join(series, `Chapter ${c}`), { recursive: true });
    writeFileSync(join(series, `Chapter ${c}`, "001.png"), png(60, 90, [c * 20, 80, 120]));
  }
});
afterAll(async () => {
  await h?.close();
});

describe("the Organize view", () => {
  it("organises a browsed series into volumes and undoes the run from the history", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: FOLDER_PICKER });
    await page.goto(h.base);
    // The library root is what the back end's guard lets the run write and the undo delete inside.
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), join(h.home, "loose"));
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();
    await page.keyboard.press("3");
    await page.getByRole("heading", { name: "Organize", level: 1 }).waitFor();
    await page.evaluate((p) => ((window as unknown as { __pickFolder: string }).__pickFolder = p), series);
    await page.getByRole("button", { name: "Browse" }).click();
    await expect.poll(() => page.locator(".pln-org-source .pln-dim").textContent()).toBe("10 chapters found locally");
    await expect.poll(() => page.locator(".pln-org-to > .pln-dim").textContent()).toBe("To 2 volumes");
    await shot(page, "organize-preview");

    await page.getByRole("button", { name: "Organize automatically" }).click();
    await page.getByText("Organized volumes").waitFor({ timeout: 30_000 });
    await shot(page, "organize-done");
    expect(await page.locator(".pln-org-results .pln-org-vol").first().innerText()).toContain("VOL. 01");
    expect(await page.locator(".pln-org-results .pln-org-vol").first().innerText()).toContain("Ch. 1–8");
    const files = [1, 2].map((v) => join(series, "volumes cbz", `Harbor Lights - Vol.0${v}.cbz`));
    expect(files.map(existsSync)).toEqual([true, true]);

    await page.getByRole("button", { name: "History" }).click();
    const dialog = page.getByRole("dialog", { name: "Recent organize operations" });
    await shot(page, "organize-history");
    await dialog.getByRole("button", { name: "Undo" }).click();
    await dialog.getByRole("button", { name: "Yes, undo" }).click();
    await expect.poll(() => files.map(existsSync)).toEqual([false, false]);
    await dialog.waitFor({ state: "detached" });

    // Settings and the page share one pattern.
    await page.keyboard.press("5");
    await page
      .getByRole("navigation", { name: "Settings groups" })
      .getByRole("button", { name: "Library & downloads" })
      .click();
    await page.locator("#settings-volume-names").scrollIntoViewIfNeeded();
    await page.locator("#settings-volume-names").getByRole("button", { name: "Custom" }).click();
    await page.locator("#settings-volume-names").getByLabel("Custom file name pattern").fill("{slug} vol {volume}");
    await shot(page, "organize-settings");
    // The view keys work outside text fields only.
    await page.locator("#settings-volume-names h2").click();
    await page.keyboard.press("3");
    await expect.poll(() => page.locator(".pln-org-example code").textContent()).toBe("harbor-lights vol 1.cbz");
    // A path typed into the chooser that isn't there is no source: it says so, and nothing can run.
    const missing = join(h.home, "loose", "Harbor Lightz");
    await page.evaluate((p) => ((window as unknown as { __pickFolder: string }).__pickFolder = p), missing);
    await page.getByRole("button", { name: "Browse" }).click();
    await expect.poll(() => page.locator(".pln-org-error").textContent()).toBe(`Folder not found: ${missing}`);
    expect(await page.getByRole("button", { name: "Organize automatically" }).isDisabled()).toBe(true);
    await shot(page, "organize-missing-folder");
    expect(errors).toEqual([]);
    await context.close();
  });
});
