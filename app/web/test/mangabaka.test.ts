// MangaBaka's adapter against its stand-in through the shell fetch: the token sign-in and its refusals, the
// mappings, search, the library's pages, saving with PATCH falling back to POST, the pause a 429 asks for,
// and a send from the queue read back from the site.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { writeProgress } from "../src/library/progress";
import { createMangaBaka, MANGABAKA_API } from "../src/tracking/mangabaka";
import {
  connectWithToken,
  flush,
  installAdapters,
  isConnected,
  setTrackedSeries,
  trackerState,
} from "../src/tracking/store";
import { TrackerError, type TrackerContext } from "../src/tracking/types";
import { bridge } from "./fakeBridge";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { FakeMangaBaka } from "./fakes/trackers";

const ORIGIN = new URL(MANGABAKA_API).origin;
let site: FakeMangaBaka;
let keyring: ReturnType<typeof fakeKeyring>;

const SERIES = {
  id: 101,
  title: "Harbor Lights",
  romanized_title: "Minato no Hikari",
  native_title: "港の光",
  secondary_titles: { en: [{ title: "Port Lights" }] },
  cover: { x150: { x1: "s1.jpg", x2: "s2.jpg" }, x250: { x1: "l1.jpg" } },
  status: "completed",
  total_chapters: 40,
  final_volume: "5",
  type: "manga",
  year: 2019,
  content_rating: "safe",
  source: { anilist: { id: 30013 }, my_anime_list: { id: 13 } },
};

beforeEach(async () => {
  site = await new FakeMangaBaka().start();
  site.tokens.set("good-token", { id: 5, nickname: "Rin", preferred_username: "rin" });
  site.series.set("101", SERIES);
  bridge.reset();
  routeShellFetch(bridge, () => "http://127.0.0.1:1", { [ORIGIN]: () => site.url });
  keyring = fakeKeyring(bridge);
});
afterEach(async () => {
  vi.useRealTimers();
  await site.close();
});

function adapterWith(token: string | null) {
  const ctx: TrackerContext = {
    getAuth: () => (token ? { token, expiresAt: null, user: null } : null),
    setAuth: vi.fn(),
    openExternal: vi.fn(),
    failed: vi.fn(),
    finishConnect: vi.fn(async () => {}),
    signedOut: vi.fn(),
  };
  return { a: createMangaBaka(ctx), ctx };
}

describe("signing in with a token", () => {
  it("connects with a token the site takes, keeping it in the keyring", async () => {
    await installAdapters([(ctx) => createMangaBaka(ctx)]);
    await connectWithToken("mangabaka", "  good-token ");
    expect(isConnected("mangabaka")).toBe(true);
    expect(trackerState("mangabaka").auth?.user).toMatchObject({
      name: "Rin",
      url: "https://mangabaka.dev/u/rin",
      ratingSteps: 1,
    });
    expect(JSON.parse(keyring.held.get("tracker.mangabaka")!)).toEqual({ token: "good-token" });
    expect(localStorage.getItem("pagelin.mangabaka.auth")).not.toContain("good-token");
  });

  it.each([
    ["a token the site refuses", "bad-token", "MangaBaka didn't take that token. Check it and try again."],
    ["an empty one", "   ", "Paste your token first."],
  ])("says so for %s, storing nothing", async (_, token, sentence) => {
    await installAdapters([(ctx) => createMangaBaka(ctx)]);
    await expect(connectWithToken("mangabaka", token)).rejects.toThrow(sentence);
    expect(localStorage.getItem("pagelin.mangabaka.auth")).toBeNull();
    expect(keyring.held.has("tracker.mangabaka")).toBe(false);
  });

  it.each([401, 403])(
    "signs out once when the stored token is refused with %i, and answers Not signed in",
    async (status) => {
      const { a, ctx } = adapterWith("good-token");
      site.script({ status, body: { message: "nope" } });
      await expect(a.me()).rejects.toEqual(new TrackerError("Not signed in to MangaBaka.", 401));
      expect(ctx.signedOut).toHaveBeenCalledWith(
        "MangaBaka didn't take your token anymore. Paste a new one to keep syncing.",
        "good-token",
      );
      expect(site.log[0].headers["x-api-key"]).toBe("good-token");
    },
  );
});

