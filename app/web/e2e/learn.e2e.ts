// Learn on the real back end with a stand-in language-model server: L frames the lettered balloons, a
// pick shows the bubble translated, a word is looked up once and saved, the saved word is reviewed, and
// a server that went away is named in the panel.

import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BALLOONS, letteredLibrary, llmFake, type LetteredLibrary } from "./balloons";
import { resumeFromSpotlight, shot, type Harness } from "./harness";

const TITLE = "Harbor Lights";
const BRIEF = "Translate the ";
const FULL = "You are a friendly language tutor";
const LOOKUP = {
  translation: "<i>les clés</i>",
  lemma: "key",
  reading: "kiːz",
  part_of_speech: "noun",
  definition: "What opens the boat's locks.",
  sentence_translation: "Où sont les clés ?",
  examples: [{ text: "Keep the keys safe.", translation: "Garde les clés." }],
  notes: "",
};

let bench: LetteredLibrary;
let h: Harness;
let llm: LetteredLibrary["llm"];
let lib = "";

beforeAll(async () => {
  bench = await letteredLibrary(TITLE, 2);
  ({ h, llm, lib } = bench);
});
afterAll(() => bench?.close());

async function openReader(page: Page) {
  await page.goto(h.base);
  await page.evaluate(
    ({ root, url, key }) => {
      localStorage.setItem("pagelin.roots", JSON.stringify([root]));
      localStorage.setItem("pagelin.translate.engine", JSON.stringify({ kind: "llm", url, model: "chat-a" }));
      localStorage.setItem("pagelin.translate.source", "en");
      localStorage.setItem("pagelin.translate.target", "fr");
      localStorage.setItem(
        "pagelin.progress",
        JSON.stringify({ [key]: { read: 0.5, chapterIndex: 0, pageIndex: 0, chapterPages: { 0: 0 } } }),
      );
    },
    { root: lib, url: llm.url, key: `t:${TITLE.toLowerCase().replace(/ /g, "-")}` },
  );
  await page.reload();
  await resumeFromSpotlight(page, TITLE);
  await page.locator("img.pln-page-img").first().waitFor();
}

/** Each frame's label and its centre in page fractions. */
const frames = (page: Page) =>
  page.evaluate(() => {
    const img = document.querySelector<HTMLImageElement>("img.pln-page-img")!.getBoundingClientRect();
    return Array.from(document.querySelectorAll<HTMLElement>(".reader-learn-bubble")).map((el) => {
      const r = el.getBoundingClientRect();
      return {
        label: el.getAttribute("aria-label") ?? "",
        x: (r.left + r.width / 2 - img.left) / img.width,
        y: (r.top + r.height / 2 - img.top) / img.height,
        saved: el.querySelector(".reader-learn-saved")?.textContent ?? "",
      };
    });
  });

