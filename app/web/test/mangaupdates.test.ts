// MangaUpdates' adapter against its stand-in: the session login, its ids in base 36, search, list entries
// with their ratings kept apart, failures answered with status "exception", and the lists' pages.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMangaUpdates, mangaupdatesId, mangaupdatesMedia } from "../src/tracking/mangaupdates";
import { MANGABAKA_API } from "../src/tracking/mangabaka";
import { MANGAUPDATES_API } from "../src/tracking/sites";
import { connectWithPassword, installAdapters, isConnected, trackerState } from "../src/tracking/store";
import { TrackerError, type TrackerContext } from "../src/tracking/types";
import { bridge } from "./fakeBridge";
import { fakeKeyring, routeShellFetch } from "./fakes/shellFetch";
import { FakeMangaBaka, FakeMangaUpdates, paced } from "./fakes/trackers";

let site: FakeMangaUpdates;
let baka: FakeMangaBaka;
let keyring: ReturnType<typeof fakeKeyring>;

const SERIES = {
  series_id: 55099564912,
  title: "Harbor Lights",
  associated: [{ title: "Minato no Hikari" }],
  image: { url: { original: "o.jpg", thumb: "t.jpg" } },
  type: "Manga",
  year: "2019",
  status: "5 Volumes (Complete)",
  completed: true,
  latest_chapter: 40,
  genres: [{ genre: "Drama" }],
};

beforeEach(async () => {
  site = await new FakeMangaUpdates().start();
  baka = await new FakeMangaBaka().start();
  site.members.set("rin", { password: "hunter22", uid: 42, username: "rin" });
  site.series.set(SERIES.series_id, SERIES);
  bridge.reset();
  routeShellFetch(bridge, () => "http://127.0.0.1:1", {
    [new URL(MANGAUPDATES_API).origin]: () => site.url,
    [new URL(MANGABAKA_API).origin]: () => baka.url,
  });
  keyring = fakeKeyring(bridge);
});
afterEach(async () => {
  vi.useRealTimers();
  await Promise.all([site.close(), baka.close()]);
});

function signedIn() {
  site.sessions.set("mu-session-42", 42);
  const ctx: TrackerContext = {
    getAuth: () => ({
      token: "mu-session-42",
      expiresAt: null,
      uid: 42,
      user: { id: 42, name: "rin", avatar: "", url: "" },
    }),
    setAuth: vi.fn(),
    openExternal: vi.fn(),
    failed: vi.fn(),
    finishConnect: vi.fn(async () => {}),
    signedOut: vi.fn(),
  };
  return { a: createMangaUpdates(ctx), ctx };
}

describe("signing in", () => {
  it("keeps the session in the keyring and the member id beside the user", async () => {
    await installAdapters([(ctx) => createMangaUpdates(ctx)]);
    await connectWithPassword("mangaupdates", { username: "rin", password: "hunter22" });
    expect(isConnected("mangaupdates")).toBe(true);
    expect(trackerState("mangaupdates").auth).toMatchObject({ uid: 42, user: { id: 42, name: "rin" } });
    expect(site.requests("GET", /members\/42/)[0].headers.authorization).toBe("Bearer mu-session-42");
    expect(JSON.parse(keyring.held.get("tracker.mangaupdates")!)).toEqual({ token: "mu-session-42" });
    expect(localStorage.getItem("pagelin.mangaupdates.auth")).not.toMatch(/mu-session|hunter22/);
  });

  it.each([
    ["a wrong password", "hunter2", undefined, "Your username or password is wrong."],
    [
      "a success without a session",
      "hunter22",
      { body: { status: "success", context: {} } },
      "MangaUpdates didn't take that username and password.",
    ],
  ])("refuses %s, storing nothing", async (_, password, scripted, sentence) => {
    if (scripted) site.script(scripted);
    await installAdapters([(ctx) => createMangaUpdates(ctx)]);
    await expect(connectWithPassword("mangaupdates", { username: "rin", password })).rejects.toEqual(
      new TrackerError(sentence, 401),
    );
    expect(keyring.held.has("tracker.mangaupdates")).toBe(false);
  });

  it("signs out when the stored session is refused", async () => {
    const { a, ctx } = signedIn();
    site.sessions.clear();
    await expect(a.me()).rejects.toEqual(new TrackerError("Not signed in to MangaUpdates.", 401));
    expect(ctx.signedOut).toHaveBeenCalledWith(
      "Your MangaUpdates sign-in expired. Sign in again to keep syncing.",
      "mu-session-42",
    );
  });
});

