// The reader profile against a local stand-in of the web service (PAGELIN_SITE_API) with a signed-in user whose
// token is in a keyring of the test's own, and seeded progress and reading log: the publish that reaches the
// service, a follow notice after the stored mark as a toast and in the bell, a new badge's card, and the
// presence report of a library series opened in the reader.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { USER } from "../test/fakes/service";
import { chapterFolders } from "./fixtures";
import { keyringMissing, resumeFromSpotlight, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";

const VERSION = (JSON.parse(readFileSync(resolve(__dirname, "../package.json"), "utf8")) as { version: string })
  .version;
const DAY = 86_400_000;
const pad = (n: number) => String(n).padStart(2, "0");
const dayKey = (t: number) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
};

const skip = keyringMissing();
let site: SignedIn;
let lib: string;
beforeAll(async () => {
  if (skip) return;
  site = await startSignedIn(USER, "tok-mika", {
    prepare: (service) => {
      service.catalogue.index = [
        { id: "h1", title: "Harbor Lights", status: "Ongoing", chaps: 12, vols: 3 },
        { id: "q1", title: "Quiet Orbit", status: "Ongoing", chaps: 30 },
      ];
      const me = service.profiles.of(USER.id);
      me.username = "mika";
      me.badges = { beta: Date.now() - 9 * DAY, streak_7: Date.now() - 1000 };
    },
  });
  lib = mkdtempSync(join(tmpdir(), "pagelin-profiles-"));
  chapterFolders(join(lib, "Shelf", "Harbor Lights"), 2);
});
afterAll(async () => {
  await site?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

describe.skipIf(skip)("the reader profile", () => {
  it("publishes what was read, reports a new follower and a new badge, and tells what is being read", async () => {
    const { page, context, errors } = await site.h.newPage();
    await page.clock.install();
    // The page's clock sets the times: the notices and the log are placed around it.
    await page.goto(site.h.base);
    const now = await page.evaluate(() => Date.now());
    const mark = now - 60_000;
    site.service.profiles.notices.set(USER.id, [
      { kind: "follow", username: "old_friend", at: mark - 5000 },
      { kind: "follow", username: "ana", at: mark + 1000 },
    ]);
    const log = {
      [dayKey(now - DAY)]: { c: 30, t: ["Quiet Orbit"] },
      [dayKey(now - 2 * DAY)]: { c: 20, t: ["Harbor Lights"] },
    };
    await openSignedIn(page, site.h.base, USER, {
      "pagelin.roots": JSON.stringify([join(lib, "Shelf")]),
      // Stored oldest first: the snapshot must order them.
      "pagelin.progress": JSON.stringify({
        "t:harbor-lights": { title: "Harbor Lights", read: 1, chapterIndex: 1, updatedAt: now - 2 * DAY },
        "t:quiet-orbit": { title: "Quiet Orbit", read: 5, chapterIndex: 5, updatedAt: now - DAY },
      }),
      "pagelin.readingLog": JSON.stringify(log),
      "pagelin.follows.noticed": String(mark),
      "pagelin.badges.seen": JSON.stringify(["beta"]),
    });

    // The notice after the stored mark: a toast, and an entry in the bell's Activity tab.
    await page.getByText("ana started following you.").waitFor({ timeout: 30_000 });
    await page.getByRole("dialog", { name: "New badge" }).getByText("Week streak").waitFor();
    await page.getByRole("dialog", { name: "New badge" }).hover();
    await page.getByText(/^Your profile is on: other readers can see your photo/).waitFor();
    await shot(page, "profiles-toasts-and-badge");

    // The publish, 5000 ms after the profile loaded.
    await page.clock.runFor(5000);
    await expect.poll(() => site.service.profiles.published.length, { timeout: 30_000 }).toBe(1);
    const body = site.service.profiles.published[0] as {
      snapshot: { reading: { title: string }[]; stats: { chapters: number; series: number } };
      activity: { device: string; days: unknown };
      version: string;
      milestones: unknown;
    };
    expect(body.snapshot.reading.map((r) => r.title)).toEqual(["Quiet Orbit", "Harbor Lights"]);
    expect(body.snapshot.stats).toMatchObject({ chapters: 50, series: 2 });
    expect(body.milestones).toEqual({ chapters: 50, completed: 0 });
    expect(body.activity.device).toMatch(/^[0-9a-f]{64}$/);
    expect(body.activity.days).toEqual(log);
    expect(body.version).toBe(VERSION);

    const card = page.getByRole("dialog", { name: "New badge" });
    await card.getByRole("button", { name: "Close" }).click();
    await card.waitFor({ state: "detached" });
    await page.getByRole("button", { name: /^Notifications/ }).click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await panel.getByRole("tab", { name: /^Activity/ }).click();
    await panel.getByText("Started following you").waitFor();
    await panel.getByText("ana", { exact: true }).waitFor();
    expect(await panel.getByText("old_friend").count()).toBe(0);
    await shot(page, "profiles-bell-activity");
    await page.keyboard.press("Escape");

    // A library series opened in the reader is reported with its catalogue title and id.
    await resumeFromSpotlight(page, "Harbor Lights");
    await page.locator("img.pln-page-img").first().waitFor();
    await expect
      .poll(() =>
        site.service.profiles.presence.some((r) => JSON.stringify(r) === '{"title":"Harbor Lights","id":"h1"}'),
      )
      .toBe(true);
    expect(errors).toEqual([]);
    await context.close();
  });
});