describe("Learn", () => {
  it("frames the balloons, translates a pick, looks a word up once, saves and reviews it, and names a server gone", async () => {
    const fake = llmFake(llm.url);
    const chats = async (system: string) => (await fake.chats(system)).length;
    const { page, errors } = await h.newPage();
    await openReader(page);
    await page.keyboard.press("l");

    await expect.poll(async () => (await frames(page)).length, { timeout: 120_000 }).toBe(2);
    for (const f of await frames(page)) {
      expect(f.label).toMatch(/^Learn: /);
      const over = BALLOONS.filter((b) => ((f.x - b.cx) / b.rx) ** 2 + ((f.y - b.cy) / b.ry) ** 2 <= 0.3);
      expect(over, `${f.label} at ${f.x.toFixed(2)}, ${f.y.toFixed(2)}`).toHaveLength(1);
    }
    // Lettered in capitals, read in sentence case.
    const keys = (await frames(page)).find((f) => f.label.includes("keys"))!;
    expect(keys.label.replace(/\s+/g, " ")).toBe("Learn: Where are the keys");

    // The menu, looked at.
    const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
    await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
    await page.getByRole("button", { name: "Learn menu" }).click();
    await page.getByRole("dialog", { name: "Learn menu" }).getByText("Explanations by").waitFor();
    await shot(page, "learn-menu");
    await page.keyboard.press("Escape");

    // A pick shows the panel and the bubble's brief translation.
    await fake.answer("« Où sont les clés ? »");
    await page.getByRole("button", { name: keys.label, exact: true }).click();
    const panel = page.getByRole("complementary", { name: "Learn" });
    await panel.getByRole("heading", { name: "Learn · English → French" }).waitFor();
    await panel.getByText("« Où sont les clés ? »").waitFor({ timeout: 60_000 });
    expect(await chats(BRIEF)).toBe(1);

    // A word: one full look-up, its translation (markup as text) and meaning; asked again, nothing is sent.
    await fake.answer(JSON.stringify(LOOKUP));
    const word = panel.getByRole("button", { name: "keys", exact: true });
    await word.click();
    await panel.getByText("<i>les clés</i>").waitFor({ timeout: 60_000 });
    await panel.getByText("What opens the boat's locks.").waitFor();
    expect(await chats(FULL)).toBe(1);
    await panel.getByRole("button", { name: "Where", exact: true }).click();
    await fake.answer(JSON.stringify(LOOKUP));
    await expect.poll(() => chats(FULL), { timeout: 60_000 }).toBe(2);
    await word.click();
    await panel.getByText("<i>les clés</i>").waitFor();
    expect(await chats(FULL)).toBe(2);
    await shot(page, "learn-panel");

    // Saved with a new card; the frame gets its star.
    await panel.getByRole("button", { name: "★ Save to vocabulary" }).click();
    await panel.getByRole("button", { name: "✓ In your vocabulary — save again to update" }).waitFor();
    const vocab = await page.evaluate(() => JSON.parse(localStorage.getItem("pagelin.learn.vocab") ?? "[]"));
    expect(vocab).toHaveLength(1);
    expect(vocab[0]).toMatchObject({
      text: "keys",
      translation: "<i>les clés</i>",
      source: "en",
      target: "fr",
      seriesTitle: TITLE,
      page: 1,
      srs: { interval: 0, ease: 2.5, reps: 0, lapses: 0 },
    });
    await expect.poll(async () => (await frames(page)).find((f) => f.label.includes("keys"))?.saved).toBe("★");

    // Reviewed: opens on Review, Good puts it a day away, then nothing is left.
    await panel.getByRole("button", { name: "Review 1 →" }).click();
    const dialog = page.getByRole("dialog", { name: "Learn" });
    await dialog.waitFor();
    expect(await dialog.getByRole("tab", { name: "Review · 1" }).getAttribute("aria-selected")).toBe("true");
    await dialog.getByRole("button", { name: "Show answer" }).click();
    await shot(page, "learn-review");
    const before = Date.now();
    await dialog.getByRole("button", { name: /^Good/ }).click();
    await dialog.getByText("All caught up").waitFor();
    const card = await page.evaluate(() => JSON.parse(localStorage.getItem("pagelin.learn.vocab")!)[0].srs);
    expect(card).toMatchObject({ interval: 1, reps: 1, ease: 2.5 });
    expect(card.due - before).toBeGreaterThan(23 * 3_600_000);
    expect(card.due - before).toBeLessThan(25 * 3_600_000);
    expect(await dialog.textContent()).toMatch(/Next review in (24 h|1 d)\. Keep reading/);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    // The server gone: a new look-up says so.
    const gone = new Promise((done) => llm.proc.once("exit", done));
    llm.proc.kill();
    await gone;
    await panel.getByRole("button", { name: "are", exact: true }).click();
    await panel
      .getByText("LM Studio isn't answering. Start its server, or pick the built-in translator in the Learn menu.")
      .waitFor({ timeout: 60_000 });
    expect(errors).toEqual([]);
  });
});
