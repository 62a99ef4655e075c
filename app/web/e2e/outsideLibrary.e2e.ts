// Organize and Optimize against the real back end, choosing with Browse: a folder outside the library is
// refused at the choice, with the way to add it as a library that leaves the page on that folder, and a folder
// that is a library series selects it and stays named once organised.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { png } from "./fixtures";
import { FOLDER_PICKER, type Harness, shot, startHarness } from "./harness";

let h: Harness;
let lib = "";
let outside = "";

function chapters(folder: string, count: number) {
  for (let c = 1; c <= count; c++) {
    mkdirSync(join(folder, `Chapter ${c}`), { recursive: true });
    writeFileSync(join(folder, `Chapter ${c}`, "001.png"), png(60, 90, [c * 40, 80, 120]));
  }
}

beforeAll(async () => {
  h = await startHarness();
  lib = join(h.home, "library");
  chapters(join(lib, "Paper Lanterns"), 3);
  chapters(join(lib, "Harbor Lights"), 2);
  outside = join(h.home, "Downloads", "Night Market");
  chapters(outside, 2);
});
afterAll(async () => {
  await h?.close();
});

async function openView(page: Page, key: string, heading: string) {
  await page.goto(h.base);
  await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
  await page.reload();
  await expect.poll(() => page.locator(".pln-library-count").textContent(), { timeout: 30_000 }).toBe("2 series");
  await page.keyboard.press(key);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

const browse = async (page: Page, folder: string) => {
  await page.evaluate((p) => ((window as unknown as { __pickFolder: string }).__pickFolder = p), folder);
  await page.getByRole("button", { name: "Browse" }).click();
};

const roots = (page: Page) => page.evaluate(() => JSON.parse(localStorage.getItem("pagelin.roots") ?? "[]"));

describe("a folder chosen outside the library", () => {
  it("is refused by Organize at the choice, and Add as library makes it one and chooses it there", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: FOLDER_PICKER });
    await openView(page, "3", "Organize");
    await browse(page, outside);
    const refusal = page.locator(".pln-outside-library");
    await expect
      .poll(() => refusal.locator("span").textContent())
      .toBe(`Refusing to write outside your library: ${outside}`);
    await shot(page, "organize-outside-library");
    // Nothing followed from the refused folder: it is no source, and nothing can run.
    expect(await page.locator(".pln-org-source-line").textContent()).not.toContain(outside);
    expect(await page.getByRole("button", { name: "Organize automatically" }).isDisabled()).toBe(true);

    await refusal.getByRole("button", { name: "Add as library" }).click();
    await expect.poll(() => roots(page)).toEqual([lib, outside]);
    await refusal.waitFor({ state: "detached" });
    // The page stays on the added folder, its chapters counted: nothing to choose again. (Its chapter folders
    // are the new library's series, so the folder is the source as a folder.)
    const card = page.locator(".pln-org-source");
    await expect
      .poll(() => card.locator(".pln-dim").first().textContent(), { timeout: 30_000 })
      .toBe("2 chapters found locally");
    expect(await card.locator(".pln-org-row-title").textContent()).toBe("Night Market");
    expect(await page.locator(".pln-org-source-line").textContent()).toBe(outside);
    expect(await page.getByRole("heading", { name: "Organize", level: 1 }).count()).toBe(1);
    expect(await page.getByRole("button", { name: "Organize automatically" }).isDisabled()).toBe(false);
    await shot(page, "organize-outside-added");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("is refused by Optimize at the choice, a series folder is chosen as that series, and Add as library chooses the added one", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: FOLDER_PICKER });
    await openView(page, "4", "Optimize");
    await browse(page, outside);
    const refusal = page.locator(".pln-outside-library");
    await expect
      .poll(() => refusal.locator("span").textContent())
      .toBe(`Refusing to write outside your library: ${outside}`);
    await shot(page, "optimize-outside-library");
    // The source stays the series the view opened on.
    const source = page.locator(".pln-opt-path").first();
    expect(await source.textContent()).toBe(join(lib, "Harbor Lights"));
    await refusal.getByRole("button", { name: "Dismiss" }).click();
    await refusal.waitFor({ state: "detached" });

    await browse(page, join(lib, "Paper Lanterns"));
    await expect.poll(() => source.textContent()).toBe(join(lib, "Paper Lanterns"));
    const row = page.locator(".pln-opt-row-text").filter({ hasText: "Paper Lanterns" });
    await row.getByText("Current source").waitFor();
    expect(await page.locator(".pln-outside-library").count()).toBe(0);

    await browse(page, outside);
    await refusal.getByRole("button", { name: "Add as library" }).click();
    await expect.poll(() => source.textContent(), { timeout: 30_000 }).toBe(outside);
    await refusal.waitFor({ state: "detached" });
    expect(await page.getByRole("heading", { name: "Optimize", level: 1 }).count()).toBe(1);
    expect(await roots(page)).toEqual([lib, outside]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it("that is a library series ticks that series in Organize", async () => {
    const { page, context, errors } = await h.newPage({ channelScript: FOLDER_PICKER });
    await openView(page, "3", "Organize");
    await browse(page, join(lib, "Paper Lanterns"));
    await expect.poll(() => page.getByRole("checkbox", { name: "Select Paper Lanterns" }).isChecked()).toBe(true);
    expect(await page.getByRole("checkbox", { name: "Select Harbor Lights" }).isChecked()).toBe(false);
    await expect.poll(() => page.locator(".pln-org-source-line").textContent()).toBe(join(lib, "Paper Lanterns"));
    // Organised, the series is still the one Step 2 names above its result, through the library's rescan.
    await page.getByRole("button", { name: "Organize selected (1)" }).click();
    await page.getByText("Organized volumes").waitFor({ timeout: 30_000 });
    await page.getByText("Organized 1 volume.").waitFor();
    await expect.poll(() => page.locator(".pln-org-source .pln-org-row-title").textContent()).toBe("Paper Lanterns");
    await shot(page, "organize-series-done");
    expect(errors).toEqual([]);
    await context.close();
  });
});
