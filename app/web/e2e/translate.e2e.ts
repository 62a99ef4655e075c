// Settings › Reading › Translate against the real back end: a seeded history browsed, corrected and restored
// in "Saved translations", a saved text full of markup shown as text, a local model server's chat models
// listed, and the built-in translator's pair downloaded from a stand-in model service and removed again.
import { execFileSync, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startFake } from "./balloons";
import { shot, startHarness, type Harness } from "./harness";

const SERIES = "/srv/manga/Dr. Stone";
const CHAPTER = "/srv/manga/Dr. Stone/Vol 1.cbz#Ch 2_/";
const EVIL = '<img src=x onerror="window.__pwned=1">';

/** The history store's names for a series and a chapter: 64-bit FNV-1a in hexadecimal. */
function fnv(text: string): string {
  let h = 0xcbf29ce484222325n;
  for (const b of Buffer.from(text)) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return h.toString(16).padStart(16, "0");
}

/** One English → Spanish pair of model, vocabulary and shortlist, the model held after its first bytes
 *  until the test opens the gate "model". */
function publishPair(served: string) {
  const data = [];
  for (const kind of ["model", "vocab", "lex"]) {
    const name = `${kind}.enes.bin`;
    const raw = Buffer.from(`${name} `.repeat(4000));
    const packed = execFileSync("zstd", ["-q", "-c"], { input: raw });
    const location = `models/${name}.zst`;
    mkdirSync(join(served, "files", "models"), { recursive: true });
    writeFileSync(join(served, "files", location), packed);
    data.push({
      name,
      fileType: kind,
      sourceLanguage: "en",
      targetLanguage: "es",
      version: "3.0",
      decompressedHash: createHash("sha256").update(raw).digest("hex"),
      attachment: { location, size: packed.length },
    });
  }
  writeFileSync(
    join(served, "files", "models", "model.enes.bin.zst.json"),
    JSON.stringify({ gate: "model", head: 16 }),
  );
  const records = join(served, "api", "v1/buckets/main/collections/translations-models-v2/records");
  mkdirSync(resolve(records, ".."), { recursive: true });
  writeFileSync(records, JSON.stringify({ data }));
}

/** One chapter of three saved pages, the last one's text a piece of markup. */
function seedHistory(home: string) {
  const folder = join(home, "config", "com.pagelin.desktop", "translate-history", fnv(SERIES));
  mkdirSync(folder, { recursive: true });
  const at = Math.floor(Date.now() / 1000);
  const page = (n: number, texts: string[], out: string[]) => ({
    page: n,
    source: "en",
    target: "es",
    engine: "offline",
    terms: [],
    texts,
    out,
    edited: [],
    machine: out,
    at,
  });
  const pages = [
    page(0, ["Hello there!", "..."], ["¡Hola!", "..."]),
    page(1, ["Ten billion percent."], ["Diez mil millones por ciento."]),
    page(2, [EVIL], [EVIL]),
  ];
  writeFileSync(join(folder, `${fnv(CHAPTER)}.json`), JSON.stringify({ series: SERIES, chapter: CHAPTER, pages }));
}

let h: Harness;
let llm: { proc: ChildProcess; url: string };
let models: { proc: ChildProcess; url: string };
let modelRoot = "";

beforeAll(async () => {
  llm = await startFake("fake_llm.py");
  modelRoot = mkdtempSync(join(tmpdir(), "pagelin-models-"));
  publishPair(modelRoot);
  models = await startFake("fake_models.py", [modelRoot]);
  h = await startHarness({
    env: { PAGELIN_MODELS_API: `${models.url}/api`, PAGELIN_MODELS_FILES: `${models.url}/files` },
  });
  seedHistory(h.home);
});
afterAll(async () => {
  await h?.close();
  llm?.proc.kill();
  models?.proc.kill();
  if (modelRoot) rmSync(modelRoot, { recursive: true, force: true });
});

async function openTranslate(page: Page) {
  await page.goto(h.base);
  await page.getByRole("button", { name: "Settings" }).click();
  await page.getByRole("button", { name: "Reading" }).click();
  const section = page.locator("#settings-translate");
  await section.getByRole("heading", { name: "Translate" }).waitFor();
  return section;
}

const rowOf = (section: ReturnType<Page["locator"]>, label: string) =>
  section.locator(".pln-setting-row").filter({ has: section.page().getByText(label, { exact: true }) });

