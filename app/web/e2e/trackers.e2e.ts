// The list trackers from the Plugins view against local stand-ins of Kitsu and MangaBaka (PAGELIN_KITSU_API,
// PAGELIN_MANGABAKA_API), the sign-ins kept in a real keyring: Kitsu's password refused and then taken,
// MangaBaka's token refused, no token in the page's storage, and "Disconnect" taking it out of the keyring;
// a series sent there, shown on its page and in its Tracking sheet, then further along there brought back.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeKitsu, FakeMangaBaka } from "../test/fakes/trackers";
import { png } from "./fixtures";
import { keyringMissing, pageStorage, shot, startHarness, startKeyring, type Harness, type Keyring } from "./harness";

const skip = keyringMissing();
let kitsu: FakeKitsu;
let baka: FakeMangaBaka;
let keyring: Keyring;
let h: Harness;
let lib: string;
beforeAll(async () => {
  if (skip) return;
  lib = mkdtempSync(join(tmpdir(), "pagelin-trackers-"));
  for (const n of [1, 2, 3]) {
    const chapter = join(lib, "Harbor Lights", `Chapter ${n}`);
    mkdirSync(chapter, { recursive: true });
    writeFileSync(join(chapter, "001.png"), png(300, 420, [40, 90, 140]));
  }
  kitsu = await new FakeKitsu().start();
  baka = await new FakeMangaBaka().start();
  kitsu.users.set("rin@example.org", { password: "hunter22", id: "77", name: "Rin", slug: "rin" });
  kitsu.manga.set("41", {
    canonicalTitle: "Harbor Lights",
    titles: { en: "Harbor Lights" },
    subtype: "manga",
    startDate: "2019-04-01",
    chapterCount: 40,
    volumeCount: 5,
  });
  keyring = await startKeyring();
  h = await startHarness({
    env: { PAGELIN_KITSU_API: kitsu.url, PAGELIN_MANGABAKA_API: baka.url, ...keyring.env },
  });
});
afterAll(async () => {
  await h?.close();
  keyring?.close();
  await Promise.all([kitsu?.close(), baka?.close()]);
  if (lib) rmSync(lib, { recursive: true, force: true });
});

