// Whole volumes translated in the background and the series notes, on the real back end with a stand-in
// language-model server: the series view queues VOL.01 alone and marks it translated, the activity log says
// so, and in the reader the notes take a glossary term, read the translated chapter into the story and
// translate the page in view again.
import type { ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PAGE_PROMPT, drawPages, llmFake, startFake } from "./balloons";
import { pages, storedZip } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const TITLE = "Harbor Lights";
const PAGE_ANSWER = "1. ¿Dónde están las llaves?\n2. Buenos días, capitán";
const STORY = "The crew of the Gull searches the harbour for the captain's lost keys.";
const NOTES_ANSWER = `SUMMARY:\n${STORY}\nCHARACTERS:\n- Mara | female | the captain, curt\nTERMS:\nnone`;

let h: Harness;
let llm: { proc: ChildProcess; url: string };
let lib = "";
let series = "";

beforeAll(async () => {
  llm = await startFake("fake_llm.py");
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-queue-"));
  const { page } = await h.newPage();
  const images = await drawPages(page, 2);
  await page.close();
  series = join(lib, TITLE);
  mkdirSync(series, { recursive: true });
  const volume = (chapter: number) =>
    storedZip(pages(2).map((p, i): [string, Buffer] => [`Chapter ${chapter}/${p}`, images[i]]));
  writeFileSync(join(series, `${TITLE} Vol. 01.cbz`), volume(1));
  writeFileSync(join(series, `${TITLE} Vol. 02.cbz`), volume(2));
});
afterAll(async () => {
  await h?.close();
  llm?.proc.kill();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

describe("background translation and the series notes", () => {
  it("translates VOL.01 alone, logs it, and in the reader edits the glossary, reads the notes and retranslates", async () => {
    const fake = llmFake(llm.url);
    const pageChats = async () => (await fake.chats(PAGE_PROMPT)).length;
    const { page, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate(
      ({ root, url }) => {
        localStorage.setItem("pagelin.roots", JSON.stringify([root]));
        localStorage.setItem("pagelin.translate.engine", JSON.stringify({ kind: "llm", url, model: "chat-a" }));
        localStorage.setItem("pagelin.translate.source", "en");
        localStorage.setItem("pagelin.translate.target", "es");
      },
      { root: lib, url: llm.url },
    );
    await page.reload();
    await page.getByRole("button", { name: TITLE, exact: true }).first().click({ timeout: 30_000 });
    await page.getByRole("heading", { name: TITLE }).waitFor();

    // VOL.01 chosen and translated in the background: one chat per page, none for VOL.02.
    const card = (n: string) => page.getByRole("button", { name: `VOL.${n}`, exact: true });
    await card("01").getByRole("checkbox").click();
    const translate = page.getByRole("region", { name: "Selected volumes" }).getByRole("button", { name: "Translate" });
    await expect.poll(() => translate.isEnabled()).toBe(true);
    for (let i = 0; i < 2; i++) await fake.answer(PAGE_ANSWER);
    await translate.click();
    await expect.poll(() => card("01").textContent(), { timeout: 180_000 }).toContain("Translated");
    expect(await pageChats()).toBe(2);
    expect(await card("02").textContent()).not.toContain("ranslat");
    const log = await page.evaluate(() => JSON.parse(localStorage.getItem("pagelin.notifications.log") ?? "[]"));
    expect(log).toContainEqual(
      expect.objectContaining({ type: "translated", title: TITLE, label: "Vol. 1", pages: 2, target: "Spanish" }),
    );
    await shot(page, "translate-queue-series");

    // The reader finds both pages translated already.
    await card("01").click();
    await page.locator("img.pln-page-img").first().waitFor();
    await page.keyboard.press("t");
    await expect.poll(() => page.locator(".pln-tr-line, .pln-tr-box").count(), { timeout: 120_000 }).toBeGreaterThan(0);
    expect(await pageChats()).toBe(2);

    // Notes: a glossary term, stored under the series path, translates the page again.
    const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
    await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
    await page.getByRole("button", { name: "Translate menu" }).click();
    await page.getByRole("button", { name: "Notes" }).click();
    const dialog = page.getByRole("dialog", { name: "This series' translation" });
    await dialog.waitFor();
    for (let i = 0; i < 2; i++) await fake.answer(PAGE_ANSWER);
    await dialog.getByLabel("Term").fill("KEYS");
    await dialog.getByLabel("Rendering").fill("LLAVES");
    await dialog.getByRole("button", { name: "Add", exact: true }).click();
    const glossary = await page.evaluate(() => JSON.parse(localStorage.getItem("pagelin.translate.glossary") ?? "{}"));
    expect(glossary).toEqual({ [series]: [{ from: "KEYS", to: "LLAVES" }] });
    await expect.poll(pageChats, { timeout: 120_000 }).toBe(4);

    // "Update from what I've read" reads the translated chapter into the story.
    await fake.answer(NOTES_ANSWER);
    await dialog.getByRole("button", { name: "Update from what I've read" }).click();
    await dialog.getByText("Read 1 chapter into the notes.").waitFor({ timeout: 120_000 });
    await expect
      .poll(() => dialog.getByPlaceholder("A few sentences: who's who, what has happened…").inputValue())
      .toBe(STORY);
    const names = await dialog
      .getByPlaceholder("Name")
      .evaluateAll((els) => els.map((e) => (e as HTMLInputElement).value));
    expect(names).toContain("Mara");
    await shot(page, "translate-notes");

    // "Save & retranslate" asks the page in view again.
    await fake.answer(PAGE_ANSWER);
    await dialog.getByRole("button", { name: "Save & retranslate" }).click();
    await dialog.waitFor({ state: "detached" });
    await expect.poll(pageChats, { timeout: 120_000 }).toBe(5);

    // With the server gone, VOL.02 pauses at its first page and the Queue tab offers to resume it.
    const gone = new Promise((done) => llm.proc.once("exit", done));
    llm.proc.kill();
    await gone;
    await page.keyboard.press("Escape");
    await card("02").getByRole("checkbox").click();
    await translate.click();
    await expect.poll(() => card("02").textContent(), { timeout: 120_000 }).toContain("Translation paused");
    await page.getByRole("button", { name: "Notifications" }).click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await expect.poll(() => panel.textContent()).toContain("0 of 2 pages · Paused — LM Studio isn't answering");
    await panel.getByRole("button", { name: "Resume" }).waitFor();
    await shot(page, "translate-queue-paused");
    expect(errors).toEqual([]);
  });
});
