// The page editor against the real back end on a generated CBZ volume holding two chapters: a rotation, a
// deletion and a page dragged into the other chapter saved with its confirmation and progress, undone byte
// for byte with the reading position moved back, and the history drawer restoring and discarding backups
// (screenshots in build-test/e2e-shots); then a cover from a chosen file put into the volume and undone.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { png, storedZip } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const TITLE = "Pale Harbor";
const KEY = "t:pale-harbor";
const COLOURS: [number, number, number][] = [
  [200, 60, 60],
  [60, 160, 60],
  [60, 60, 200],
  [200, 180, 40],
  [160, 60, 180],
  [40, 170, 170],
];

let cbz = "";
function makeSeries(root: string) {
  const dir = join(root, TITLE);
  mkdirSync(dir, { recursive: true });
  const entries = COLOURS.map((c, i): [string, Buffer] => [
    `Chapter ${i < 3 ? 1 : 2}/${String((i % 3) + 1).padStart(3, "0")}.png`,
    png(120, 180, c, i % 2 === 0),
  ]);
  cbz = join(dir, `${TITLE} Vol. 01.cbz`);
  writeFileSync(cbz, storedZip(entries));
}

const progress = (page: Page) =>
  page.evaluate((key) => JSON.parse(localStorage.getItem("pagelin.progress") ?? "{}")[key] ?? null, KEY);

async function openPagesView(page: Page) {
  const rail = page.locator("nav.pln-rail");
  const entry = rail.getByRole("button", { name: "Pages", exact: true });
  if (!(await entry.isVisible())) await rail.getByRole("button", { name: /Tools/ }).first().click();
  await entry.click();
  await page.getByRole("heading", { name: "Page editor" }).waitFor();
}

async function openEditor(page: Page) {
  await page
    .getByRole("list", { name: "Series to edit" })
    .getByRole("button", { name: new RegExp(TITLE) })
    .click();
  await page.getByTitle(/^Edit pages of /).click();
  await page.getByRole("dialog", { name: "Page editor" }).waitFor();
  await page.locator("[data-tile]").nth(5).waitFor();
}

const tile = (page: Page, id: number) => page.locator(`[data-tile="${id}"]`);

/** Drags tile `from` by the mouse to just left of the centre of tile `to`. */
async function dragTile(page: Page, from: number, to: number) {
  const a = (await tile(page, from).boundingBox())!;
  const b = (await tile(page, to).boundingBox())!;
  await page.mouse.move(a.x + a.width / 2, a.y + a.height / 2);
  await page.mouse.down();
  await page.mouse.move(a.x + a.width / 2 + 10, a.y + a.height / 2, { steps: 3 });
  await page.mouse.move(b.x + b.width / 2 - 15, b.y + b.height / 2, { steps: 8 });
  await shot(page, "pages-editor-drag");
  await page.mouse.up();
}

