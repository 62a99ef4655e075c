// Kitsu's adapter against its JSON:API stand-in through the shell fetch: the password grant and its refusals,
// the refresh one caller at a time, the mappings, batched entries, saving and removing, and the list's pages.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createKitsu, ratingTwenty } from "../src/tracking/kitsu";
import { KITSU_ORIGIN } from "../src/tracking/sites";
import { MANGABAKA_API } from "../src/tracking/mangabaka";
import { connectWithPassword, installAdapters, isConnected, trackerState } from "../src/tracking/store";
import { TrackerError, type TrackerAuth, type TrackerContext } from "../src/tracking/types";
import { bridge } from "./fakeBridge";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { FakeKitsu, FakeMangaBaka, formOf, paced } from "./fakes/trackers";

let site: FakeKitsu;
let baka: FakeMangaBaka;
let keyring: ReturnType<typeof fakeKeyring>;

const MANGA = {
  canonicalTitle: "Shingeki no Kyojin",
  titles: { en: "Attack on Titan", en_jp: "Shingeki no Kyojin", ja_jp: "進撃の巨人" },
  abbreviatedTitles: ["AoT"],
  slug: "attack-on-titan",
  posterImage: { tiny: "t.jpg", small: "s.jpg", large: "l.jpg" },
  status: "finished",
  chapterCount: 139,
  volumeCount: 34,
  subtype: "manga",
  startDate: "2009-09-09",
  ageRating: "PG",
};

beforeEach(async () => {
  site = await new FakeKitsu().start();
  baka = await new FakeMangaBaka().start();
  site.users.set("rin@example.org", { password: "hunter22", id: "77", name: "Rin", slug: "rin" });
  site.manga.set("7442", MANGA);
  bridge.reset();
  routeShellFetch(bridge, () => "http://127.0.0.1:1", {
    [KITSU_ORIGIN]: () => site.url,
    [new URL(MANGABAKA_API).origin]: () => baka.url,
  });
  keyring = fakeKeyring(bridge);
});
afterEach(async () => {
  vi.useRealTimers();
  await Promise.all([site.close(), baka.close()]);
});

function signedIn(auth: Partial<TrackerAuth> = {}) {
  const token = site.tokens.size ? [...site.tokens.keys()][0] : "kitsu-token-x";
  if (!site.tokens.size) site.tokens.set(token, "77");
  let held: TrackerAuth = { token, expiresAt: null, user: { id: "77", name: "Rin", avatar: "", url: "" }, ...auth };
  const ctx: TrackerContext = {
    getAuth: () => held,
    setAuth: vi.fn((a: TrackerAuth) => void (held = a)),
    openExternal: vi.fn(),
    failed: vi.fn(),
    finishConnect: vi.fn(async () => {}),
    signedOut: vi.fn(),
  };
  return { a: createKitsu(ctx), ctx, auth: () => held };
}

describe("signing in with an email and password", () => {
  it("connects, keeping the tokens in the keyring and neither the password nor a token in local storage", async () => {
    await installAdapters([(ctx) => createKitsu(ctx)]);
    await connectWithPassword("kitsu", { username: " rin@example.org ", password: "hunter22" });
    expect(isConnected("kitsu")).toBe(true);
    expect(trackerState("kitsu").auth?.user).toMatchObject({ id: "77", name: "Rin", url: `${KITSU_ORIGIN}/users/rin` });
    const grant = formOf(site.requests("POST", /oauth\/token/)[0]);
    expect([grant.get("grant_type"), grant.get("username"), grant.get("client_id")?.length]).toEqual([
      "password",
      "rin@example.org",
      64,
    ]);
    expect(JSON.parse(keyring.held.get("tracker.kitsu")!)).toEqual({
      token: "kitsu-token-1",
      refresh: "kitsu-refresh-1",
    });
    const stored = localStorage.getItem("pagelin.kitsu.auth")!;
    expect(stored).not.toMatch(/kitsu-token|kitsu-refresh|hunter22/);
    expect(JSON.parse(stored).expiresAt).toBeGreaterThan(Date.now() + 29 * 86400_000);
  });

  it.each([
    ["a wrong password", "rin@example.org", "nope", "Kitsu didn't take that email and password."],
    ["an unknown email", "who@example.org", "x", "Kitsu didn't take that email and password."],
  ])("refuses %s with its sentence, storing nothing", async (_, username, password, sentence) => {
    await installAdapters([(ctx) => createKitsu(ctx)]);
    await expect(connectWithPassword("kitsu", { username, password })).rejects.toEqual(new TrackerError(sentence, 401));
    expect(localStorage.getItem("pagelin.kitsu.auth")).toBeNull();
    expect(keyring.held.has("tracker.kitsu")).toBe(false);
  });

  it("refreshes a token near its expiry once for three callers, and signs out when the refresh is refused", async () => {
    site.tokens.set("old", "77");
    site.refreshes.set("r-old", "77");
    const { a, ctx, auth } = signedIn({ token: "old", refresh: "r-old", expiresAt: Date.now() + 3600_000 });
    await Promise.all([a.me(), a.me(), a.me()]);
    expect(site.requests("POST", /oauth\/token/)).toHaveLength(1);
    expect(auth()).toMatchObject({ token: "kitsu-token-1", refresh: "kitsu-refresh-1" });
    expect(site.requests("GET", /users/).map((r) => r.headers.authorization)).toEqual(
      Array(3).fill("Bearer kitsu-token-1"),
    );

    const late = signedIn({ token: "old", refresh: "r-gone", expiresAt: Date.now() + 60_000 });
    await expect(late.a.me()).rejects.toEqual(new TrackerError("Not signed in to Kitsu.", 401));
    expect(late.ctx.signedOut).toHaveBeenCalledWith(
      "Your Kitsu sign-in expired. Sign in again to keep syncing.",
      "old",
    );
    expect(ctx.signedOut).not.toHaveBeenCalled();
  });

  it("signs out when the stored token is refused, with the site's detail for other failures", async () => {
    const { a, ctx } = signedIn({ token: "revoked" });
    await expect(a.me()).rejects.toEqual(new TrackerError("Not signed in to Kitsu.", 401));
    expect(ctx.signedOut).toHaveBeenCalledWith("Your Kitsu sign-in expired. Sign in again to keep syncing.", "revoked");
    site.script({ status: 500, body: { errors: [{ title: "Server Error", detail: "Kitsu fell over" }] } });
    await expect(a.getMedia(7442)).rejects.toEqual(new TrackerError("Kitsu fell over", 500));
  });
});

