// The Profile view against a local stand-in of the web service (PAGELIN_SITE_API) with a signed-in user whose
// token is in a keyring of the test's own: the own profile shows its username and "Public"; switching
// "Visible to other readers" off in edit mode saves at once and the marker reads "Private"; the reader search
// lists the service's readers; a locked reader's card says so, and "Follow" sends the PUT to the encoded name.
import { mkdirSync } from "node:fs";
import { resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { FakeService, type ServiceUser } from "../test/fakes/service";
import { keyringAvailable, startHarness, startKeyring, storeSecret, type Harness, type Keyring } from "./harness";

const shots = resolve(process.env.PAGELIN_SHOTS ?? resolve(__dirname, "../../../build-test/e2e-shots"));
const shot = async (page: Page, name: string) => {
  mkdirSync(shots, { recursive: true });
  await page.screenshot({ path: resolve(shots, `${name}.png`) });
};
const USER: ServiceUser = { id: "u1", email: "mika@example.org", name: "Mika" };
const LOCKED = "nina k";

const skip = keyringAvailable() ? false : "needs dbus-daemon, gnome-keyring, secret-tool and dbus-send";
let service: FakeService;
let keyring: Keyring;
let h: Harness;
let me: Record<string, unknown>;

function profileRoutes(s: FakeService) {
  me = {
    username: "mika",
    joined: Date.UTC(2024, 4, 2),
    badges: { beta: Date.UTC(2024, 4, 2), chapters_100: Date.UTC(2024, 8, 1), curator: Date.UTC(2025, 1, 3) },
    follows: { followers: 12, following: 4, friends: 3 },
    has_photo: false,
    settings: {
      public: true,
      show_follows: true,
      show_online: true,
      rankings: true,
      show_reading: true,
      show_stats: true,
    },
  };
  s.route("GET /api/profile/me", () => ({ body: me }));
  s.route("PUT /api/profile/me", (req) => {
    const body = req.body as { settings?: Record<string, unknown> } | undefined;
    if (body?.settings) me = { ...me, settings: { ...(me.settings as object), ...body.settings } };
    return { body: me };
  });
  s.route("PUT /api/profile/me/presence", () => ({ status: 204 }));
  s.route("GET /api/profile/me/notices", () => ({ body: { notices: [], now: Date.now() } }));
  s.route("GET /api/profile/me/follows", () => ({
    body: { rows: [{ username: "ren", friend: true, following: true, follows_you: true }], total: 3 },
  }));
  s.route("GET /api/profile/search", (req) => ({
    body: {
      results: req.query.get("q") === "ni" ? [{ username: LOCKED, image_url: null }, { username: "nico" }] : [],
    },
  }));
  s.route("GET /api/profile/u/:name", (req) => ({
    body:
      req.params.name === LOCKED
        ? { username: LOCKED, locked: true, relation: {} }
        : { username: req.params.name, stats: { chapters: 40, streak: 2 }, follows: { followers: 1 } },
  }));
  s.route("PUT /api/profile/follow/:name", () => ({
    body: { relation: { following: true }, counts: { followers: 1, following: 0, friends: 0 } },
  }));
}

beforeAll(async () => {
  if (skip) return;
  service = await FakeService.start();
  profileRoutes(service);
  keyring = await startKeyring();
  storeSecret(keyring, "account.token", service.signIn(USER, "tok-mika"));
  h = await startHarness({ env: { PAGELIN_SITE_API: service.url, ...keyring.env } });
});
afterAll(async () => {
  await h?.close();
  keyring?.close();
  await service?.close();
});

describe.skipIf(skip)("the Profile view", () => {
  it("shows and edits the own profile, finds a reader and follows a locked one", async () => {
    const { page, context, errors } = await h.newPage();
    await page.goto(h.base);
    await page.evaluate((user) => localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user })), USER);
    await page.reload();
    await page.getByRole("navigation", { name: "Sections" }).waitFor();

    // The account menu's head opens the own profile.
    await page.getByRole("button", { name: "Account" }).click();
    await page.getByRole("menuitem", { name: /mika@example\.org/ }).click();
    const view = page.locator(".pln-profile-page");
    await view.getByRole("heading", { name: "mika", exact: true }).waitFor({ timeout: 30_000 });
    await view.getByText("Public", { exact: true }).waitFor();
    await shot(page, "profile-own");

    await view.getByRole("button", { name: "Edit profile" }).click();
    const visible = view.getByRole("switch", { name: "Visible to other readers" });
    expect(await view.getByRole("switch", { name: "Show me online" }).isDisabled()).toBe(false);
    await visible.click();
    await expect
      .poll(() =>
        service
          .requests("PUT /api/profile/me")
          .some((r) => (r.body as { settings?: { public?: boolean } })?.settings?.public === false),
      )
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

    await view.getByRole("button", { name: "12 followers" }).click();
    const lists = page.getByRole("dialog", { name: "Your followers" });
    await lists.getByText("ren").waitFor();
    await shot(page, "profile-follow-list");
    await page.keyboard.press("Escape");
    await lists.waitFor({ state: "detached" });

    const search = view.getByRole("combobox", { name: "Find a reader by username" });
    await search.fill("ni");
    await page.getByRole("option", { name: "nico" }).waitFor();
    expect(service.requests("GET /api/profile/search").map((r) => r.query.get("q"))).toEqual(["ni"]);
    await shot(page, "profile-search");
    await page.getByRole("option", { name: LOCKED }).click();

    const card = page.getByRole("dialog", { name: "Reader profile" });
    await card.getByText("This profile is private. Readers who follow each other can see it.").waitFor();
    await shot(page, "profile-locked-reader");
    await card.getByRole("button", { name: "Follow" }).click();
    await expect
      .poll(() => service.requests().some((r) => r.method === "PUT" && r.path === "/api/profile/follow/nina%20k"))
      .toBe(true);
    await card.getByRole("button", { name: "Following" }).waitFor();
    expect(errors).toEqual([]);
    await context.close();
  });
});
