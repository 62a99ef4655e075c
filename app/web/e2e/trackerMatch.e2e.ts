// The tracker match dialog against a local stand-in of AniList (PAGELIN_ANILIST_API): a series AniList does not
// know by its title is looked for by hand from its Tracking sheet, with adult entries among the results until
// the user hides adult content in Discover; then the site is asked without them.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeAnilist } from "../test/fakes/trackers";
import { png } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const TITLE = "Harbor Lights";
const media = (english: string, isAdult: boolean) => ({
  title: { romaji: english, english, native: "" },
  synonyms: [],
  format: "MANGA",
  status: "FINISHED",
  chapters: 12,
  volumes: 2,
  isAdult,
  startDate: { year: 2020 },
  coverImage: { medium: "", large: "" },
  siteUrl: "https://anilist.test/manga/1",
});

let anilist: FakeAnilist;
let h: Harness;
let lib = "";
beforeAll(async () => {
  lib = mkdtempSync(join(tmpdir(), "pagelin-match-e2e-"));
  const chapter = join(lib, TITLE, "Chapter 1");
  mkdirSync(chapter, { recursive: true });
  writeFileSync(join(chapter, "001.png"), png(300, 420, [40, 90, 140]));
  anilist = await new FakeAnilist().start();
  anilist.users.set("anilist-token", { id: 9, name: "Rin" });
  // Neither is the series by its title, so the automatic match finds nothing and the dialog is needed.
  anilist.media.set(11, media("Harbor Lights Extra", false));
  anilist.media.set(12, media("Harbor Lights After Dark", true));
  h = await startHarness({ env: { PAGELIN_ANILIST_API: anilist.url } });
});
afterAll(async () => {
  await h?.close();
  await anilist?.close();
  if (lib) rmSync(lib, { recursive: true, force: true });
});

/** The variables of every search the dialog or the match sent. */
const searches = () =>
  anilist
    .requests("POST", /^\/$/)
    .map((r) => r.body as { query: string; variables: Record<string, unknown> })
    .filter((b) => b.query.includes("search:$q"))
    .map((b) => b.variables);

async function openMatch(page: Page) {
  await page.keyboard.press("1");
  await page.getByRole("button", { name: TITLE, exact: true }).first().click({ timeout: 30_000 });
  await page.getByRole("button", { name: "More actions" }).click();
  await page.getByRole("menuitem", { name: /^Tracking/ }).click();
  const sheet = page.getByRole("dialog", { name: "Tracking" });
  await sheet.getByRole("button", { name: "Find on AniList…" }).click({ timeout: 30_000 });
  return page.getByRole("dialog", { name: "Find on AniList" });
}

describe("the tracker match dialog", () => {
  it("lists adult entries unless adult content is hidden, and then asks the site without them", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate(
      ({ root }) => {
        localStorage.setItem("pagelin.roots", JSON.stringify([root]));
        localStorage.setItem(
          "pagelin.anilist.auth",
          JSON.stringify({
            token: "anilist-token",
            expiresAt: null,
            user: { id: 9, name: "Rin", avatar: "", url: "https://anilist.test/user/Rin" },
          }),
        );
      },
      { root: lib },
    );
    await page.reload();

    // Adult content shown (the default blurs it): both entries come, and the site was asked for both kinds.
    let match = await openMatch(page);
    await match.getByRole("button", { name: /Harbor Lights After Dark/ }).waitFor();
    await match.getByRole("button", { name: /Harbor Lights Extra/ }).waitFor();
    expect(searches().at(-1)).toEqual({ q: TITLE });
    await match.getByRole("button", { name: "Close" }).click();
    await page.keyboard.press("Escape");

    // Hidden: the dialog asks with adult entries left out, and lists only the other.
    await page.evaluate(() => localStorage.setItem("pagelin.discover.nsfw", "hide"));
    match = await openMatch(page);
    await match.getByRole("button", { name: /Harbor Lights Extra/ }).waitFor();
    expect(searches().at(-1)).toEqual({ q: TITLE, adult: false });
    expect(await match.getByRole("button", { name: /After Dark/ }).count()).toBe(0);
    await shot(page, "tracker-match-adult-hidden");
    expect(errors).toEqual([]);
    await context.close();
  });
});
