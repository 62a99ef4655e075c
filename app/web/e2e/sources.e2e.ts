// Online sources against the real back end: the Pages cover dialog finds a volume's cover on MangaDex by
// itself (the stand-in MangaDex on 127.0.0.1), with no address typed.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { png, storedZip } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";
import { startSourceFake, type Fake } from "./sourceFakes";

const TITLE = "Harbor Lights";

let h: Harness;
let mangadex: Fake;
let lib = "";
beforeAll(async () => {
  mangadex = await startSourceFake("fake_mangadex.py");
  lib = mkdtempSync(join(tmpdir(), "pagelin-sources-e2e-"));
  const dir = join(lib, TITLE);
  mkdirSync(dir, { recursive: true });
  writeFileSync(
    join(dir, `${TITLE} Vol. 01.cbz`),
    storedZip([1, 2, 3].map((i): [string, Buffer] => [`Chapter 1/00${i}.png`, png(120, 180, [40 * i, 90, 160])])),
  );
  h = await startHarness({
    env: { PAGELIN_MANGADEX_API: mangadex.url, PAGELIN_MANGADEX_COVERS: `${mangadex.url}/covers` },
  });
});
afterAll(async () => {
  await h?.close();
  mangadex?.stop();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

describe("volume covers", () => {
  it("the cover dialog shows the volume's MangaDex cover with no address typed", async () => {
    const { page, context, errors } = await h.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await page.getByRole("button", { name: TITLE, exact: true }).first().click({ timeout: 20_000 });
    const card = page.getByRole("button", { name: "VOL.01", exact: true });
    await card.hover();
    await page.getByRole("button", { name: "VOL.01 options" }).click();
    await page.getByRole("menuitem", { name: /Add cover/ }).click();
    const dialog = page.getByRole("dialog").filter({ hasText: "Add cover" });
    await dialog.getByText("From MangaDex").waitFor({ timeout: 30_000 });
    const image = dialog.getByRole("img", { name: "The new cover" });
    await image.waitFor();
    expect(await image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth > 0)).toBe(true);
    await shot(page, "sources-mangadex-cover");
    expect(errors).toEqual([]);
    await context.close();
  });
});
