// Shikimori's adapter against its stand-in, which refuses any request not naming the program: the code-flow
// return, tokens refreshed in their last five minutes, rates found, added, changed and removed, relative
// addresses made absolute, and the rates' pages.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createShikimori } from "../src/tracking/shikimori";
import { SHIKIMORI_ORIGIN } from "../src/tracking/sites";
import { TrackerError, type TrackerAuth } from "../src/tracking/types";
import { bridge } from "./fakeBridge";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { FakeShikimori, formOf, trackerContext } from "./fakes/trackers";

let site: FakeShikimori;
const opened: string[] = [];
const PENDING = "pagelin.shikimori.pending";

beforeEach(async () => {
  site = await new FakeShikimori().start();
  site.users.set(8, { nickname: "Rin" });
  site.mangas.set(13, {
    name: "Minato no Hikari",
    russian: "Огни гавани",
    english: ["Harbor Lights"],
    japanese: ["港の光"],
    synonyms: [],
    image: { original: "/system/mangas/original/13.jpg", preview: "/system/mangas/preview/13.jpg" },
    url: "/mangas/13-minato-no-hikari",
    kind: "manga",
    status: "released",
    chapters: 40,
    volumes: 5,
    aired_on: "2019-04-01",
  });
  bridge.reset();
  routeShellFetch(bridge, () => "http://127.0.0.1:1", { [SHIKIMORI_ORIGIN]: () => site.url });
  fakeKeyring(bridge);
  opened.length = 0;
});
afterEach(async () => {
  await site.close();
});

function adapterWith(auth: Partial<TrackerAuth> | null) {
  const { ctx, auth: held } = trackerContext(
    auth ? { token: "", expiresAt: null, user: { id: 8, name: "Rin", avatar: "", url: "" }, ...auth } : null,
    opened,
  );
  return { a: createShikimori(ctx, { id: "cid", secret: "csecret" }), ctx, auth: held };
}
const signedIn = () => {
  site.tokens.set("t", 8);
  return adapterWith({ token: "t" });
};

describe("signing in", () => {
  it("exchanges the code of a return carrying the pending state, naming the program", async () => {
    const { a, ctx } = adapterWith(null);
    a.connect!();
    const url = new URL(opened[0]);
    expect(Object.fromEntries(url.searchParams)).toMatchObject({
      client_id: "cid",
      redirect_uri: "pagelin://shikimori-auth",
      response_type: "code",
      scope: "user_rates",
    });
    const { state } = JSON.parse(localStorage.getItem(PENDING)!);
    a.handleUrl!(`pagelin://shikimori-auth?code=${site.authorize(8, opened[0])}&state=${state}`);
    await vi.waitFor(() => expect(ctx.finishConnect).toHaveBeenCalled());
    const got = vi.mocked(ctx.finishConnect).mock.calls[0][0];
    expect(got.expiresAt! - Date.now()).toBeGreaterThan(86000_000);
    expect(Object.fromEntries(formOf(site.requests("POST", /oauth/)[0]))).toMatchObject({
      client_id: "cid",
      client_secret: "csecret",
      grant_type: "authorization_code",
    });
    expect(localStorage.getItem(PENDING)).toBeNull();
  });

  it.each([
    ["a missing state", () => "?code=c", "Shikimori didn't connect. Try again."],
    ["a refusal", (s: string) => `?error=access_denied&error_description=Denied&state=${s}`, "Denied"],
  ])("refuses a return with %s", (_, rest, sentence) => {
    const { a, ctx } = adapterWith(null);
    a.connect!();
    a.handleUrl!(`pagelin://shikimori-auth${rest(JSON.parse(localStorage.getItem(PENDING)!).state)}`);
    expect(ctx.failed).toHaveBeenCalledWith(sentence);
    expect(localStorage.getItem(PENDING)).toBeNull();
  });

  it("refreshes a token in its last five minutes, and signs out when the refresh is refused", async () => {
    site.tokens.set("old", 8);
    site.refreshes.set("r-old", 8);
    const fresh = adapterWith({ token: "old", refresh: "r-old", expiresAt: Date.now() + 600_000 });
    await fresh.a.me();
    expect(site.requests("POST", /oauth/)).toHaveLength(0);
    const late = adapterWith({ token: "old", refresh: "r-old", expiresAt: Date.now() + 200_000 });
    expect((await late.a.me()).name).toBe("Rin");
    expect(late.auth()?.token).toBe("shiki-token-1");
    const gone = adapterWith({ token: "old", refresh: "r-old", expiresAt: Date.now() + 200_000 });
    await expect(gone.a.me()).rejects.toEqual(new TrackerError("Not signed in to Shikimori.", 401));
    expect(gone.ctx.signedOut).toHaveBeenCalledWith(
      "Your Shikimori sign-in expired. Connect again to keep syncing.",
      "old",
    );
  });
});

describe("reading and writing the site", () => {
  it("names the program on every request, maps the manga with absolute addresses, and searches", async () => {
    const { a } = signedIn();
    expect(await a.me()).toMatchObject({
      id: 8,
      avatar: `${SHIKIMORI_ORIGIN}/system/users/x48/1.png`,
      url: `${SHIKIMORI_ORIGIN}/Rin`,
    });
    expect(await a.getMedia(13)).toMatchObject({
      title: "Harbor Lights",
      subtitle: "Огни гавани",
      titles: ["Minato no Hikari", "Огни гавани", "Harbor Lights", "港の光"],
      cover: `${SHIKIMORI_ORIGIN}/system/mangas/preview/13.jpg`,
      coverLarge: `${SHIKIMORI_ORIGIN}/system/mangas/original/13.jpg`,
      status: "finished",
      year: 2019,
      url: `${SHIKIMORI_ORIGIN}/mangas/13-minato-no-hikari`,
    });
    expect((await a.search("minato", { adult: false })).map((m) => m.id)).toEqual([13]);
    expect(await a.getMedia(14)).toBeNull();
    expect(site.log.every((r) => r.headers["user-agent"] === "Pagelin")).toBe(true);
  });

  it("adds a rate, changes it, reads it back and removes it", async () => {
    const { a } = signedIn();
    const added = await a.save(13, { status: "reading", progress: 3 }, null);
    expect(site.requests("POST", /user_rates$/)[0].body).toEqual({
      user_rate: { user_id: "8", target_id: 13, target_type: "Manga", status: "watching", chapters: 3 },
    });
    const changed = await a.save(13, { status: "rereading", progress: 40, volumes: 5, score: 86 }, added);
    expect(site.requests("PATCH", /user_rates/)[0].body).toEqual({
      user_rate: { status: "rewatching", chapters: 40, volumes: 5, score: 9 },
    });
    expect(changed).toMatchObject({ status: "rereading", progress: 40, volumes: 5, score: 90 });
    expect((await a.getEntry(13)).entry).toMatchObject({ entryId: added.entryId, status: "rereading" });
    const rows = await a.fetchList({ id: 8, name: "Rin", avatar: "", url: "" });
    expect(rows.map((r) => [r.id, r.status, r.progress, r.updatedAt])).toEqual([[13, "rereading", 40, 1767214800]]);
    await a.remove(13, null);
    expect(site.rates.size).toBe(0);
  });
});
