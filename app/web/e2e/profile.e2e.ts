// The Profile view against a local stand-in of the web service (PAGELIN_SITE_API) with a signed-in user whose
// token is in a keyring of the test's own: the own profile shows its username and "Public"; switching
// "Visible to other readers" off in edit mode saves at once and the marker reads "Private"; the reader search
// lists the service's readers; a locked reader's card says so, and "Follow" sends the PUT to the encoded name.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeService, USER } from "../test/fakes/service";
import { keyringMissing, shot } from "./harness";
import { openSignedIn, startSignedIn, type SignedIn } from "./signedIn";

const LOCKED = "nina k";

const skip = keyringMissing();
let site: SignedIn;

/** The user's own profile, three readers to find, one of them private, and a follower. */
function profiles(s: FakeService) {
  Object.assign(s.profiles.of(USER.id), {
    username: "mika",
    joined: Date.UTC(2024, 4, 2),
    badges: { beta: Date.UTC(2024, 4, 2), chapters_100: Date.UTC(2024, 8, 1), curator: Date.UTC(2025, 1, 3) },
    settings: { public: true, show_reading: true, show_stats: true, show_activity: true },
  });
  s.profiles.reader("nina", { settings: { public: true } });
  s.profiles.reader("nico", {
    settings: { public: true, show_reading: true, show_stats: true, show_activity: true },
    badges: { tester: Date.UTC(2025, 5, 1), streak_7: Date.UTC(2025, 6, 1) },
    snapshot: {
      reading: [
        { title: "Harbor Lights", read: 13, total: 10, at: 1 },
        { title: "Quiet Orbit", read: 4, total: 40, at: 2 },
      ],
      stats: { chapters: 1234, completed: 3, streak: 1, days_30: 9, genres: ["Drama", "Slice of life"] },
    },
  });
  s.profiles.reader(LOCKED, { settings: { public: false } });
  s.profiles.follow("nico", USER.id);
}

beforeAll(async () => {
  if (skip) return;
  site = await startSignedIn(USER, "tok-mika", { prepare: profiles });
});
afterAll(async () => {
  await site?.close();
});

describe.skipIf(skip)("the Profile view", () => {
  it("shows and edits the own profile, finds a reader and follows a locked one", async () => {
    const { page, context, errors } = await site.h.newPage();
    await openSignedIn(page, site.h.base, USER);

    // The account menu's head names the profile's handle, not the e-mail, and opens the own profile.
    await page.locator(".pln-account-button").click();
    const head = page.getByRole("menuitem", { name: /@mika$/ });
    await head.waitFor({ timeout: 30_000 });
    expect(await page.getByRole("menu", { name: "Account" }).textContent()).not.toContain("mika@example.org");
    await head.click();
    const view = page.locator(".pln-profile-page");
    await view.getByRole("heading", { name: "mika", exact: true }).waitFor({ timeout: 30_000 });
    await view.getByText("Public", { exact: true }).waitFor();
    await shot(page, "profile-own");
    // Without a picture of its own, the rail shows the mascot the username picks, from our own files.
    const avatar = page.locator(".pln-account-button img.pln-account-avatar");
    await expect.poll(() => avatar.getAttribute("src")).toBe("mascots/panda.svg");
    await expect.poll(() => avatar.evaluate((i: HTMLImageElement) => i.complete && i.naturalWidth > 0)).toBe(true);

    await view.getByRole("button", { name: "Edit profile" }).click();
    const visible = view.getByRole("switch", { name: "Visible to other readers" });
    expect(await view.getByRole("switch", { name: "Show me online" }).isDisabled()).toBe(false);
    await visible.click();
    await expect
      .poll(() => site.service.profiles.published.some((b) => (b.settings as { public?: boolean })?.public === false))
      .toBe(true);
    await view.getByText("Private", { exact: true }).waitFor();
    expect(await view.getByRole("switch", { name: "Show me online" }).isDisabled()).toBe(true);
    await shot(page, "profile-edit");
    await view.getByRole("button", { name: "Done" }).click();

    await view.getByRole("button", { name: "Profile picture" }).click();
    const picture = page.getByRole("dialog", { name: "Profile picture" });
    await picture.getByText("Or pick a mascot").waitFor();
    await shot(page, "profile-picture");
    await page.keyboard.press("Escape");
    await picture.waitFor({ state: "detached" });

    await view.getByRole("button", { name: "1 follower", exact: true }).click();
    const lists = page.getByRole("dialog", { name: "Your followers" });
    await lists.getByRole("button", { name: "nico" }).waitFor();
    await shot(page, "profile-follow-list");
    // A row opens that reader's card, and the card the full page, which leads back.
    await lists.getByRole("button", { name: "nico" }).click();
    const nico = page.getByRole("dialog", { name: "Reader profile" });
    await nico.getByText("Follows you").waitFor();
    await nico.getByText("Ch. 13 / 10").waitFor();
    await shot(page, "profile-reader-card");
    await nico.getByRole("button", { name: "Open full profile" }).click();
    const back = page.getByRole("button", { name: "‹ Back to Profile" });
    await back.waitFor();
    await page.getByRole("heading", { name: "nico", exact: true }).waitFor();
    await shot(page, "profile-reader-page");
    await back.click();
    await view.getByRole("button", { name: "Edit profile" }).waitFor();

    const search = view.getByRole("combobox", { name: "Find a reader by username" });
    await search.fill("ni");
    await page.getByRole("option", { name: "nico" }).waitFor();
    await page.getByRole("option", { name: "nina", exact: true }).waitFor();
    expect(site.service.requests("GET /api/profile/search").map((r) => r.query.get("q"))).toEqual(["ni"]);
    await shot(page, "profile-search");
    // A private reader is not listed; Enter opens the typed name.
    await search.fill(LOCKED);
    await page.getByText("No public profile with that name.").waitFor();
    await search.press("Enter");

    const card = page.getByRole("dialog", { name: "Reader profile" });
    await card.getByText("This profile is private. Readers who follow each other can see it.").waitFor();
    await shot(page, "profile-locked-reader");
    await page.keyboard.press("Escape");
    await card.waitFor({ state: "detached" });
    // A name with a "/" names no reader: said so, nothing sent that the address check would refuse.
    await search.fill("ni/co");
    await search.press("Enter");
    await card.getByText("This reader keeps their profile private.").waitFor();
    expect(site.service.requests().some((r) => /^\/api\/profile\/u\/ni(%2F|\/)co/i.test(r.path))).toBe(false);
    await page.keyboard.press("Escape");
    await card.waitFor({ state: "detached" });
    await search.fill(LOCKED);
    await search.press("Enter");
    await card.getByText("This profile is private. Readers who follow each other can see it.").waitFor();
    await card.getByRole("button", { name: "Follow" }).click();
    await expect
      .poll(() => site.service.requests().some((r) => r.method === "PUT" && r.path === "/api/profile/follow/nina%20k"))
      .toBe(true);
    await card.getByRole("button", { name: "Following" }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });
});
