// A reading room in the reader against a local room service that hosts the room itself: the host's "Ch. 2"
// page 3 opens this library's "Chapter 002" at page 3; a one-page room turns a two-page reader to one page
// and refuses two; two pages on by hand leave the host until "Follow"; in an "Everyone ready" room the next
// button is titled "Ready for the next page" and the Right Arrow says ready and the page stays; the lobby
// covers the page while the host has not started.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeTogether, hostedRoom } from "../test/fakes/together";
import { png } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const TITLE = "Harbor Lights";
/** Every page a width of its own: chapter c, page p. */
const width = (c: number, p: number) => 300 + 10 * (c * 5 + p);

let rooms: FakeTogether;
let h: Harness;
let lib: string;
beforeAll(async () => {
  rooms = await FakeTogether.start();
  h = await startHarness();
  lib = mkdtempSync(join(tmpdir(), "pagelin-room-reader-"));
  for (let c = 0; c < 3; c++) {
    const dir = join(lib, TITLE, `Chapter 00${c + 1}`);
    mkdirSync(dir, { recursive: true });
    for (let p = 0; p < 5; p++) writeFileSync(join(dir, `00${p + 1}.png`), png(width(c, p), 420, [60, 90, 40 * c]));
  }
});
afterAll(async () => {
  await h?.close();
  await rooms?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

const shownWidths = (page: Page) =>
  page.evaluate(() =>
    Array.from(document.querySelectorAll<HTMLImageElement>("img.pln-page-img")).map((i) =>
      i.complete ? i.naturalWidth : -1,
    ),
  );

async function showBars(page: Page) {
  const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
  await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
}

describe("a reading room in the reader", () => {
  it("follows the host, takes the room's layout, says ready on next and waits in the lobby", async () => {
    const { page, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate(
      ({ root, url }) => {
        localStorage.setItem("pagelin.roots", JSON.stringify([root]));
        localStorage.setItem("pagelin.reader.mode", "double");
        localStorage.setItem("pagelin.together.url", url);
      },
      { root: lib, url: rooms.url },
    );
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();
    await page.keyboard.press("1");
    await page.getByRole("button", { name: TITLE, exact: true }).first().click({ timeout: 20_000 });
    await page.getByRole("button", { name: "Read", exact: true }).click();
    await expect.poll(() => shownWidths(page), { timeout: 20_000 }).toEqual([width(0, 0), width(0, 1)]);

    const room = hostedRoom(rooms, "HOST01", "Mika");
    await showBars(page);
    await page.getByRole("button", { name: "Together" }).click();
    const panel = page.getByRole("dialog", { name: "Read Together" });
    await panel.getByLabel("Room code").fill("host01");
    await panel.getByRole("button", { name: "Join", exact: true }).click();
    await panel.getByText("HOST01", { exact: true }).waitFor();
    await page.keyboard.press("Escape");

    // The host's "Ch. 2", page 3: this library calls it "Chapter 002".
    room.send({ t: "pos", series: TITLE, chapter: 1, label: "Ch. 2", page: 3, by: "h" });
    await expect.poll(() => shownWidths(page), { timeout: 20_000 }).toEqual([width(1, 3), width(1, 4)]);
    // Copy state: this reader has the host's chapter.
    await expect
      .poll(() => rooms.frames("have").at(-1), { timeout: 20_000 })
      .toEqual({
        t: "have",
        state: "ready",
        progress: null,
      });

    // A one-page room: the spread becomes one page, and two pages are refused with the room's sentence.
    room.send({ t: "layout", layout: "single" });
    await expect.poll(() => shownWidths(page), { timeout: 20_000 }).toEqual([width(1, 3)]);
    await showBars(page);
    await page.getByRole("button", { name: "Reader settings" }).click();
    await page.getByRole("button", { name: "Double page" }).click();
    await page.getByText("The room reads one page at a time — the host picks the layout.").waitFor();
    expect(await shownWidths(page)).toEqual([width(1, 3)]);
    await page.keyboard.press("Escape");

    // Two pages on by hand: this reader is on their own page until they follow again.
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => shownWidths(page), { timeout: 20_000 }).toEqual([width(1, 4)]);
    await page.keyboard.press("ArrowRight");
    await page.getByText("You're on your own page.").waitFor();
    await shot(page, "together-reader-own-page");
    await page.getByRole("button", { name: "Follow Mika" }).click();
    await expect.poll(() => shownWidths(page), { timeout: 20_000 }).toEqual([width(1, 3)]);
    await page.getByText("You're on your own page.").waitFor({ state: "detached" });

    // "Everyone ready": the Right Arrow says ready and the page stays.
    room.send({ t: "mode", mode: "ready", secs: 30 });
    room.send({ t: "ready", ids: [] });
    await showBars(page);
    await page.getByRole("button", { name: /Together/ }).click();
    await panel.getByText("Everyone ready", { exact: true }).waitFor();
    await shot(page, "together-reader-modes");
    await panel.getByRole("tab", { name: "Up next" }).click();
    await panel.getByRole("button", { name: "Chapter 003" }).waitFor();
    await shot(page, "together-reader-upnext");
    await page.keyboard.press("Escape");
    const next = page.locator(".pln-turn-next");
    expect(await next.getAttribute("title")).toBe("Ready for the next page");
    await page.keyboard.press("ArrowRight");
    await expect.poll(() => rooms.frames("ready"), { timeout: 20_000 }).toEqual([{ t: "ready", on: true }]);
    expect(await shownWidths(page)).toEqual([width(1, 3)]);

    // The lobby covers the page until the host starts.
    room.send({ t: "next", series: TITLE, label: "Vol. 1" });
    room.send({ t: "lobby", on: true });
    await page.getByText("Waiting for Mika to start…").waitFor();
    await shot(page, "together-reader-lobby");
    // The bars stay above the lobby: the room can still be left.
    await showBars(page);
    await page.getByRole("button", { name: /Together/ }).click();
    await panel.getByRole("button", { name: "Leave" }).click();
    await page.getByText("Waiting for Mika to start…").waitFor({ state: "detached" });
    // Out of the room, the reader's own two pages come back.
    await expect.poll(() => shownWidths(page), { timeout: 20_000 }).toEqual([width(1, 3), width(1, 4)]);
    expect(await next.getAttribute("title")).toBe("Next page");
    expect(errors).toEqual([]);
  });
});
