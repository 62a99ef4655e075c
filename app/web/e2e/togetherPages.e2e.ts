// Read Together's page parts between two readers in one Chromium, against a local room service that relays
// their frames: the host's pen stroke reaches the room as a "pen" mark of points in 0…1 with at most four
// decimals; a reader lacking the series reads the host's pages streamed over a data channel; and its
// Download answers that the series isn't in the catalogue.
//
// Peer connections need an address besides loopback to gather a host candidate, so this runs in a network
// namespace of its own (`unshare -n` with lo up) and adds a veth pair with a test address and a default
// route there; elsewhere it is skipped rather than touching the machine's interfaces.
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { networkInterfaces, tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ServiceUser } from "../test/fakes/service";
import { FakeTogether } from "../test/fakes/together";
import { png } from "./fixtures";
import { keyringMissing, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";

const onlyLoopback = Object.values(networkInterfaces()).every((list) => (list ?? []).every((a) => a.internal));
const ip = (...args: string[]) => {
  const r = spawnSync("ip", args, { encoding: "utf8" });
  if (r.status !== 0) throw new Error(`ip ${args.join(" ")}: ${r.stderr}`);
};
const skip = !onlyLoopback ? "needs a network namespace with loopback only: unshare -n" : keyringMissing();

const USER: ServiceUser = { id: "u9", email: "kai@example.org", name: "Kai" };
const TITLE = "Harbor Lights";
const OTHER = "Quiet Orchard";
// No STUN server in tests: the candidates are the namespace's own addresses.
const NO_STUN = () => {
  const Real = window.RTCPeerConnection;
  window.RTCPeerConnection = class extends Real {
    constructor(config?: RTCConfiguration) {
      super({ ...config, iceServers: [] });
    }
  } as typeof RTCPeerConnection;
};

let rooms: FakeTogether;
let site: SignedIn;
let work: string;
beforeAll(async () => {
  if (skip) return;
  ip("link", "add", "pln-t0", "type", "veth", "peer", "name", "pln-t1");
  ip("addr", "add", "10.213.7.1/24", "dev", "pln-t0");
  ip("link", "set", "pln-t0", "up");
  ip("link", "set", "pln-t1", "up");
  ip("route", "add", "default", "via", "10.213.7.2");
  // Chromium names its host candidates by mDNS unless told not to; the namespace has no responder.
  site = await startSignedIn(USER, "tok-kai", {
    prepare: async (service) => {
      rooms = await FakeTogether.start();
      rooms.serveRoomsOn(service);
    },
    browserArgs: ["--disable-features=WebRtcHideLocalIpsWithMdns"],
  });
  work = mkdtempSync(join(tmpdir(), "pagelin-together-pages-"));
  for (const [lib, title] of [
    ["host", TITLE],
    ["reader", OTHER],
  ]) {
    const dir = join(work, lib, title, "Chapter 1");
    mkdirSync(dir, { recursive: true });
    for (let p = 1; p <= 3; p++) writeFileSync(join(dir, `00${p}.png`), png(600, 840, [60 * p, 90, 140]));
  }
});
afterAll(async () => {
  await site?.close();
  await rooms?.close();
  if (work) rmSync(work, { recursive: true, force: true });
  if (!skip) spawnSync("ip", ["link", "del", "pln-t0"]);
});

/** A reader of its own browser context, with its library open on `title`. */
async function reader(root: string, title: string, user: ServiceUser | null) {
  const { page, context, errors } = await site.h.newPage();
  await context.addInitScript(NO_STUN);
  await openSignedIn(page, site.h.base, user, {
    "pagelin.roots": JSON.stringify([root]),
    "pagelin.together.url": rooms.url,
    "pagelin.together.lobby": "0",
  });
  await page.keyboard.press("1");
  await page.getByRole("button", { name: title, exact: true }).first().click({ timeout: 20_000 });
  await page.getByRole("button", { name: "Read", exact: true }).click();
  await page.locator("img.pln-page-img").first().waitFor();
  await openPanel(page);
  return { page, errors, panel: page.getByRole("dialog", { name: "Read Together" }) };
}

/** Shows the top bar as a user does, by pointing at its hot zone, and opens the Together panel. */
async function openPanel(page: Page) {
  const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
  await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
  await page.getByRole("button", { name: /^Together/ }).click();
}

describe.skipIf(skip)("Read Together's pages", () => {
  it("sends the host's pen stroke, streams its pages to a reader without the series, and explains Download", async () => {
    const host = await reader(join(work, "host"), TITLE, USER);
    rooms.nextCodes.push("PAGES1");
    await host.panel.getByRole("button", { name: "Start a room" }).click();
    await host.panel.getByText("PAGES1", { exact: true }).waitFor();
    await host.panel.getByRole("radio", { name: "Host's pages" }).click();
    await expect.poll(() => rooms.frames("stream")).toEqual([{ t: "stream", on: true }]);

    // The pen: a stroke across the page.
    await host.panel.getByText("Draw on the page").click();
    await host.page.keyboard.press("Escape");
    const img = (await host.page.locator("img.pln-page-img").first().boundingBox())!;
    await host.page.mouse.move(img.x + img.width * 0.2, img.y + img.height * 0.3);
    await host.page.mouse.down();
    for (let i = 1; i <= 12; i++)
      await host.page.mouse.move(img.x + img.width * (0.2 + i * 0.03), img.y + img.height * (0.3 + i * 0.011));
    await host.page.mouse.up();
    await expect.poll(() => rooms.frames("mark").length).toBe(1);
    const mark = rooms.frames("mark")[0] as { key: string; shape: { kind: string; pts: number[][] } };
    expect(mark.shape.kind).toBe("pen");
    expect(mark.shape.pts.length).toBeGreaterThan(2);
    for (const c of mark.shape.pts.flat()) {
      expect(c).toBeGreaterThanOrEqual(0);
      expect(c).toBeLessThanOrEqual(1);
      expect(Math.round(c * 10_000) / 10_000).toBe(c);
    }
    await host.page.locator(".pln-room-draw polyline").waitFor();
    await shot(host.page, "together-pages-host-pen");

    // A reader whose library lacks the host's series joins and watches the host's pages.
    const viewer = await reader(join(work, "reader"), OTHER, null);
    await viewer.panel.getByLabel("Room code").fill("PAGES1");
    await viewer.panel.getByRole("button", { name: "Join", exact: true }).click();
    await viewer.panel.getByText(`You don't have ${TITLE}.`).waitFor({ timeout: 60_000 });
    // Both panels list the reader as lacking it; no one reads "All 2 readers have it."
    for (const p of [viewer, host]) {
      if (p === host) await openPanel(host.page);
      await p.panel.getByText("1 of 2 have it · Reader: Doesn't have it").waitFor({ timeout: 30_000 });
      expect(await p.panel.textContent()).not.toContain("All 2 readers have it.");
      if (p === host) await host.page.keyboard.press("Escape");
    }
    await viewer.panel.getByRole("button", { name: "Read Kai's pages" }).click();
    const bar = viewer.page.locator(".pln-room-stream-bar");
    await bar.getByText(/^Reading Kai's pages · .* · page 1$/).waitFor({ timeout: 60_000 });
    await viewer.page.locator("img.pln-room-stream-img").waitFor();
    // The host's mark shows over the streamed page under its key.
    await viewer.page.locator(`.pln-room-draw[data-page-key="${mark.key}"] polyline`).waitFor();
    await openPanel(host.page);
    await host.panel.getByText("1 watching.", { exact: false }).waitFor();
    await shot(viewer.page, "together-pages-streamed");

    // The reader's Download, with no catalogue entry for the series.
    await viewer.panel.getByRole("button", { name: "Download" }).click();
    await viewer.panel
      .getByText(`“${TITLE}” isn't in the Pagelin catalog. Ask the host to send it.`)
      .waitFor({ timeout: 60_000 });
    await shot(viewer.page, "together-pages-download");

    // Stopping says bye to the host.
    await viewer.page.locator(".pln-room-stream-bar").getByRole("button", { name: "Stop" }).click();
    await host.panel.getByText("1 watching.", { exact: false }).waitFor({ state: "detached" });
    expect(host.errors).toEqual([]);
    expect(viewer.errors).toEqual([]);
  });
});
