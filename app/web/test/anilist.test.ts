// AniList's adapter against a GraphQL stand-in built from a schema of the types it names, so a wrong field or
// variable type fails as on the site: the browser round trip's return, the queries and their batches, the
// save mutation's variables, errors answered with 200, and the list's chunks.
import { renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bannerFor, useCoverBanners } from "../src/tracking/banners";
import { createAnilist } from "../src/tracking/anilist";
import { ANILIST_GRAPHQL } from "../src/tracking/sites";
import { connectTracker, handleDeepLink, installAdapters, isConnected, trackerState } from "../src/tracking/store";
import { TrackerError } from "../src/tracking/types";
import { bridge } from "./fakeBridge";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { FakeAnilist, paced, trackerContext } from "./fakes/trackers";

let site: FakeAnilist;
let keyring: ReturnType<typeof fakeKeyring>;
const opened: string[] = [];

const MEDIA = {
  title: { romaji: "Minato no Hikari", english: "Harbor Lights", native: "港の光" },
  synonyms: ["Port Lights"],
  format: "ONE_SHOT",
  status: "FINISHED",
  chapters: 40,
  volumes: 5,
  isAdult: false,
  startDate: { year: 2019 },
  coverImage: { medium: "m.jpg", large: "l.jpg" },
  siteUrl: "https://anilist.co/manga/30013",
};

beforeEach(async () => {
  site = await new FakeAnilist().start();
  site.users.set("good", { id: 9, name: "Rin" });
  site.media.set(30013, MEDIA);
  bridge.reset();
  routeShellFetch(bridge, () => "http://127.0.0.1:1", { [new URL(ANILIST_GRAPHQL).origin]: () => site.url });
  keyring = fakeKeyring(bridge);
  opened.length = 0;
});
afterEach(async () => {
  vi.useRealTimers();
  await site.close();
});

function adapterWith(token: string | null) {
  const { ctx } = trackerContext(
    token ? { token, expiresAt: null, user: { id: 9, name: "Rin", avatar: "", url: "" } } : null,
    opened,
  );
  return { a: createAnilist(ctx, "12345"), ctx };
}
const stateOf = (url: string) => new URL(url).searchParams.get("state")!;

describe("the browser round trip", () => {
  it("connects from a return carrying the token and the kept state in its fragment", async () => {
    await installAdapters([(ctx) => createAnilist(ctx, "12345")]);
    vi.spyOn(window, "open").mockImplementation((url) => (opened.push(String(url)), null));
    connectTracker("anilist");
    await vi.waitFor(() => expect(opened).toHaveLength(1));
    const url = new URL(opened[0]);
    expect(`${url.origin}${url.pathname}`).toBe("https://anilist.co/api/v2/oauth/authorize");
    expect([url.searchParams.get("client_id"), url.searchParams.get("response_type")]).toEqual(["12345", "token"]);
    expect(stateOf(opened[0])).toMatch(/^[A-Za-z0-9_-]{22}$/);
    const before = Date.now();
    expect(
      handleDeepLink(
        `pagelin://anilist-auth#access_token=good&token_type=Bearer&expires_in=3600&state=${stateOf(opened[0])}`,
      ),
    ).toBe(true);
    await vi.waitFor(() => expect(isConnected("anilist")).toBe(true));
    const auth = trackerState("anilist").auth!;
    expect(auth.user).toMatchObject({ id: 9, name: "Rin" });
    expect(auth.expiresAt).toBeGreaterThanOrEqual(before + 3600_000);
    expect(auth.expiresAt).toBeLessThan(before + 3700_000);
    expect(JSON.parse(keyring.held.get("tracker.anilist")!)).toEqual({ token: "good" });
    expect(localStorage.getItem("pagelin.anilist.auth")).not.toContain("good");
  });

  it.each([
    ["without expires_in keeps the token a year", (s: string) => `#access_token=good&state=${s}`, 365 * 86400_000, ""],
    ["in the query", (s: string) => `?access_token=good&state=${s}`, 365 * 86400_000, ""],
    ["with a foreign state", () => "#access_token=good&state=someone-else", null, "AniList didn't connect. Try again."],
    ["without a state", () => "#access_token=good", null, "AniList didn't connect. Try again."],
    [
      "with the site's refusal",
      (s: string) => `?error=access_denied&error_description=You+said+no&state=${s}`,
      null,
      "You said no",
    ],
  ])("a return %s", (_, rest, lifetime, failure) => {
    const { a, ctx } = adapterWith(null);
    a.connect!();
    const before = Date.now();
    expect(a.handleUrl!(`pagelin://anilist-auth${rest(stateOf(opened[0]))}`)).toBe(true);
    if (lifetime === null) {
      expect(ctx.failed).toHaveBeenCalledWith(failure);
      expect(ctx.finishConnect).not.toHaveBeenCalled();
    } else {
      const got = vi.mocked(ctx.finishConnect).mock.calls[0][0];
      expect(got.expiresAt! - before).toBeGreaterThanOrEqual(lifetime - 1000);
      expect(got.expiresAt! - before).toBeLessThanOrEqual(lifetime + 1000);
    }
    // The kept state is gone either way: a replay is refused.
    a.handleUrl!(`pagelin://anilist-auth#access_token=good&state=${stateOf(opened[0])}`);
    expect(ctx.failed).toHaveBeenLastCalledWith("AniList didn't connect. Try again.");
    expect(a.handleUrl!("pagelin://mal-auth?code=1")).toBe(false);
  });
});

