// The download queue against the real back end and the stand-in Suwayomi: three stored chapter downloads run
// one after another with 6 s between them, the pages land on disk, a cancelled one keeps its partial folders
// until they go to the Trash; and the phone's refused request sits on its board until a "clear *". Without a
// catalogue, the empty view's search of the installed sources downloads a series by its source's title.
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { freePort, shot, startHarness, type Harness } from "./harness";
import { openSignedIn } from "./signedIn";
import { startSourceFake, steer, type Fake } from "./sourceFakes";

const run = promisify(execFile);

const USER = "reader";
const PASS = "s3cret";
const page_ = (manga: number, chapter: number, p: number) => `/api/v1/manga/${manga}/chapter/${chapter}/page/${p}`;

let h: Harness;
let suwayomi: Fake;
let lib = "";
let port = 0;
beforeAll(async () => {
  suwayomi = await startSourceFake("fake_suwayomi.py");
  // The first download waits on a page until the test lets it go, and its first page takes long enough for
  // a transfer rate to be measured before that; the third never gets one of its pages.
  await steer(suwayomi, {
    page_bytes: 150_000,
    delay: { [page_(1, 1, 0)]: 900 },
    hold: [page_(1, 2, 0)],
    stall: [page_(1, 4, 1)],
  });
  lib = mkdtempSync(join(tmpdir(), "pagelin-downloads-e2e-"));
  port = await freePort();
  h = await startHarness();
});
afterAll(async () => {
  await h?.close();
  suwayomi?.stop();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

const entry = (id: string, title: string, mangaId: number, seriesName: string, chapters: number[]) => ({
  id,
  title,
  matchTitle: seriesName,
  series: { id: `c-${id}`, title: seriesName },
  mangaId,
  libraryRoot: lib,
  seriesName,
  format: "cbz",
  plan: [{ n: 0, chapters, count: chapters.length }],
  raw: true,
  chapterPull: true,
  chaptersFolder: true,
  status: "queued",
  addedAt: Date.now(),
});

/** Every file under a folder, as paths relative to it. */
function filesUnder(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => e.isFile())
    .map((e) => join(e.parentPath, e.name).slice(dir.length + 1))
    .sort();
}

async function phone(path: string, body?: unknown): Promise<unknown> {
  const args = ["-s", "-f", "-u", `${USER}:${PASS}`, `http://127.0.0.1:${port}${path}`];
  if (body !== undefined) args.push("-H", "Content-Type: application/json", "--data", JSON.stringify(body));
  const { stdout } = await run("curl", args);
  return JSON.parse(stdout);
}
const board = async () => (await phone("/opds/downloads")) as { id: string; status: string; reason?: string }[];

describe("the download queue", () => {
  it("runs stored downloads spaced out, cancels one with its partial folders kept, and answers the phone", async () => {
    const { page, context, errors } = await h.newPage();
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.goto(h.base);
    await page.evaluate(
      ([root, url, queue]) => {
        localStorage.setItem("pagelin.roots", JSON.stringify([root]));
        localStorage.setItem("pagelin.root", root);
        localStorage.setItem("pagelin.suwayomi.url", url);
        localStorage.setItem("pagelin.downloads.spacingSec", "6");
        localStorage.setItem("pagelin.downloads.queue", JSON.stringify(queue));
      },
      [
        lib,
        suwayomi.url,
        [
          entry("d1", "Harbor Lights · Ch. 1–2", 1, "Harbor Lights", [1, 2]),
          entry("d2", "Volume Only · Ch. 1–3", 2, "Volume Only", [1, 2, 3]),
          entry("d3", "Harbor Lights · Ch. 3–4", 1, "Harbor Lights", [3, 4]),
        ],
      ] as const,
    );
    await page.reload();
    await page.locator('nav[aria-label="Sections"] [data-section="downloads"]').click();
    const card = (title: string) => page.getByRole("article", { name: title });
    const first = card("Harbor Lights · Ch. 1–2");
    const second = card("Volume Only · Ch. 1–3");
    const third = card("Harbor Lights · Ch. 3–4");

    // The first runs at once and waits on its held page: the page it is on and how fast it came.
    await first.getByText("Downloading", { exact: true }).waitFor({ timeout: 30_000 });
    await first.locator(".pln-dl-speed").filter({ hasText: /\/s$/ }).waitFor({ timeout: 30_000 });
    // The speed may show while the last page before the held one is still being saved.
    await expect
      .poll(() => first.locator(".pln-dl-progress-label").textContent(), { timeout: 30_000 })
      .toMatch(/^Ch\. 2 · page 1\/3/);
    await shot(page, "downloads-running");
    // Every countdown the second card shows, from its first frame on.
    await page.evaluate(() => {
      const seen: number[] = [];
      (window as unknown as { __countdowns: number[] }).__countdowns = seen;
      new MutationObserver(() => {
        const m = document.body.textContent?.match(/Starts in (\d+)s/);
        if (m) seen.push(Number(m[1]));
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await fetch(`${suwayomi.url}/_release`, { method: "POST" });
    await first.getByText("Done", { exact: true }).waitFor({ timeout: 30_000 });

    // The second waits 6 s, counting down, then runs.
    // Read in two wide windows: a busy machine may first look a second or two into the countdown.
    await second.getByText(/^Starts in [3-6]s$/).waitFor({ timeout: 10_000 });
    await second.getByText(/^Starts in [12]s$/).waitFor({ timeout: 10_000 });
    await shot(page, "downloads-spacing");
    await second.getByText("Done", { exact: true }).waitFor({ timeout: 40_000 });
    // Counted from when the wait began: never more than the 6 s spacing, even in its first frame.
    const countdowns = await page.evaluate(() => (window as unknown as { __countdowns: number[] }).__countdowns);
    expect(countdowns.length).toBeGreaterThan(0);
    expect(Math.max(...countdowns)).toBeLessThanOrEqual(6);
    expect(filesUnder(join(lib, "Volume Only"))).toHaveLength(6);
    expect(filesUnder(join(lib, "Harbor Lights"))).toHaveLength(6);
    await page.getByRole("region", { name: "Data used on this device" }).waitFor();

    // The third stalls on a page and is cancelled: its folders stay until they go to the Trash.
    await third.getByText("Downloading", { exact: true }).waitFor({ timeout: 30_000 });
    await third.getByRole("button", { name: "Cancel" }).click();
    await third.getByText("Cancelled", { exact: true }).waitFor({ timeout: 30_000 });
    const harbor = filesUnder(join(lib, "Harbor Lights"));
    expect(harbor.length).toBeGreaterThan(6);
    await shot(page, "downloads-cancelled");
    await third.getByRole("button", { name: "Delete the partially downloaded files" }).click();
    await page.getByRole("button", { name: "Move to Trash" }).click();
    await page.getByText("Moved Harbor Lights · Ch. 3–4 to the Trash.").waitFor();
    expect(filesUnder(join(lib, "Harbor Lights"))).toHaveLength(6);
    expect(filesUnder(join(h.home, "data", "Trash", "files")).length).toBe(harbor.length - 6);

    // The phone asks for a series this PC's catalogue lacks: refused on its board beside the queue's rows.
    await page.evaluate(
      ([root, p, user, pass]) =>
        window.__PAGELIN_INTERNALS__!.invoke("opds_start", {
          roots: [root],
          port: p,
          username: user,
          password: pass,
          bind: "local",
        }),
      [lib, port, USER, PASS] as const,
    );
    // What waits for a phone runs while the window knows the server runs: the Sharing section asks on opening.
    await page.locator('[data-section="settings"]').click();
    await page.getByRole("button", { name: "Sharing & system" }).click();
    await page.locator("#settings-sharing").getByRole("heading", { name: "OPDS" }).waitFor();
    await page.locator('nav[aria-label="Sections"] [data-section="downloads"]').click();
    await phone("/opds/download", { id: "nowhere", title: "Nowhere Bound" });
    await expect
      .poll(async () => (await board()).find((r) => r.id === "nowhere"), { timeout: 40_000 })
      .toMatchObject({ status: "rejected", reason: "Not in the catalog on your PC" });
    expect((await board()).filter((r) => r.status === "done")).toHaveLength(2);

    // "clear *" empties the refused requests and the finished downloads.
    await phone("/opds/control", { id: "*", action: "clear" });
    await expect.poll(board, { timeout: 30_000 }).toEqual([]);
    await page.getByText("No downloads yet").waitFor({ timeout: 10_000 });
    await shot(page, "downloads-cleared");
    expect(errors).toEqual([]);
    await context.close();
  });

  it("without a catalogue, searches the installed sources from the empty view and downloads the pick", async () => {
    await steer(suwayomi, { reset: true });
    const own = mkdtempSync(join(tmpdir(), "pagelin-downloads-search-e2e-"));
    const { page, context, errors } = await h.newPage();
    await openSignedIn(page, h.base, null, {
      "pagelin.roots": JSON.stringify([own]),
      "pagelin.root": own,
      "pagelin.suwayomi.url": suwayomi.url,
    });
    await page.locator('nav[aria-label="Sections"] [data-section="downloads"]').click();
    await page.getByText("No downloads yet").waitFor();
    await page.getByRole("button", { name: "Search your sources" }).click();
    const dialog = page.getByRole("dialog", { name: "Download with Suwayomi" });
    await dialog.getByText("Type a title and press Enter to search this source.").waitFor();
    await shot(page, "downloads-search-sources");
    const field = dialog.getByRole("textbox", { name: "Search title on the source" });
    await field.fill("harbor");
    await field.press("Enter");
    await dialog.getByRole("button", { name: /Harbor Lights/ }).click();
    // The source's title names the download and its folder.
    await page.getByText("Added “Harbor Lights” to the download queue.").waitFor();
    const card = page.getByRole("article", { name: "Harbor Lights" });
    await card.getByText("Done", { exact: true }).waitFor({ timeout: 60_000 });
    expect(filesUnder(join(own, "Harbor Lights")).length).toBeGreaterThan(0);
    await shot(page, "downloads-search-done");
    expect(errors).toEqual([]);
    await context.close();
    rmSync(own, { recursive: true, force: true });
  });
});
