// The reader's translation against the real back end and a stand-in language-model server: a generated
// series whose pages hold two lettered balloons each, T drawing the server's answers inside them over a
// masked fill, the next page read ahead, "Retranslate" asking again and "Saved" opening this series; with the
// built-in translator and no pair, the page saying which pair is missing, and the model service away in words.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BALLOONS, letteredLibrary, llmFake, type LetteredLibrary } from "./balloons";
import { resumeFromSpotlight, shot, type Harness } from "./harness";

const TITLE = "Harbor Lights";
const ANSWERS = ["<b>¿Dónde</b> están las llaves?", "Buenos días, capitán"];

let bench: LetteredLibrary;
let h: Harness;
let llm: LetteredLibrary["llm"];
let lib = "";

beforeAll(async () => {
  bench = await letteredLibrary(TITLE, 4);
  ({ h, llm, lib } = bench);
});
afterAll(() => bench?.close());

const chats = async () => (await llmFake(llm.url).chats()).length;
const queueAnswer = (content: string) => llmFake(llm.url).answer(content);

async function openReader(page: Page, kind = "llm") {
  await page.goto(h.base);
  await page.evaluate(
    ({ root, url, key, kind }) => {
      localStorage.setItem("pagelin.roots", JSON.stringify([root]));
      localStorage.setItem("pagelin.translate.engine", JSON.stringify({ kind, url, model: "" }));
      localStorage.setItem("pagelin.translate.source", "en");
      localStorage.setItem("pagelin.translate.target", "es");
      localStorage.setItem(
        "pagelin.progress",
        JSON.stringify({ [key]: { read: 0.25, chapterIndex: 0, pageIndex: 0, chapterPages: { 0: 0 } } }),
      );
    },
    { root: lib, url: llm.url, key: `t:${TITLE.toLowerCase().replace(/ /g, "-")}`, kind },
  );
  await page.reload();
  await expect.poll(() => page.locator(".pln-library-count").textContent(), { timeout: 30_000 }).toBe("1 series");
  await resumeFromSpotlight(page, TITLE);
  await page.locator("img.pln-page-img").first().waitFor();
}

/** Each drawn line's box in page fractions, its font size and text. */
const drawnLines = (page: Page) =>
  page.evaluate(() => {
    const img = document.querySelector<HTMLImageElement>("img.pln-page-img")!.getBoundingClientRect();
    return Array.from(document.querySelectorAll<HTMLElement>(".pln-tr-line, .pln-tr-box")).map((el) => {
      const r = el.getBoundingClientRect();
      return {
        text: el.textContent ?? "",
        size: parseFloat(getComputedStyle(el).fontSize),
        x0: (r.left - img.left) / img.width,
        x1: (r.right - img.left) / img.width,
        y0: (r.top - img.top) / img.height,
        y1: (r.bottom - img.top) / img.height,
      };
    });
  });

describe("the reader's translation", () => {
  it("draws the server's answers inside each balloon, reads ahead, retranslates and opens the saved pages", async () => {
    const { page, errors } = await h.newPage();
    for (let i = 0; i < 4; i++) await queueAnswer(ANSWERS.map((a, k) => `${k + 1}. ${a}`).join("\n"));
    await openReader(page);
    await page.keyboard.press("t");

    await expect.poll(async () => (await drawnLines(page)).length, { timeout: 120_000 }).toBeGreaterThan(1);
    const lines = await drawnLines(page);
    const joined = lines.map((l) => l.text).join(" ");
    // Capitals on the page: the translation is set in capitals too, its markup shown as text.
    expect(joined).toContain("<B>¿DÓNDE</B>");
    expect(joined).toContain("CAPITÁN");
    for (const l of lines) {
      expect(l.size).toBeGreaterThanOrEqual(6);
      const inside = BALLOONS.some((b) =>
        [
          [l.x0, (l.y0 + l.y1) / 2],
          [l.x1, (l.y0 + l.y1) / 2],
        ].every(([x, y]) => ((x - b.cx) / b.rx) ** 2 + ((y - b.cy) / b.ry) ** 2 <= 1.05),
      );
      expect(inside, `${l.text} at ${l.x0.toFixed(3)}–${l.x1.toFixed(3)}, ${l.y0.toFixed(3)}–${l.y1.toFixed(3)}`).toBe(
        true,
      );
    }
    expect(await page.locator(".pln-tr-fill").count()).toBe(2);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();

    // The next page was asked for unseen: turning to it sends no chat.
    await expect.poll(chats, { timeout: 60_000 }).toBe(2);
    await page.keyboard.press("ArrowRight");
    await expect.poll(async () => (await drawnLines(page)).length, { timeout: 60_000 }).toBeGreaterThan(1);
    await expect.poll(chats, { timeout: 60_000 }).toBe(3); // only the page after it, read ahead in turn

    // "Retranslate" asks the server again for the page on screen.
    const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
    await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
    await page.getByRole("button", { name: "Translate menu" }).click();
    await page.getByRole("button", { name: "Retranslate" }).click();
    await expect.poll(chats, { timeout: 60_000 }).toBe(4);

    await page.getByRole("button", { name: "Saved" }).click();
    const saved = page.getByRole("dialog", { name: "Saved translations" });
    await saved.waitFor();
    await expect.poll(() => saved.textContent()).toContain(TITLE);
    expect(errors).toEqual([]);
  });

  it("says on the page which pair the built-in translator lacks, and words the model service away calmly", async () => {
    const { page, errors } = await h.newPage();
    await openReader(page, "offline");
    await page.keyboard.press("t");
    const need = page.getByRole("region", { name: "Translation needs a download" });
    await need.getByText(/^The built-in translator needs English → Spanish first/).waitFor();
    await shot(page, "reader-translate-pair-needed");
    // The harness's model service is a closed port: the download can only fail, in the user's words.
    await need.getByRole("button", { name: "Download English → Spanish" }).click();
    const failed = need.locator(".pln-tr-away");
    await failed.waitFor();
    expect(await need.locator(".pln-tr-error").count()).toBe(0);
    expect(await failed.textContent()).toBe(
      "The translation model service can't be reached right now, so the language pair can't be downloaded. Try again when you're online.",
    );
    await need.getByRole("button", { name: "Download English → Spanish" }).waitFor();
    await shot(page, "reader-translate-service-away");
    expect(await page.locator(".pln-tr-line, .pln-tr-box").count()).toBe(0);
    expect(errors).toEqual([]);
  });
});