/** Records every text the Save button shows from now on. */
const watchSave = (page: Page) =>
  page.evaluate(() => {
    const seen: string[] = [];
    (window as unknown as { __saveTexts: string[] }).__saveTexts = seen;
    const button = [...document.querySelectorAll(".pln-pe-actions button")].pop()!;
    new MutationObserver(() => seen.push(button.textContent ?? "")).observe(button, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  });

/** One rotation saved without a confirmation: a history entry to restore or discard. */
async function rotateAndSave(page: Page, expected: string) {
  await openEditor(page);
  await tile(page, 1).click();
  await page.keyboard.press("r");
  await page.getByRole("button", { name: "Save" }).click();
  await page.getByText(expected).waitFor({ timeout: 20_000 });
  await page.getByRole("dialog", { name: "Page editor" }).waitFor({ state: "detached" });
}

/** Answers the file dialog on the page's channel with `file`, as a user picking it would. */
const pickFile = (file: string) => `(() => {
  const channel = window.webkit.messageHandlers.pagelin;
  const real = channel.postMessage.bind(channel);
  channel.postMessage = (text) => {
    const msg = JSON.parse(String(text).slice(String(text).indexOf("\\n") + 1));
    if (msg.cmd === "plugin:dialog|open") return Promise.resolve(JSON.stringify({ ok: true, value: ${JSON.stringify(file)} }));
    return real(text);
  };
})();`;

/** The name of a ZIP's first local entry. */
const firstEntry = (zip: Buffer) => zip.subarray(30, 30 + zip.readUInt16LE(26)).toString("utf8");

let h: Harness;
let lib: string;
beforeAll(async () => {
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-pages-"));
  makeSeries(lib);
});
afterAll(async () => {
  await h?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

describe("the page editor", () => {
  it("saves a rotation, a deletion and a move between chapters, undoes it, and restores and discards from the history", async () => {
    const { page, context, errors } = await h.newPage();
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.goto(h.base);
    await page.evaluate(
      ([root, key, title]) => {
        localStorage.setItem("pagelin.roots", JSON.stringify([root]));
        localStorage.setItem(
          "pagelin.progress",
          JSON.stringify({ [key]: { chapterIndex: 1, pageIndex: 1, read: 1, title, updatedAt: 1 } }),
        );
      },
      [lib, KEY, TITLE],
    );
    await page.reload();
    await page.getByRole("button", { name: TITLE, exact: true }).first().waitFor({ timeout: 20_000 });
    const original = readFileSync(cbz);

    await openPagesView(page);
    await page
      .getByRole("list", { name: "Series to edit" })
      .getByRole("button", { name: new RegExp(TITLE) })
      .click();
    await page.getByText("1 file", { exact: true }).waitFor();
    await page.getByText("2 chapters").waitFor();
    await shot(page, "pages-view");

    await openEditor(page);
    await page.getByText("6 pages", { exact: true }).waitFor();
    // The first page turned right, the third deleted, the fourth (first of chapter 2) dragged into chapter 1.
    await tile(page, 0).click();
    await page.keyboard.press("r");
    await tile(page, 0).click();
    await tile(page, 2).click();
    await page.keyboard.press("Delete");
    await page.keyboard.press("Escape");
    await dragTile(page, 3, 1);
    expect(await page.locator("[data-tile]").evaluateAll((els) => els.map((e) => e.getAttribute("data-tile")))).toEqual(
      ["0", "3", "1", "2", "4", "5"],
    );
    expect(await tile(page, 3).locator(".pln-pe-caption-more").textContent()).toBe("from Chapter 2");
    await page.getByText("1 to delete").waitFor();
    await tile(page, 4).click();
    await shot(page, "pages-editor");
    await tile(page, 4).click();

    // The turned first page previewed and cropped by a drag over its middle.
    await tile(page, 0).dblclick();
    const big = page.locator(".pln-pe-preview-page");
    await big.waitFor();
    await page.keyboard.press("c");
    await page.getByText("Drag over the page to keep that area · click to clear").waitFor();
    const b = (await big.boundingBox())!;
    await page.mouse.move(b.x + b.width * 0.2, b.y + b.height * 0.2);
    await page.mouse.down();
    await page.mouse.move(b.x + b.width * 0.8, b.y + b.height * 0.8, { steps: 6 });
    await page.mouse.up();
    await page.locator(".pln-pe-preview .pln-pe-crop").waitFor();
    await page.getByText("page 1 of 5").waitFor();
    await shot(page, "pages-preview-crop");
    await page.keyboard.press("Escape");
    await big.waitFor({ state: "detached" });
    await tile(page, 0).getByText("crop", { exact: true }).waitFor();

    await watchSave(page);
    await page.getByRole("button", { name: "Save" }).click();
    const confirm = page.getByRole("dialog").filter({ hasText: "Delete 1 page?" });
    await confirm.getByText("The pages are removed from the file. You can undo right after saving.").waitFor();
    await confirm.getByRole("button", { name: "Delete & save" }).click();
    await page.getByText("5 pages saved · 1 deleted.").waitFor({ timeout: 20_000 });
    const texts = await page.evaluate(() => (window as unknown as { __saveTexts: string[] }).__saveTexts);
    expect(
      texts.some((t) => /^Saving \d+\/\d+…$/.test(t)),
      texts.join(" | "),
    ).toBe(true);
    const edited = readFileSync(cbz);
    expect(edited.equals(original)).toBe(false);
    // The reading position (chapter 2, page 2) is now the first page of chapter 2.
    await expect.poll(async () => (await progress(page))?.pageIndex).toBe(0);
    expect(await progress(page)).toMatchObject({ chapterIndex: 1, pageIndex: 0 });
    await shot(page, "pages-saved");

    await page.getByRole("button", { name: "Undo" }).click();
    await page.getByText("Page edits undone.").waitFor({ timeout: 20_000 });
    expect(readFileSync(cbz).equals(original)).toBe(true);
    await expect.poll(async () => (await progress(page))?.pageIndex).toBe(1);
    expect(await progress(page)).toMatchObject({ chapterIndex: 1, pageIndex: 1, read: 1 });

    // The history: an edit restored, another one's backup discarded.
    await rotateAndSave(page, "6 pages saved.");
    const rotated = readFileSync(cbz);
    expect(rotated.equals(original)).toBe(false);
    await page.getByRole("button", { name: /^History/ }).click();
    const drawer = page.getByRole("dialog", { name: "Edit history" });
    await drawer.getByText(`${TITLE} · ${TITLE} Vol. 01`, { exact: true }).first().waitFor();
    await drawer.getByText(/just now · 6 pages kept · backup \d+ KB/).waitFor();
    await page.waitForTimeout(300); // the drawer's slide-in
    await shot(page, "pages-history");
    await drawer.getByRole("button", { name: "Restore" }).click();
    const ask = page.getByRole("dialog").filter({ hasText: /^.*Restore “/ });
    await ask.getByRole("button", { name: "Restore" }).click();
    await page.getByText("Pages restored.").waitFor({ timeout: 20_000 });
    expect(readFileSync(cbz).equals(original)).toBe(true);
    await drawer.getByText("No edits with a backup.").waitFor();
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });

    await rotateAndSave(page, "6 pages saved.");
    await page.getByRole("button", { name: /^History/ }).click();
    await drawer.getByRole("button", { name: "Discard backup" }).click();
    const discard = page.getByRole("dialog").filter({ hasText: "Discard this backup?" });
    await discard.getByText(/^Frees \d+ KB\. The edit stays as it is and can no longer be undone\.$/).waitFor();
    await discard.getByRole("button", { name: "Discard" }).click();
    await drawer.getByText("No edits with a backup.").waitFor();
    expect(readFileSync(cbz).equals(original)).toBe(false);
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: /^History/ }).waitFor({ state: "detached" });

    expect(errors).toEqual([]);
    await context.close();
  });

  it("puts a chosen image into the volume as its cover and takes it out again", async () => {
    const coverFile = join(lib, "..", `${TITLE.replace(" ", "-")}-cover.png`);
    writeFileSync(coverFile, png(300, 450, [30, 120, 200], true));
    const { page, context, errors } = await h.newPage({ channelScript: pickFile(coverFile) });
    await page.setViewportSize({ width: 1280, height: 860 });
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await page.getByRole("button", { name: TITLE, exact: true }).first().click({ timeout: 20_000 });
    const before = readFileSync(cbz);

    const card = page.getByRole("button", { name: "VOL.01", exact: true });
    await card.hover();
    await page.getByRole("button", { name: "VOL.01 options" }).click();
    await page.getByRole("menuitem", { name: /Add cover/ }).click();
    const dialog = page.getByRole("dialog").filter({ hasText: "Add cover" });
    await dialog.getByText("The cover goes in as the volume's first page", { exact: false }).waitFor();
    await dialog.getByRole("button", { name: "Choose an image from your files…" }).click();
    await dialog.getByText("Your image").waitFor();
    await dialog.getByText(`${TITLE.replace(" ", "-")}-cover.png`).waitFor();
    await dialog.getByRole("img", { name: "The new cover" }).waitFor();
    await shot(page, "pages-cover-dialog");
    await dialog.getByRole("button", { name: "Add cover" }).click();
    await page.getByText("Cover added.").waitFor({ timeout: 20_000 });
    await dialog.waitFor({ state: "detached" });
    expect(firstEntry(readFileSync(cbz))).toBe("!0000_cover_custom.png");

    await page.getByRole("button", { name: "Undo" }).click();
    await page.getByText("Cover change undone.").waitFor({ timeout: 20_000 });
    expect(readFileSync(cbz).equals(before)).toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });
});