describe("reading the site", () => {
  it.each([
    ["abc12", parseInt("abc12", 36)],
    ["123456789", 123456789],
    ["12345678", parseInt("12345678", 36)],
    [55099564912, 55099564912],
    ["0", null],
    ["a-b", null],
    [null, null],
  ])("reads the catalogue id %s as %s", (v, id) => expect(mangaupdatesId(v)).toBe(id));

  it("finds the id through MangaBaka's sources", async () => {
    baka.sources.set("anilist:30013", [
      { id: 1, state: "active", source: { manga_updates: { id: "pb8uwds" } } } as never,
    ]);
    const { a } = signedIn();
    expect(await a.idFromHints({ anilistId: 30013, malId: null })).toBe(parseInt("pb8uwds", 36));
  });

  it.each([
    ["finished with its volumes", SERIES, { status: "finished", chapters: 40, volumes: 5 }],
    [
      "ongoing counts nothing",
      { ...SERIES, completed: false, status: "12 Volumes (Ongoing)" },
      { status: "releasing", chapters: 0, volumes: 0 },
    ],
    ["on hiatus", { ...SERIES, completed: false, status: "3 Volumes (Hiatus)" }, { status: "hiatus" }],
    ["discontinued", { ...SERIES, completed: false, status: "Discontinued" }, { status: "cancelled" }],
    ["adult", { ...SERIES, genres: [{ genre: "Hentai" }] }, { adult: true }],
  ])("maps a series %s", (_, s, expected) => expect(mangaupdatesMedia(s)).toMatchObject(expected));

  it("searches without the session, leaving doujinshi and adult series out", async () => {
    site.series.set(2, { ...SERIES, series_id: 2, title: "Harbor Fan Book", type: "Doujinshi" });
    site.series.set(3, { ...SERIES, series_id: 3, title: "Harbor Nights", genres: [{ genre: "Adult" }] });
    const { a } = signedIn();
    expect((await a.search("harbor", { adult: false })).map((m) => m.id)).toEqual([SERIES.series_id]);
    expect((await a.search("harbor", { adult: true })).map((m) => m.id)).toEqual([SERIES.series_id, 3]);
    const sent = site.requests("POST", /series\/search/);
    expect(sent[0].body).toEqual({ search: "harbor", perpage: 15 });
    expect(sent.every((r) => !r.headers.authorization)).toBe(true);
  });

  it("fails on an answer marked as an exception even with 200", async () => {
    const { a } = signedIn();
    site.script({ body: { status: "exception", reason: "Database is down" } });
    await expect(a.getMedia(SERIES.series_id)).rejects.toThrow("Database is down");
  });
});

describe("writing the site", () => {
  it("adds, updates, rates and removes an entry, a score alone leaving the list entry alone", async () => {
    const { a } = signedIn();
    const id = SERIES.series_id;
    const added = await a.save(id, { progress: 3, status: "reading" }, null);
    expect(site.lists.get(id)).toEqual({ list_id: 0, chapter: 3, volume: 0 });
    const moved = await a.save(id, { progress: 40, volumes: 5, status: "completed" }, added);
    expect(site.requests("POST", /lists\/series\/update/)).toHaveLength(1);

    const posts = site.log.filter((r) => r.method === "POST").length;
    await a.save(id, { score: 73 }, moved);
    expect(site.log.filter((r) => r.method === "POST")).toHaveLength(posts);
    expect(site.ratings.get(id)).toBe(7);
    expect((await a.getEntry(id)).entry).toEqual({
      status: "completed",
      progress: 40,
      volumes: 5,
      score: 70,
      startedAt: null,
      completedAt: null,
    });
    await a.save(id, { score: 0 }, moved);
    expect(site.ratings.has(id)).toBe(false);
    expect(site.requests("DELETE", /rating/)).toHaveLength(1);

    await a.remove(id, moved);
    expect(site.lists.has(id)).toBe(false);
    await expect(a.save(id, { progress: 1 }, moved)).rejects.toThrow("Series not in list");
  });

  it("reads each list page by page, ending a list at a short page", async () => {
    for (let i = 1; i <= 101; i++) site.lists.set(i, { list_id: 0, chapter: i, volume: 0 });
    site.lists.set(500, { list_id: 4, chapter: 2, volume: 1 });
    const { a } = signedIn();
    const rows = await paced(() => a.fetchList({ id: 42, name: "rin", avatar: "", url: "" }));
    expect(rows).toHaveLength(102);
    expect(rows.at(-1)).toMatchObject({
      id: 500,
      status: "paused",
      progress: 2,
      volumes: 1,
      latest: 50,
      updatedAt: 1700000000,
    });
    expect(site.log.map((r) => r.path.split("/")[3] + ":" + (r.body as { page: number }).page)).toEqual([
      "0:1",
      "0:2",
      "1:1",
      "2:1",
      "3:1",
      "4:1",
    ]);
  });
});