describe("reading the site", () => {
  it("maps the manga and finds its id through the catalogue sources, else Kitsu's mappings", async () => {
    const { a } = signedIn();
    expect(await a.getMedia(7442)).toMatchObject({
      id: 7442,
      title: "Attack on Titan",
      subtitle: "Shingeki no Kyojin",
      titles: ["Shingeki no Kyojin", "Attack on Titan", "進撃の巨人", "AoT"],
      cover: "s.jpg",
      coverLarge: "l.jpg",
      status: "finished",
      chapters: 139,
      volumes: 34,
      year: 2009,
      adult: false,
      url: `${KITSU_ORIGIN}/manga/attack-on-titan`,
    });
    baka.sources.set("anilist:53390", [{ id: 1, state: "active", source: { kitsu: { id: 7442 } } } as never]);
    site.mappings.set("myanimelist/manga:23390", "7442");
    expect(await a.idFromHints({ anilistId: 53390, malId: null })).toBe(7442);
    expect(await a.idFromHints({ anilistId: null, malId: 23390 })).toBe(7442);
    expect(await a.idFromHints({ anilistId: null, malId: 1 })).toBeNull();
    expect(site.requests("GET", /mappings/).every((r) => !r.headers.authorization)).toBe(true);
  });

  it("asks the entries 20 at a time and the media without one in a single request", async () => {
    const ids = Array.from({ length: 23 }, (_, i) => String(1000 + i));
    for (const id of ids) site.manga.set(id, { ...MANGA, canonicalTitle: `Series ${id}`, titles: {} });
    for (const id of ids.slice(0, 21))
      if (Number(id) % 2 === 0)
        site.entries.set(`e${id}`.replace("e", ""), {
          attributes: { status: "current", progress: 5 },
          user: "77",
          manga: id,
        });
    const { a } = signedIn();
    const got = await a.getEntries(ids);
    expect(got.size).toBe(23);
    expect(got.get("1002")?.entry).toMatchObject({ status: "reading", progress: 5 });
    expect(got.get("1001")?.entry).toBeNull();
    const batches = site
      .requests("GET", /library-entries/)
      .map((r) => r.query.get("filter[mangaId]")!.split(",").length);
    expect(batches).toEqual([20, 3]);
    expect(
      site.requests("GET", /^\/api\/edge\/manga$/).map((r) => r.query.get("filter[id]")!.split(",").length),
    ).toEqual([10, 2]);
  });

  it("reads an answer without `included` as no entries, and stops an endless list at 20000", async () => {
    const { a } = signedIn();
    site.entries.set("9", { attributes: { status: "current", progress: 3 }, user: "77", manga: "7442" });
    site.script({ body: { data: [{ id: "9", type: "libraryEntries", attributes: {} }] } });
    expect((await a.getEntries([7442])).get("7442")?.entry).toBeNull();

    site.log.length = 0;
    for (let i = 0; i < 50; i++) site.script({ body: { data: [], links: { next: "more" } } });
    expect(await paced(() => a.fetchList({ id: "77", name: "Rin", avatar: "", url: "" }))).toEqual([]);
    expect(site.log.map((r) => r.query.get("page[offset]"))).toEqual(
      Array.from({ length: 40 }, (_, i) => String(i * 500)),
    );
  });
});

describe("writing the site", () => {
  it.each([
    [73, 15],
    [5, 2],
    [100, 20],
    [0, null],
  ])("sends a score of %i as ratingTwenty %s", (score, sent) => {
    expect(ratingTwenty(score)).toBe(sent);
  });

  it("posts a new entry, patches it, reads it back and deletes it", async () => {
    const { a } = signedIn();
    const added = await a.save(
      7442,
      { progress: 12, status: "reading", startedAt: { year: 2026, month: 1, day: null } },
      null,
    );
    const [id, kept] = [...site.entries.entries()][0];
    expect(kept).toMatchObject({
      user: "77",
      manga: "7442",
      attributes: { status: "current", reconsuming: false, progress: 12, startedAt: "2026-01-01T00:00:00.000Z" },
    });
    expect(added).toMatchObject({ entryId: Number(id), status: "reading", progress: 12 });

    const again = await a.save(7442, { progress: 139, status: "rereading", score: 73 }, null);
    expect(site.requests("PATCH", /library-entries/)).toHaveLength(1);
    expect(site.entries.get(id)!.attributes).toMatchObject({ status: "current", reconsuming: true, ratingTwenty: 15 });
    expect(again).toMatchObject({ status: "rereading", progress: 139, score: 75 });
    expect((await a.getEntry(7442)).entry).toMatchObject({ status: "rereading", progress: 139 });

    await a.remove(7442, again);
    expect(site.entries.size).toBe(0);
    await a.remove(7442, null);
    expect(site.requests("DELETE", /library-entries/)).toHaveLength(1);
  });
});
