// Read Together in the reader against a local room service, signed in with the token in a keyring of the
// test's own: starting a room sends hello with the token, a seat key and the lobby; the code shows; a chat line
// reaches the service with its page; a dropped connection comes back to the same seat after 500 ms of the
// page's time; close code 4000 shows its sentence; joining "ab-12 cd" asks for AB12CD; and the Plugins card.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { ServiceUser } from "../test/fakes/service";
import { FakeTogether } from "../test/fakes/together";
import { png } from "./fixtures";
import { keyringMissing, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";

const USER: ServiceUser = { id: "u7", email: "aiko@example.org", name: "Aiko" };
const TITLE = "Harbor Lights";

const skip = keyringMissing();
let rooms: FakeTogether;
let site: SignedIn;
let lib: string;
beforeAll(async () => {
  if (skip) return;
  site = await startSignedIn(USER, "tok-aiko", {
    prepare: async (service) => {
      rooms = await FakeTogether.start();
      rooms.serveRoomsOn(service);
    },
  });
  lib = mkdtempSync(join(tmpdir(), "pagelin-together-"));
  const dir = join(lib, TITLE, "Chapter 1");
  mkdirSync(dir, { recursive: true });
  for (let p = 1; p <= 3; p++) writeFileSync(join(dir, `00${p}.png`), png(300, 420, [40 * p, 90, 140]));
});
afterAll(async () => {
  await site?.close();
  await rooms?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

/** Shows the top bar as a user does, by pointing at its hot zone. */
async function showBars(page: Page) {
  const zone = (await page.locator(".pln-bar-zone-top").boundingBox())!;
  await page.mouse.move(zone.x + zone.width / 2, zone.y + 10);
}

const hellos = () => rooms.frames("hello");

describe.skipIf(skip)("Read Together", () => {
  it("starts a room, chats, comes back after a drop, leaves on a replaced seat and joins by code", async () => {
    const { page, errors } = await site.h.newPage();
    // The page's clock runs as usual until the test holds it for the reconnect's 500 ms.
    await page.clock.install();
    await openSignedIn(page, site.h.base, USER, {
      "pagelin.roots": JSON.stringify([lib]),
      "pagelin.together.url": rooms.url,
    });
    await page.keyboard.press("1");
    await page.getByRole("button", { name: TITLE, exact: true }).first().click({ timeout: 20_000 });
    await page.getByRole("button", { name: "Read", exact: true }).click();
    await page.locator("img.pln-page-img").first().waitFor();

    await showBars(page);
    await page.getByRole("button", { name: "Together" }).click();
    const panel = page.getByRole("dialog", { name: "Read Together" });
    await panel.getByRole("button", { name: "Start a room" }).waitFor();
    await shot(page, "together-start");

    rooms.nextCodes.push("ROOM42");
    await panel.getByRole("button", { name: "Start a room" }).click();
    await panel.getByText("ROOM42", { exact: true }).waitFor();
    const key = hellos()[0].key;
    expect(hellos()).toEqual([{ t: "hello", key, name: "Aiko", token: "tok-aiko", lobby: true }]);
    expect(key).toMatch(/^[0-9a-z]{8,}$/);

    // A chat line carries the page; a second reader's arrival and line show in the chat.
    await panel.getByRole("textbox", { name: "Message" }).fill("Ready when you are");
    await panel.getByRole("button", { name: "Send" }).click();
    await panel.getByText("p. 1").waitFor();
    expect(rooms.frames("chat")).toEqual([{ t: "chat", text: "Ready when you are", page: 0 }]);
    const conn = rooms.current!;
    conn.send({
      t: "members",
      host: "m1",
      members: [
        { id: "m1", name: "Aiko", here: 1000 },
        { id: "m2", name: "Kumi", here: 0 },
      ],
    });
    conn.send({ t: "chat", id: "k1", from: "m2", name: "Kumi", text: "Go ahead!", page: 0 });
    await panel.getByText("Kumi joined the room").waitFor();
    await panel.getByText("Go ahead!").waitFor();
    await shot(page, "together-room");

    // A dropped connection: "Reconnecting…", then the same seat again once 500 ms of the page's time passed.
    await page.clock.pauseAt(Date.now() + 60_000);
    conn.cut();
    await panel.getByText("Reconnecting…").waitFor();
    await page.clock.runFor(499);
    await shot(page, "together-reconnecting");
    expect(hellos()).toHaveLength(1);
    await page.clock.runFor(1);
    await expect.poll(() => hellos().length).toBe(2);
    expect(hellos()[1]).toMatchObject({ code: "ROOM42", key, token: "tok-aiko" });
    await panel.getByText("Reconnecting…").waitFor({ state: "detached" });

    // The seat opened in another window.
    rooms.current!.close(4000);
    await panel.getByText("You opened this room somewhere else, so this window left it.").waitFor();
    await page.clock.runFor(20_000);
    expect(hellos()).toHaveLength(2);
    await shot(page, "together-replaced");
    await page.clock.resume();

    rooms.addRoom("AB12CD", { hostName: "Kumi" });
    await panel.getByLabel("Room code").fill("ab-12 cd");
    await panel.getByRole("button", { name: "Join", exact: true }).click();
    await panel.getByText("AB12CD", { exact: true }).waitFor();
    expect(hellos()[2]).toMatchObject({ code: "AB12CD" });
    expect(hellos()[2].key).not.toBe(key);

    // The plugin's card.
    await page.keyboard.press("Escape");
    await page.getByRole("button", { name: "Back to series" }).click();
    await page.locator('nav[aria-label="Sections"] [data-section="plugins"]').click();
    const card = page.getByRole("region", { name: "Read Together" });
    await card.getByRole("button", { name: "Turn off" }).scrollIntoViewIfNeeded();
    await shot(card, "together-card");
    expect(errors).toEqual([]);
  });
});