describe("Settings › Reading › Translate", () => {
  it("browses the saved translations, corrects a bubble, restores it and shows markup as text", async () => {
    const { page, errors } = await h.newPage();
    const section = await openTranslate(page);
    const saved = rowOf(section, "Saved on this computer");
    await expect.poll(() => saved.locator(".pln-tr-state").textContent()).toBe("3 pages · 1 series · 1 KB");

    await saved.getByRole("button", { name: "Browse…" }).click();
    let dialog = page.getByRole("dialog", { name: "Saved translations" });
    await dialog.getByRole("button", { name: /^Dr\. Stone/ }).waitFor();
    await dialog.getByRole("button", { name: "Vol 1 · Ch 2 3 pages" }).waitFor();
    await dialog.getByRole("button", { name: "¡Hola!" }).click();
    const box = dialog.getByRole("textbox", { name: "Correct this translation" });
    await box.fill("¡Hola, Senku!");
    await box.press("Enter");
    await dialog.getByText("edited", { exact: true }).waitFor();

    // Markup is text: shown as typed, never an element, never run.
    expect(await dialog.getByRole("button", { name: EVIL }).textContent()).toBe(EVIL);
    expect(await dialog.locator("img").count()).toBe(0);
    expect(await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();

    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });
    await saved.getByRole("button", { name: "Browse…" }).click();
    dialog = page.getByRole("dialog", { name: "Saved translations" });
    const fixed = dialog.getByRole("button", { name: "¡Hola, Senku!" });
    await fixed.waitFor();
    expect(await fixed.getAttribute("title")).toBe("Your correction — the translation said: “¡Hola!”. Click to edit.");
    await dialog.getByRole("button", { name: "Undo" }).click();
    await dialog.getByRole("button", { name: "¡Hola!" }).waitFor();
    expect(await dialog.getByText("edited", { exact: true }).count()).toBe(0);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(errors).toEqual([]);
  });

  it("lists a local model server's chat models, not its embedding model", async () => {
    const { page, errors } = await h.newPage();
    const section = await openTranslate(page);
    await section.getByRole("radio", { name: "Local model" }).click();
    await section.getByRole("textbox", { name: "Server address" }).fill(llm.url);
    const model = section.getByRole("button", { name: "Model" });
    await expect.poll(() => model.textContent()).toContain("chat-a");
    await model.click();
    expect(await section.getByRole("option").allTextContents()).toEqual(["chat-a ✓", "chat-b"]);
    await section.getByRole("radio", { name: "Built in" }).click();
    expect(errors).toEqual([]);
  });

  it("downloads English → Spanish with its progress, then Remove all offers it again", async () => {
    const { page, errors } = await h.newPage();
    const section = await openTranslate(page);
    const pair = rowOf(section, "English → Spanish");
    await shot(section, "translate-offline");
    await pair.getByRole("button", { name: "Download English → Spanish" }).click();
    await expect.poll(() => pair.locator(".pln-tr-progress-label").textContent()).toMatch(/^Downloading… \d+/);
    expect(await pair.getByRole("progressbar").count()).toBe(1);
    await fetch(`${models.url}/_open`, { method: "POST", body: JSON.stringify({ gate: "model" }) });
    await expect.poll(() => pair.locator(".pln-tr-state").textContent()).toBe("Downloaded");
    const stored = rowOf(section, "Downloaded languages");
    await expect.poll(() => stored.locator(".pln-tr-state").textContent()).toMatch(/^\d+ KB$/);

    await stored.getByRole("button", { name: "Remove all" }).click();
    await pair.getByRole("button", { name: "Download English → Spanish" }).waitFor();
    expect(await stored.count()).toBe(0);
    expect(errors).toEqual([]);
  });

  it("stops a download with Cancel: nothing is installed and the download is offered again", async () => {
    writeFileSync(
      join(modelRoot, "files", "models", "model.enes.bin.zst.json"),
      JSON.stringify({ gate: "again", head: 16 }),
    );
    const { page, errors } = await h.newPage();
    const section = await openTranslate(page);
    const pair = rowOf(section, "English → Spanish");
    await pair.getByRole("button", { name: "Download English → Spanish" }).click();
    await pair.getByRole("progressbar").waitFor();
    await shot(pair, "translate-offline-cancel");
    await pair.getByRole("button", { name: "Cancel" }).click();
    // The held model file goes on only once the gate opens; the install sees its stop at the next bytes.
    await fetch(`${models.url}/_open`, { method: "POST", body: JSON.stringify({ gate: "again" }) });
    await expect.poll(() => pair.locator(".pln-tr-error").textContent()).toBe("The model install was stopped.");
    await pair.getByRole("button", { name: "Download English → Spanish" }).waitFor();
    expect(await rowOf(section, "Downloaded languages").count()).toBe(0);
    expect(errors).toEqual([]);
  });
});