describe("reading the site", () => {
  it("maps a media with its entry, and says when the site no longer has it", async () => {
    const { a } = adapterWith("good");
    site.entries.set(1, {
      id: 1,
      user: 9,
      mediaId: 30013,
      status: "REPEATING",
      progress: 12,
      progressVolumes: 2,
      score: 85,
      startedAt: { year: 2024, month: 5, day: null },
      completedAt: { year: null, month: null, day: null },
      updatedAt: 0,
    });
    expect(await a.getEntry(30013)).toEqual({
      media: {
        id: 30013,
        title: "Harbor Lights",
        subtitle: "Minato no Hikari",
        titles: ["Minato no Hikari", "Harbor Lights", "港の光", "Port Lights"],
        cover: "m.jpg",
        coverLarge: "l.jpg",
        status: "finished",
        chapters: 40,
        volumes: 5,
        format: "one shot",
        novel: false,
        year: 2019,
        adult: false,
        url: "https://anilist.co/manga/30013",
        anilistId: 30013,
      },
      entry: {
        entryId: 1,
        status: "rereading",
        progress: 12,
        volumes: 2,
        score: 85,
        startedAt: { year: 2024, month: 5, day: null },
        completedAt: null,
      },
    });
    await expect(a.getEntry(1)).rejects.toEqual(new TrackerError("AniList doesn't have that series anymore.", 404));
    expect(await a.getMedia(1)).toBeNull();
  });

  it("asks for entries 50 ids at a time", async () => {
    for (let id = 1; id <= 120; id++) site.media.set(id, { ...MEDIA, title: { romaji: `S${id}` } });
    const { a } = adapterWith("good");
    const got = await paced(() => a.getEntries(Array.from({ length: 120 }, (_, i) => i + 1)));
    expect(got.size).toBe(120);
    expect(site.log.map((r) => (r.body as { variables: { ids: number[] } }).variables.ids.length)).toEqual([
      50, 50, 20,
    ]);
  });

  it("searches without the token, leaving the adult variable out only when adult results are wanted", async () => {
    site.media.set(2, { ...MEDIA, title: { romaji: "Harbor Nights" }, isAdult: true });
    const { a } = adapterWith("good");
    expect((await a.search("harbor", { adult: false })).map((m) => m.id)).toEqual([30013]);
    expect((await a.search("harbor", { adult: true })).map((m) => m.id)).toEqual([30013, 2]);
    expect(site.log.map((r) => (r.body as { variables: object }).variables)).toEqual([
      { q: "harbor", adult: false },
      { q: "harbor" },
    ]);
    expect(site.log.every((r) => !r.headers.authorization)).toBe(true);
  });

  it.each([
    ["a refused token signs out", "revoked", undefined, new TrackerError("Not signed in to AniList.", 401), true],
    [
      "errors with 200 fail with the first message",
      "good",
      { body: { data: null, errors: [{ message: "Something broke", status: 500 }] } },
      new TrackerError("Something broke", 0),
      false,
    ],
    [
      "an unauthorized error with 200 signs out",
      "good",
      { body: { data: null, errors: [{ message: "Unauthorized." }] } },
      new TrackerError("Not signed in to AniList.", 401),
      true,
    ],
  ])("%s", async (_, token, scripted, error, signedOut) => {
    if (scripted) site.script(scripted);
    const { a, ctx } = adapterWith(token);
    await expect(a.me()).rejects.toEqual(error);
    if (signedOut)
      expect(ctx.signedOut).toHaveBeenCalledWith("Your AniList sign-in expired. Connect again to keep syncing.", token);
    else expect(ctx.signedOut).not.toHaveBeenCalled();
  });

  it("reads the list chunk by chunk with each media once and its custom lists, and stops endless chunks at 39", async () => {
    site.perChunk = 2;
    for (let id = 1; id <= 5; id++) {
      site.media.set(id, { ...MEDIA, title: { romaji: `S${id}` } });
      site.entries.set(id, {
        id,
        user: 9,
        mediaId: id,
        status: id === 5 ? "COMPLETED" : "CURRENT",
        progress: id,
        progressVolumes: 0,
        score: 0,
        startedAt: null,
        completedAt: null,
        updatedAt: 1700000000 + id,
      });
    }
    site.customLists.set("Favourites", { user: 9, ids: [1, 5] });
    const { a } = adapterWith("good");
    const user = { id: 9, name: "Rin", avatar: "", url: "" };
    const rows = await paced(() => a.fetchList(user));
    expect(rows.map((r) => [r.id, r.status, r.progress, r.lists])).toEqual([
      [1, "reading", 1, ["Favourites"]],
      [2, "reading", 2, []],
      [3, "reading", 3, []],
      [4, "reading", 4, []],
      [5, "completed", 5, ["Favourites"]],
    ]);
    expect(site.log).toHaveLength(3);

    site.endlessChunks = true;
    site.log.length = 0;
    await paced(() => a.fetchList(user));
    expect(site.log).toHaveLength(39);
  });
});