describe("reading the site", () => {
  it("maps a series and an entry, and finds ids from AniList's or MyAnimeList's", async () => {
    const { a } = adapterWith("good-token");
    site.library.set("101", {
      state: "considering",
      progress_chapter: 3.7,
      progress_volume: 1,
      rating: 80,
      start_date: "2024-05",
    });
    const got = await a.getEntry(101);
    expect(got.media).toMatchObject({
      id: 101,
      title: "Harbor Lights",
      subtitle: "Minato no Hikari",
      titles: ["Harbor Lights", "Minato no Hikari", "港の光", "Port Lights"],
      cover: "s2.jpg",
      coverLarge: "l1.jpg",
      status: "finished",
      chapters: 40,
      volumes: 5, // the site sends it as text
      anilistId: 30013,
      malId: 13,
      url: "https://mangabaka.dev/manga/101",
    });
    expect(got.entry).toEqual({
      status: "planning",
      progress: 3,
      volumes: 1,
      score: 80,
      startedAt: { year: 2024, month: 5, day: null },
      completedAt: null,
    });
    await expect(a.getEntry(999)).rejects.toThrow("MangaBaka doesn't have that series anymore.");

    site.sources.set("anilist:30013", [
      { id: 7, state: "merged", merged_with: 101 },
      { id: 8, state: "active" },
    ]);
    site.sources.set("my_anime_list:13", [{ id: 9, state: "merged", merged_with: 101 }]);
    expect(await a.idFromHints({ anilistId: 30013, malId: null })).toBe(8);
    expect(await a.idFromHints({ anilistId: 1, malId: 13 })).toBe(101);
    expect(await a.idFromHints({ anilistId: null, malId: null })).toBeNull();
  });

  it("searches without the token, leaving merged and adult series out unless asked", async () => {
    site.series.set("102", { id: 102, title: "Harbor Nights", content_rating: "erotica" });
    site.series.set("103", { id: 103, title: "Harbor Old", state: "merged" });
    const { a } = adapterWith("good-token");
    expect((await a.search("harbor", { adult: false })).map((m) => m.id)).toEqual([101]);
    expect((await a.search("harbor", { adult: true })).map((m) => m.id)).toEqual([101, 102]);
    expect(site.requests("GET", /search/).every((r) => r.headers["x-api-key"] === undefined)).toBe(true);
  });

  it("reads the whole library page by page", async () => {
    site.pageSize = 2;
    for (let i = 1; i <= 5; i++) site.library.set(String(200 + i), { state: "reading", progress_chapter: i });
    const { a } = adapterWith("good-token");
    const rows = await a.fetchList({ id: 5, name: "Rin", avatar: "", url: "" });
    expect(rows.map((r) => [r.id, r.title, r.progress])).toEqual([
      [201, "#201", 1],
      [202, "#202", 2],
      [203, "#203", 3],
      [204, "#204", 4],
      [205, "#205", 5],
    ]);
    expect(site.requests("GET", /^\/v1\/my\/library$/).map((r) => r.query.get("page"))).toEqual(["1", "2", "3"]);
  });
});

describe("writing the site", () => {
  it("saves with PATCH, falls back to POST when the entry is gone, and removes", async () => {
    const { a } = adapterWith("good-token");
    const was = { status: "reading" as const, progress: 1, volumes: 0, score: 0, startedAt: null, completedAt: null };
    const saved = await a.save(
      101,
      { progress: 4, volumes: 1, status: "reading", startedAt: { year: 2026, month: 3, day: 9 } },
      was,
    );
    expect(site.requests("PATCH", /101/)).toHaveLength(1);
    expect(site.requests("POST", /101/)[0].body).toEqual({
      state: "reading",
      progress_chapter: 4,
      progress_volume: 1,
      start_date: "2026-03-09",
    });
    expect(saved).toMatchObject({
      status: "reading",
      progress: 4,
      volumes: 1,
      startedAt: { year: 2026, month: 3, day: 9 },
    });
    await a.save(101, { progress: 40, status: "completed", completedAt: { year: 2026, month: 3, day: 10 } }, saved);
    expect(site.library.get("101")).toMatchObject({
      state: "completed",
      progress_chapter: 40,
      finish_date: "2026-03-10",
    });
    await a.remove(101, saved);
    expect(site.library.has("101")).toBe(false);
  });

  it("pauses for the seconds a 429 asks", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    const { a } = adapterWith("good-token");
    site.script({ status: 429, headers: { "retry-after": "5" }, body: {} });
    await expect(a.getMedia(101)).rejects.toEqual(
      new TrackerError("MangaBaka is busy. Pagelin will try again in a minute.", 429),
    );
    let done = false;
    const next = a.getMedia(101).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(4999);
    expect(site.log).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    await next;
    expect(done).toBe(true);
    expect(site.log).toHaveLength(2);
  });

  it("sends a read series from the queue, read back from the site", async () => {
    await installAdapters([(ctx) => createMangaBaka(ctx)]);
    await connectWithToken("mangabaka", "good-token");
    setTrackedSeries([{ id: "s1", title: "Harbor Lights", chapters: 10, coverImage: "x" }]);
    writeProgress({ "t:harbor-lights": { read: 6, updatedAt: 1 } });
    localStorage.setItem("pagelin.mangabaka.queue", '["t:harbor-lights"]');
    await flush("mangabaka");
    expect(site.library.get("101")).toMatchObject({ state: "reading", progress_chapter: 6 });
    expect(JSON.parse(localStorage.getItem("pagelin.mangabaka.queue")!)).toEqual([]);
    expect(trackerState("mangabaka").lastSync).toMatchObject({ sent: 1, error: "" });
  });
});
