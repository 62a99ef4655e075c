// The reader's translation against the real back end and a stand-in language-model server: a generated
// series whose pages hold two lettered balloons each, T drawing the server's answers inside them over a
// masked fill, the next page read ahead, "Retranslate" asking again and "Saved" opening this series.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startHarness, type Harness } from "./harness";

const FAKES = resolve(__dirname, "../../engines/tests");
const TITLE = "Harbor Lights";
const W = 800;
const H = 1200;
// Two balloons a page, lettered in DejaVu Sans Bold: centre and radii as fractions of the page.
const BALLOONS = [
  { cx: 0.3, cy: 0.22, rx: 0.24, ry: 0.11, text: ["WHERE ARE", "THE KEYS"] },
  { cx: 0.66, cy: 0.68, rx: 0.25, ry: 0.11, text: ["GOOD MORNING", "CAPTAIN"] },
];
const ANSWERS = ["<b>¿Dónde</b> están las llaves?", "Buenos días, capitán"];

function startFake(script: string): Promise<{ proc: ChildProcess; url: string }> {
  return new Promise((done, reject) => {
    const proc = spawn("python3", [join(FAKES, script)], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    proc.stdout!.on("data", (d) => {
      out += String(d);
      const m = /^(\d+)\n/.exec(out);
      if (m) done({ proc, url: `http://127.0.0.1:${m[1]}` });
    });
    proc.on("exit", (code) => reject(new Error(`${script} ended with ${code}`)));
  });
}

let h: Harness;
let llm: { proc: ChildProcess; url: string };
let lib = "";

/** Pages drawn in the browser: outlined balloons with black lettering. */
async function drawPages(page: Page, count: number): Promise<Buffer[]> {
  const urls = await page.evaluate(
    ({ W, H, BALLOONS, count }) =>
      Array.from({ length: count }, (_, n) => {
        const c = document.createElement("canvas");
        c.width = W;
        c.height = H;
        const g = c.getContext("2d")!;
        g.fillStyle = "#fff";
        g.fillRect(0, 0, W, H);
        for (const b of BALLOONS) {
          g.fillStyle = "#fff";
          g.strokeStyle = "#000";
          g.lineWidth = 4;
          g.beginPath();
          g.ellipse(b.cx * W, b.cy * H, b.rx * W, b.ry * H, 0, 0, Math.PI * 2);
          g.fill();
          g.stroke();
          g.fillStyle = "#000";
          g.font = "bold 24px DejaVu Sans";
          g.textAlign = "center";
          g.textBaseline = "middle";
          b.text.forEach((line, i) => g.fillText(line, b.cx * W, b.cy * H + (i - (b.text.length - 1) / 2) * 32));
        }
        g.font = "20px sans-serif";
        g.fillText(String(n + 1), W - 30, H - 20);
        return c.toDataURL("image/png");
      }),
    { W, H, BALLOONS, count },
  );
  return urls.map((u) => Buffer.from(u.split(",")[1], "base64"));
}

beforeAll(async () => {
  llm = await startFake("fake_llm.py");
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-translate-"));
  const { page } = await h.newPage();
  const images = await drawPages(page, 4);
  await page.close();
  const dir = join(lib, TITLE, "Chapter 1");
  mkdirSync(dir, { recursive: true });
  images.forEach((png, i) => writeFileSync(join(dir, `${String(i + 1).padStart(3, "0")}.png`), png));
});
afterAll(async () => {
  await h?.close();
  llm?.proc.kill();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

const chats = async () => {
  const log = (await (await fetch(`${llm.url}/_log`)).json()) as { path: string }[];
  return log.filter((r) => r.path.endsWith("/chat/completions")).length;
};
const queueAnswer = (content: string) =>
  fetch(`${llm.url}/_queue`, {
    method: "POST",
    body: JSON.stringify({
      kind: "chat",
      status: 200,
      body: { choices: [{ message: { role: "assistant", content } }] },
    }),
  });

async function openReader(page: Page) {
  await page.goto(h.base);
  await page.evaluate(
    ({ root, url, key }) => {
      localStorage.setItem("pagelin.roots", JSON.stringify([root]));
      localStorage.setItem("pagelin.translate.engine", JSON.stringify({ kind: "llm", url, model: "" }));
      localStorage.setItem("pagelin.translate.source", "en");
      localStorage.setItem("pagelin.translate.target", "es");
      localStorage.setItem(
        "pagelin.progress",
        JSON.stringify({ [key]: { read: 0.25, chapterIndex: 0, pageIndex: 0, chapterPages: { 0: 0 } } }),
      );
    },
    { root: lib, url: llm.url, key: `t:${TITLE.toLowerCase().replace(/ /g, "-")}` },
  );
  await page.reload();
  await expect.poll(() => page.locator(".pln-library-count").textContent(), { timeout: 30_000 }).toBe("1 series");
  const pressed = () =>
    page.evaluate((want) => {
      const slide = document.querySelector(".pln-spot-slide");
      if (slide?.querySelector(".pln-spot-title")?.textContent !== want) return false;
      const button = Array.from(slide.querySelectorAll("button")).find((b) => b.textContent?.trim() === "Resume");
      button?.click();
      return !!button;
    }, TITLE);
  await expect.poll(pressed, { timeout: 30_000 }).toBe(true);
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
});