describe.skipIf(skip)("the list trackers", () => {
  it("signs in to Kitsu from Manage, keeps the sign-in only in the keyring, and disconnects", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
    await page.reload();
    await page.getByRole("button", { name: "Harbor Lights", exact: true }).first().waitFor({ timeout: 60_000 });
    await page
      .getByRole("navigation", { name: "Sections" })
      .getByRole("button", { name: /^Plugins/ })
      .click();
    const card = page.getByRole("region", { name: "Tracking" });
    await card.getByText("Reading tracker").waitFor();
    await shot(page, "trackers-card");
    await card.getByRole("button", { name: "Connect a tracker…" }).click();
    const dialog = page.getByRole("dialog", { name: "Connect a tracker" });
    await dialog.getByText("sites you can track your reading with").waitFor();
    await shot(page, "trackers-all-sites");

    // The dialog is named "Manage trackers" once a site is connected.
    const side = page.getByRole("dialog").getByRole("navigation", { name: "Tracking sites" });
    await side.getByRole("button", { name: /^Kitsu/ }).click();
    const submit = dialog.getByRole("button", { name: "Connect Kitsu" });
    await dialog.getByLabel("Email").fill("rin@example.org");
    expect(await submit.isDisabled()).toBe(true);
    await dialog.getByLabel("Password").fill("wrong");
    await submit.click();
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("Kitsu didn't take that email and password.");
    await shot(page, "trackers-kitsu-refused");
    expect(keyring.lookup("tracker.kitsu")).toBeNull();

    await dialog.getByLabel("Password").fill("hunter22");
    await submit.click();
    const manage = page.getByRole("dialog", { name: "Manage trackers" });
    await manage.getByText("Rin", { exact: true }).waitFor();
    await expect.poll(() => side.getByRole("button", { name: /^Kitsu/ }).textContent()).toContain("Syncing");
    await shot(page, "trackers-kitsu-connected");
    const kept = JSON.parse(keyring.lookup("tracker.kitsu") ?? "{}") as { token?: string; refresh?: string };
    expect(kept.token).toMatch(/^kitsu-token-/);
    const stored = await pageStorage(page);
    expect(stored).not.toContain(kept.token!);
    expect(stored).not.toContain(kept.refresh!);
    expect(stored).not.toContain("hunter22");
    expect(kitsu.requests("GET", /\/api\/edge\/users$/)[0].headers.authorization).toBe(`Bearer ${kept.token}`);

    // The library's series is found on Kitsu from its row and linked to the picked entry.
    await manage.getByRole("button", { name: /^All \d/ }).click();
    await manage.getByRole("button", { name: "Find…" }).click();
    const match = page.getByRole("dialog", { name: "Find on Kitsu" });
    await match.getByText("manga · 2019 · 40 ch. · 5 vol.").waitFor();
    await shot(page, "trackers-match");
    await match.getByRole("button", { name: /Harbor Lights/ }).click();
    await manage.getByText("Picked by you").waitFor();
    await manage.getByRole("button", { name: "Change…" }).waitFor();

    // Read here, it is offered to Kitsu's list and sent there; sending as one reads is off, so the
    // background send does not take it first.
    await manage.getByRole("switch", { name: "Send my progress as I read" }).uncheck();
    await page.evaluate(() =>
      localStorage.setItem("pagelin.progress", JSON.stringify({ "t:harbor-lights": { read: 1, updatedAt: 1 } })),
    );
    await manage.getByRole("button", { name: "Send to Kitsu…" }).click();
    const send = page.getByRole("dialog", { name: "Send to Kitsu" });
    const add = send.getByRole("region", { name: "Add to your list" });
    await add.getByText("Harbor Lights").waitFor();
    expect(await add.getByRole("checkbox").isChecked()).toBe(true);
    await shot(page, "trackers-send");
    await send.getByRole("button", { name: "Send 1" }).click();
    await send.getByText("1 series updated on Kitsu").waitFor();
    expect([...kitsu.entries.values()]).toEqual([
      expect.objectContaining({ user: "77", manga: "41", attributes: expect.objectContaining({ progress: 1 }) }),
    ]);
    await send.getByRole("button", { name: "Close" }).click();
    await manage.getByRole("switch", { name: "Send my progress as I read" }).check();

    // The series page shows the entry's progress there.
    await page.keyboard.press("Escape");
    await page.keyboard.press("1");
    await page.getByRole("button", { name: "Harbor Lights", exact: true }).first().click({ timeout: 20_000 });
    await page.getByRole("button", { name: "Kitsu · ch. 1" }).waitFor();
    await shot(page, "trackers-chip");
    await page.getByRole("button", { name: "More actions" }).click();
    // The row names the site the series syncs with.
    expect(await page.getByRole("menuitem", { name: /^Tracking/ }).textContent()).toBe("TrackingYour Kitsu entry");
    await page.getByRole("menuitem", { name: /^Tracking/ }).click();
    const sheet = page.getByRole("dialog", { name: "Tracking" });
    await sheet.getByText("Harbor Lights", { exact: true }).waitFor();
    expect(await sheet.getByRole("spinbutton", { name: "Chapters" }).inputValue()).toBe("1");
    await shot(page, "trackers-sheet");
    await sheet.getByRole("button", { name: "Close" }).click();
    await page
      .getByRole("navigation", { name: "Sections" })
      .getByRole("button", { name: /^Plugins/ })
      .click();
    await card.getByRole("button", { name: "Manage…" }).click();

    // Further along on Kitsu, the series is offered back and its read count raised.
    const [held] = kitsu.entries.values();
    held.attributes = { ...held.attributes, progress: 3 };
    await side.getByRole("button", { name: /^Kitsu/ }).click();
    await manage.getByRole("button", { name: "Import from Kitsu…" }).click();
    const imp = page.getByRole("dialog", { name: "Import from Kitsu" });
    const progress = imp.getByRole("region", { name: "Reading progress" });
    await progress.getByText("Harbor Lights").waitFor();
    expect(await progress.getByRole("checkbox").isChecked()).toBe(true);
    await shot(page, "trackers-import");
    await imp.getByRole("button", { name: "Import 1" }).click();
    await imp.getByText("1 series moved forward in your library").waitFor();
    const read = await page.evaluate(() => JSON.parse(localStorage.getItem("pagelin.progress") ?? "{}"));
    expect(read["t:harbor-lights"].read).toBe(3);
    await imp.getByRole("button", { name: "Close" }).click();

    await side.getByRole("button", { name: /^MangaBaka/ }).click();
    await manage.getByLabel("Access token").fill("bad-token");
    await manage.getByRole("button", { name: "Connect MangaBaka" }).click();
    await expect
      .poll(() => manage.getByRole("alert").textContent())
      .toBe("MangaBaka didn't take that token. Check it and try again.");
    await shot(page, "trackers-mangabaka-refused");
    expect(keyring.lookup("tracker.mangabaka")).toBeNull();

    await side.getByRole("button", { name: /^Kitsu/ }).click();
    await manage.getByRole("button", { name: "Disconnect" }).click();
    await expect.poll(() => keyring.lookup("tracker.kitsu")).toBeNull();
    await page.keyboard.press("Escape");
    await card.getByRole("button", { name: "Connect a tracker…" }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });
});
