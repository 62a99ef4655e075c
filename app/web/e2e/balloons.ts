// What the translation browser tests share: the back end's stand-in servers, pages lettered with balloons
// that Tesseract reads, and the language-model stand-in's queue and log.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { startHarness, type Harness } from "./harness";

export const FAKES = resolve(__dirname, "../../engines/tests");

/** A stand-in server from the back end's tests; resolves with its address once it printed its port. */
export function startFake(script: string, args: string[] = []): Promise<{ proc: ChildProcess; url: string }> {
  return new Promise((resolveFake, reject) => {
    const proc = spawn("python3", [join(FAKES, script), ...args], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    proc.stdout!.on("data", (d) => {
      out += String(d);
      const m = /^(\d+)\n/.exec(out);
      if (m) resolveFake({ proc, url: `http://127.0.0.1:${m[1]}` });
    });
    proc.on("exit", (code) => reject(new Error(`${script} ended with ${code}`)));
  });
}

export interface Balloon {
  cx: number;
  cy: number;
  rx: number;
  ry: number;
  text: string[];
}

export const PAGE_W = 800;
export const PAGE_H = 1200;
/** Two balloons a page, lettered in DejaVu Sans Bold: centre and radii as fractions of the page. */
export const BALLOONS: Balloon[] = [
  { cx: 0.3, cy: 0.22, rx: 0.24, ry: 0.11, text: ["WHERE ARE", "THE KEYS"] },
  { cx: 0.66, cy: 0.68, rx: 0.25, ry: 0.11, text: ["GOOD MORNING", "CAPTAIN"] },
];

/** Pages drawn in the browser: outlined balloons with black lettering and the page number in a corner. */
export async function drawPages(page: Page, count: number, balloons = BALLOONS): Promise<Buffer[]> {
  const urls = await page.evaluate(
    ({ W, H, balloons, count }) =>
      Array.from({ length: count }, (_, n) => {
        const c = document.createElement("canvas");
        c.width = W;
        c.height = H;
        const g = c.getContext("2d")!;
        g.fillStyle = "#fff";
        g.fillRect(0, 0, W, H);
        for (const b of balloons) {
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
    { W: PAGE_W, H: PAGE_H, balloons, count },
  );
  return urls.map((u) => Buffer.from(u.split(",")[1], "base64"));
}

/** The language-model stand-in: its answers queued in order, and the chats it was sent. */
export function llmFake(url: string) {
  const log = async () =>
    (await (await fetch(`${url}/_log`)).json()) as { path: string; body: string; method: string }[];
  const chats = async (system?: string) =>
    (await log()).filter(
      (r) =>
        r.path.endsWith("/chat/completions") &&
        (system === undefined || (JSON.parse(r.body).messages?.[0]?.content ?? "").startsWith(system)),
    );
  return {
    log,
    chats,
    answer: (content: string) =>
      fetch(`${url}/_queue`, {
        method: "POST",
        body: JSON.stringify({
          kind: "chat",
          status: 200,
          body: { choices: [{ message: { role: "assistant", content } }] },
        }),
      }),
  };
}

/** The system text every page translation begins with. */
export const PAGE_PROMPT = "You translate manga";

export interface LetteredLibrary {
  h: Harness;
  llm: { proc: ChildProcess; url: string };
  /** The library folder holding the series. */
  lib: string;
  close(): Promise<void>;
}

/** The stand-in model server, the harness, and a library of one series whose one chapter has lettered pages. */
export async function letteredLibrary(title: string, pages: number): Promise<LetteredLibrary> {
  const llm = await startFake("fake_llm.py");
  const h = await startHarness();
  const lib = mkdtempSync(join(tmpdir(), "pagelin-lettered-"));
  const { page } = await h.newPage();
  const images = await drawPages(page, pages);
  await page.close();
  const dir = join(lib, title, "Chapter 1");
  mkdirSync(dir, { recursive: true });
  images.forEach((png, i) => writeFileSync(join(dir, `${String(i + 1).padStart(3, "0")}.png`), png));
  return {
    h,
    llm,
    lib,
    close: async () => {
      await h.close();
      llm.proc.kill();
      rmSync(lib, { recursive: true, force: true });
    },
  };
}