describe("writing the site", () => {
  it("saves with the variables the patch holds, clears a date, reads back and removes", async () => {
    const { a } = adapterWith("good");
    const saved = await a.save(
      30013,
      { progress: 4, volumes: 1, status: "reading", score: 72.6, startedAt: { year: 2026, month: 3, day: 9 } },
      null,
    );
    const first = site.log[0].body as { query: string; variables: object };
    expect(first.query).toBe(
      "mutation($mediaId:Int,$status:MediaListStatus,$progress:Int,$progressVolumes:Int,$scoreRaw:Int,$startedAt:FuzzyDateInput){SaveMediaListEntry(mediaId:$mediaId,status:$status,progress:$progress,progressVolumes:$progressVolumes,scoreRaw:$scoreRaw,startedAt:$startedAt){id status progress progressVolumes score(format:POINT_100) startedAt{year month day} completedAt{year month day}}}",
    );
    expect(saved).toMatchObject({ status: "reading", progress: 4, volumes: 1, score: 73 });

    await a.save(30013, { startedAt: { year: null, month: null, day: null } }, saved);
    expect((site.log[1].body as { variables: object }).variables).toEqual({
      mediaId: 30013,
      startedAt: { year: null, month: null, day: null },
    });
    expect((await a.getEntry(30013)).entry).toMatchObject({ progress: 4, startedAt: null });

    await a.remove(30013, null);
    expect(site.entries.size).toBe(0);
  });
});

describe("cover banners", () => {
  const cover = (id: number) => `https://s4.anilist.co/file/anilistcdn/media/manga/cover/large/bx${id}-a1.jpg`;
  const asked = () => site.requests("POST", /^\/$/).filter((r) => /bannerImage/.test(JSON.stringify(r.body)));

  it("asks once per media id while two views want it, keeps the answer, and leaves out covers without one", async () => {
    site.media.set(30013, { ...MEDIA, bannerImage: "https://s4.anilist.co/banner/30013.jpg" });
    site.media.set(40, { ...MEDIA, bannerImage: null });
    await installAdapters([(ctx) => createAnilist(ctx, "12345")]);
    const covers = [cover(30013), cover(40), "https://example.org/plain.jpg", cover(30013)];
    const one = renderHook(() => useCoverBanners(covers));
    const two = renderHook(() => useCoverBanners(covers));
    const want = { [cover(30013)]: "https://s4.anilist.co/banner/30013.jpg" };
    await waitFor(() => expect(one.result.current).toEqual(want));
    await waitFor(() => expect(two.result.current).toEqual(want));
    await waitFor(() =>
      expect(Object.keys(JSON.parse(localStorage.getItem("pagelin.anilistBanners")!))).toHaveLength(2),
    );
    expect(
      asked()
        .map((r) => (r.body as { variables: { id: number } }).variables.id)
        .sort(),
    ).toEqual([30013, 40]);
    const three = renderHook(() => useCoverBanners([cover(30013)]));
    await waitFor(() => expect(three.result.current).toEqual(want));
    expect(asked()).toHaveLength(2);
  });

  it("keeps nothing when the query answers GraphQL errors, so a later view asks again", async () => {
    await installAdapters([(ctx) => createAnilist(ctx, "12345")]);
    site.script({ status: 200, body: { errors: [{ message: "Internal error", status: 500 }], data: null } });
    expect(await bannerFor(30013)).toBeNull();
    expect(localStorage.getItem("pagelin.anilistBanners")).toBeNull();
    site.media.set(30013, { ...MEDIA, bannerImage: "https://s4.anilist.co/banner/30013.jpg" });
    expect(await bannerFor(30013)).toBe("https://s4.anilist.co/banner/30013.jpg");
  });
});
