// The profile layer without the root: the service's requests against the local stand-in, what the answers
// read as, the badge catalogue, the mascot a name picks, and the reading snapshot built from local state.
import { describe, expect, it } from "vitest";
import { badgesToEarn, earnedBadges, earnedIdsInServiceOrder, featuredBadges } from "../src/profiles/badges";
import { mascotForName, mascotOfUrl, profileBanner, profilePicture } from "../src/profiles/mascots";
import { DEFAULT_SETTINGS, readOnline, readOwnProfile, readReaderProfile } from "../src/profiles/records";
import {
  fetchMe,
  fetchPopular,
  fetchReader,
  fetchReaderFollows,
  fetchRankings,
  follow,
  PROFILE_GARBLED,
  ProfileUnavailable,
  putUsername,
  searchReaders,
  unfollow,
} from "../src/profiles/service";
import {
  avatarUpload,
  bannerCrop,
  bannerUpload,
  BANNER_GIF_TOO_BIG,
  GIF_TOO_BIG,
  squareCrop,
  UNREADABLE,
  type Crop,
  type PictureCodec,
} from "../src/profiles/pictures";
import { buildSnapshot, ownDisplay, readingStreak, type SnapshotInputs } from "../src/profiles/snapshot";
import type { CollectionsData } from "../src/collections/model";
import type { RecentReading } from "../src/library/progress";
import type { FakeAnswer } from "./fakes/service";
import { USER, withFakeService } from "./fakes/withService";

const fake = withFakeService();

function signedIn() {
  localStorage.setItem("pagelin.desktop.auth", JSON.stringify({ user: USER }));
  const token = fake.service.signIn(USER);
  fake.keyring.held.set("account.token", token);
  return token;
}

describe("the profile service's requests", () => {
  it.each<[string, FakeAnswer, string]>([
    ["an HTML page", { raw: "<!doctype html><title>Bad gateway</title>" }, PROFILE_GARBLED],
    ["a failure without JSON", { status: 502, raw: "<html>Bad gateway</html>" }, "HTTP 502"],
    [
      "the service's sentence",
      { status: 403, body: { detail: "Your account is suspended." } },
      "Your account is suspended.",
    ],
    ["an answer that is not an object", { body: ["nope"] }, PROFILE_GARBLED],
  ])("loading the own profile from %s fails with its sentence", async (_, answer, text) => {
    signedIn();
    fake.service.script("GET /api/profile/me", answer);
    await expect(fetchMe()).rejects.toThrow(new Error(text));
  });

  it("URL-encodes usernames with spaces in every path; one with a slash names no reader and sends nothing", async () => {
    signedIn();
    for (const bad of ["ana / bo b", "a\\b", "..", "."]) {
      for (const ask of [() => fetchReader(bad), () => fetchReaderFollows(bad, "friends"), () => follow(bad)])
        await expect(ask()).rejects.toBeInstanceOf(ProfileUnavailable);
    }
    expect(fake.service.log).toEqual([]);
    const name = "ana  bo b";
    fake.service.profiles.reader(name);
    await expect(fetchReader(name)).resolves.toMatchObject({ username: name, locked: false });
    await fetchReaderFollows(name, "friends");
    await follow(name);
    await unfollow(name);
    const paths = fake.service.log.map((r) => `${r.method} ${r.path}`);
    const enc = encodeURIComponent(name);
    expect(paths).toEqual([
      `GET /api/profile/u/${enc}`,
      `GET /api/profile/u/${enc}/follows`,
      `PUT /api/profile/follow/${enc}`,
      `DELETE /api/profile/follow/${enc}`,
    ]);
    expect(fake.service.log[1].query.get("list")).toBe("friends");
  });

  it("tells a private or missing reader from other failures", async () => {
    fake.service.script("GET /api/profile/u/kai", { status: 404, body: { detail: "This profile is private." } });
    const missing = await fetchReader("kai").catch((e: unknown) => e);
    expect(missing).toBeInstanceOf(ProfileUnavailable);
    expect((missing as ProfileUnavailable).detail).toBe("This profile is private.");
    fake.service.script("GET /api/profile/u/kai", { status: 503, body: { detail: "Down for maintenance." } });
    await expect(fetchReader("kai")).rejects.toThrow(new Error("HTTP 503"));
    // The follow lists of another reader do show the service's sentence.
    fake.service.script("GET /api/profile/u/kai/follows", { status: 403, body: { detail: "Lists are closed." } });
    await expect(fetchReaderFollows("kai", "followers")).rejects.toThrow(new Error("Lists are closed."));
  });

  it("sends the search and the popular lists without the token, and `days` only when it is not 7", async () => {
    signedIn();
    fake.service.profiles.reader("kaito");
    await expect(searchReaders("kai")).resolves.toEqual([{ username: "kaito", image_url: null }]);
    await fetchPopular(7);
    await fetchPopular(30);
    const [search, week, month] = fake.service.log;
    expect(search.headers.authorization).toBeUndefined();
    expect(search.query.get("q")).toBe("kai");
    expect(week.query.has("days")).toBe(false);
    expect(month.query.get("days")).toBe("30");
  });

  it("carries the token on public requests when signed in, and reads the rankings' own place", async () => {
    const token = signedIn();
    fake.service.profiles.rankings.chapters = {
      rows: [{ rank: 1, name: "kai", value: 90 }],
      me: { rank: 7, value: 12, above: 15 },
    };
    const board = await fetchRankings("chapters", "month");
    expect(board).toEqual({
      rows: [{ rank: 1, name: "kai", image_url: null, value: 90 }],
      me: { rank: 7, value: 12, above: 15 },
    });
    const [sent] = fake.service.log;
    expect(sent.headers.authorization).toBe(`Bearer ${token}`);
    expect([sent.query.get("board"), sent.query.get("period")]).toEqual(["chapters", "month"]);
  });

  it("answers the service's sentence when a username is refused", async () => {
    signedIn();
    fake.service.profiles.reader("taken");
    await expect(putUsername("taken")).rejects.toThrow(new Error("That username is taken."));
    await expect(putUsername("mika_reads")).resolves.toMatchObject({ username: "mika_reads" });
  });
});

describe("the records", () => {
  it("reads a profile with missing and mistyped fields as empty values", () => {
    expect(readOwnProfile({ username: 7, follows: "many", settings: { public: "yes", color: "red" } })).toEqual({
      username: "",
      image_url: null,
      still_url: null,
      banner_url: null,
      joined: null,
      badges: null,
      follows: { followers: 0, following: 0, friends: 0 },
      has_photo: false,
      mascot_picked: false,
      photo_hidden: false,
      animated: false,
      settings: DEFAULT_SETTINGS,
    });
    expect(readOwnProfile("<html>")).toBeNull();
  });

  it("reads badges given as a list like badges given as a map", () => {
    const list = readOwnProfile({ badges: [{ id: "beta", at: 5 }, { id: "streak_7", at: 9 }, { at: 3 }, "x"] });
    expect(list?.badges).toEqual({ beta: 5, streak_7: 9 });
    expect(readOwnProfile({ badges: { beta: 5, streak_7: 9 } })?.badges).toEqual({ beta: 5, streak_7: 9 });
  });

  it("keeps a locked reader's relation and leaves unshared sections out", () => {
    const p = readReaderProfile({ username: "kai", locked: true, relation: { following: true } });
    expect(p).toMatchObject({ username: "kai", locked: true, reading: null, stats: null, collections: null });
    expect(p?.relation).toEqual({ following: true, followed_by: false, friends: false });
    expect(p?.follows_open).toBe(true);
  });

  it("reads who is online and who was lately alike, leaving out rows without a name", () => {
    const reading = { id: 7, title: "Harbor Lights" };
    const answer = readOnline({
      rows: [{ username: "kai", image_url: "/k.png", reading, friend: true }, { username: "" }, "x"],
      recent: [{ username: "ana", at: 5, reading: { title: "" } }, { image_url: "/n.png" }],
    });
    expect(answer).toEqual({
      rows: [
        {
          username: "kai",
          image_url: "/k.png",
          reading: { id: "7", title: "Harbor Lights" },
          friend: true,
          following: false,
        },
      ],
      recent: [{ username: "ana", image_url: null, reading: null, at: 5 }],
    });
    expect(readOnline("<html>")).toEqual({ rows: [], recent: [] });
  });
});

describe("badges", () => {
  const badges = { streak_7: 3, beta: 1, not_a_badge: 2, team: 4, chapters_100: 5 };

  it("lists the earned ones in catalogue order, ignoring ids it does not know", () => {
    expect(earnedBadges(badges).map((e) => e.badge.id)).toEqual(["team", "beta", "streak_7", "chapters_100"]);
    expect(earnedIdsInServiceOrder(badges)).toEqual(["streak_7", "beta", "team", "chapters_100"]);
  });

  it.each<[string, string[] | null, string[]]>([
    ["the first three earned while featuring is automatic", null, ["team", "beta", "streak_7"]],
    [
      "the chosen ones that are earned, in the chosen order",
      ["chapters_100", "gone", "beta"],
      ["chapters_100", "beta"],
    ],
    ["none when none of the chosen is earned", ["curator"], []],
  ])("features %s", (_, chosen, expected) => {
    expect(featuredBadges(badges, chosen).map((b) => b.id)).toEqual(expected);
  });

  it("never offers secret badges to earn", () => {
    const toEarn = badgesToEarn({ beta: 1 }).map((b) => b.id);
    expect(toEarn).not.toContain("beta");
    expect(toEarn).not.toContain("team");
    expect(toEarn).toContain("tester");
    expect(toEarn[toEarn.length - 1]).toBe("anniversary");
  });
});

describe("mascots", () => {
  it.each([
    ["", "cat"],
    ["a", "fox"],
    ["mika", "panda"],
    ["Aiko", "watermelon"],
    ["reader_2024", "watermelon"],
    ["Zoë", "bear"],
    ["ねこ", "bear"],
    // Counted by code point, not by UTF-16 unit.
    ["🐱cat", "penguin"],
    // Kept to 32 bits on every step.
    ["x".repeat(200), "cat"],
  ])("%j picks the %s", (name, mascot) => {
    expect(mascotForName(name).id).toBe(mascot);
  });

  it.each<[string, string | null]>([
    ["https://site.example/api/profile/mascot/frog.svg", "frog"],
    ["https://site.example/cdn/api/profile/mascot/lemon.svg?v=3#x", "lemon"],
    ["/api/profile/mascot/unicorn.svg", null],
    ["https://site.example/api/profile/mascot/frog.png", null],
    ["https://site.example/profile/mascot/frog.svg", null],
  ])("reads %s as %s", (url, id) => {
    expect(mascotOfUrl(url)?.id ?? null).toBe(id);
  });

  it("shows our own picture for a mascot URL, the name's mascot without a picture, and stills under reduce motion", () => {
    expect(profilePicture({ username: "mika", image_url: "https://s.example/api/profile/mascot/bear.svg" })).toBe(
      "mascots/bear.svg",
    );
    expect(profilePicture({ username: "mika", image_url: null })).toBe("mascots/panda.svg");
    const gif = { username: "mika", image_url: "https://s.example/a.gif", still_url: "https://s.example/a.jpg" };
    expect(profilePicture(gif)).toBe(gif.image_url);
    expect(profilePicture(gif, true)).toBe(gif.still_url);
    expect(profileBanner("https://s.example/b.gif", true)).toBeNull();
    expect(profileBanner("https://s.example/b.jpg", true)).toBe("https://s.example/b.jpg");
  });
});

describe("the reading snapshot", () => {
  const NOW = new Date(2026, 5, 15, 12).getTime();
  const DAY = 86_400_000;
  const entry = (title: string, read: number, daysAgo: number): RecentReading => ({
    key: `t:${title.toLowerCase()}`,
    title,
    read,
    chapterIndex: read,
    updatedAt: NOW - daysAgo * DAY,
  });
  const catalogue = [
    { id: 1, title: "Harbor Lights", chaps: 40, genres: ["Drama", "Romance"] },
    { id: "2", title: "Night Market", genres: ["Action", "Drama"] },
    { id: 3, title: "Paper Moon", chaps: 12, genres: ["Comedy", "Action"] },
    { id: 4, title: "Salt Road", chaps: 8, genres: ["Romance"] },
  ];
  const data = (status: CollectionsData["status"] = {}, collections: CollectionsData["collections"] = []) => ({
    status,
    collections,
    updatedAt: 0,
  });
  const inputs = (over: Partial<SnapshotInputs>): SnapshotInputs => ({
    progress: [],
    catalogue,
    collections: data(),
    log: {},
    now: NOW,
    ...over,
  });

  it("is empty with zero stats for a user who has read nothing", () => {
    expect(buildSnapshot(inputs({ catalogue: [] }), {})).toEqual({
      reading: [],
      collections: [],
      stats: { completed: 0, reading: 0, chapters: 0, series: 0, genres: [] },
    });
  });

  it("leaves out finished series and stale ones not marked reading, and adds the reading list", () => {
    const got = buildSnapshot(
      inputs({
        progress: [
          entry("harbor lights", 5, 1),
          entry("Night Market", 3, 31),
          entry("Paper Moon", 2, 31),
          entry("Unlisted", 1, 2),
        ],
        collections: data({ "1": "completed", "3": "reading", "4": "reading" }),
      }),
      {},
    ).reading;
    expect(got).toEqual([
      // Paper Moon: 31 days old but "reading"; Night Market: 31 days old without a status.
      { id: "3", title: "Paper Moon", read: 2, at: NOW - 31 * DAY, total: 12 },
      { title: "Unlisted", read: 1, at: NOW - 2 * DAY },
      { id: "4", title: "Salt Road", at: 0, total: 8 },
    ]);
  });

  it("keeps the 24 newest of 25 series", () => {
    const progress = Array.from({ length: 25 }, (_, i) => entry(`Series ${i}`, 1, i / 100));
    const reading = buildSnapshot(inputs({ progress }), {}).reading;
    expect(reading).toHaveLength(24);
    expect(reading.map((r) => r.title)).toEqual(progress.slice(0, 24).map((e) => e.title));
  });

  it("counts stats from the statuses, the larger chapter sum, and the five most common genres", () => {
    const catalogueG = [
      { id: "a", title: "A", genres: ["Drama", "Horror"] },
      { id: "b", title: "B", genres: ["Action", "Horror", "Drama"] },
      { id: "c", title: "C", genres: ["Comedy", "Sports", "Mystery"] },
      { id: "d", title: "D", genres: ["Fantasy"] },
      { id: "e", title: "E", genres: ["Romance"] },
    ];
    const stats = (log: SnapshotInputs["log"]) =>
      buildSnapshot(
        inputs({
          catalogue: catalogueG,
          progress: [entry("A", 4, 0), entry("B", 3, 0)],
          collections: data({ a: "reading", b: "completed", c: "completed", d: "planning", e: "dropped" }),
          log,
        }),
        {},
      ).stats;
    expect(stats({ "2026-06-14": { c: 2, t: [] } })).toEqual({
      completed: 2,
      reading: 1,
      chapters: 7,
      series: 2,
      // Drama and Horror twice; then the rest in the order they first appear, Mystery left out.
      genres: ["Drama", "Horror", "Action", "Comedy", "Sports"],
    });
    expect(stats({ "2026-06-14": { c: 6, t: [] }, "2026-06-13": { c: 5, t: [] } }).chapters).toBe(11);
  });

  it("shares the chosen collections with their first 60 series the catalogue knows", () => {
    const big = Array.from({ length: 70 }, (_, i) => ({ id: `s${i}`, title: `S${i}` }));
    const collections = data({}, [
      { id: "c1", name: "Favourites", ids: ["gone", ...big.map((s) => s.id)], createdAt: 1, updatedAt: 1 },
      { id: "c2", name: "Private", ids: ["s1"], createdAt: 1, updatedAt: 1 },
    ]);
    const shared = buildSnapshot(inputs({ catalogue: big, collections }), { collections: ["c1"] }).collections;
    expect(shared.map((c) => c.id)).toEqual(["c1"]);
    expect(shared[0].items).toHaveLength(60);
    expect(shared[0].items[0]).toEqual({ id: "s0", title: "S0" });
    expect(ownDisplay(inputs({ catalogue: big, collections })).collections.map((c) => c.id)).toEqual(["c1", "c2"]);
  });

  it.each<[string, Record<string, number>, number]>([
    ["counted from yesterday when today has nothing yet", { "2026-06-14": 2, "2026-06-13": 1, "2026-06-11": 4 }, 2],
    ["counted from today", { "2026-06-15": 1, "2026-06-14": 2, "2026-06-13": 1 }, 3],
    ["none after a day without reading", { "2026-06-13": 3 }, 0],
    ["broken by a day of zero chapters", { "2026-06-15": 1, "2026-06-14": 0, "2026-06-13": 1 }, 1],
  ])("the streak is %s", (_, days, streak) => {
    const log = Object.fromEntries(Object.entries(days).map(([d, c]) => [d, { c, t: [] }]));
    expect(readingStreak(log, NOW)).toBe(streak);
  });

  it("shows the last 30 days newest first, with five titles each", () => {
    const log = {
      "2026-05-16": { c: 1, t: ["Edge"] },
      "2026-05-15": { c: 1, t: ["Too old"] },
      "2026-06-15": { c: 3, t: ["A", "B", "C", "D", "E", "F"] },
      "2026-06-01": { c: 0, t: [] },
    };
    const d = ownDisplay(inputs({ log }));
    expect(d.activity).toEqual([
      { date: "2026-06-15", chapters: 3, titles: ["A", "B", "C", "D", "E"] },
      { date: "2026-06-01", chapters: 0, titles: [] },
      { date: "2026-05-16", chapters: 1, titles: ["Edge"] },
    ]);
    expect(d.stats.days_30).toBe(2);
    expect(d.stats.streak).toBe(1);
  });
});

describe("pictures", () => {
  /** A codec that decodes every file to the given size and records what it was asked to draw. */
  function codec(width = 1200, height = 800, broken = false) {
    const drawn: [Crop, number][] = [];
    const c: PictureCodec = {
      dataUrl: async (f) => `data:${f.type};base64,${"A".repeat(8)}`,
      decode: async () => {
        if (broken) throw new Error("decode failed");
        return { source: {} as CanvasImageSource, width, height };
      },
      jpeg: (_, crop, quality) => {
        drawn.push([crop, quality]);
        return "data:image/jpeg;base64,SQ==";
      },
    };
    return { c, drawn };
  }
  const file = (size: number, type: string, name = "p") => new File([new Uint8Array(size)], name, { type });

  it("takes a GIF of exactly 4,000,000 bytes with the still of its first frame, and refuses one byte more", async () => {
    const { c, drawn } = codec(300, 200);
    await expect(avatarUpload(file(4_000_000, "image/gif"), c)).resolves.toEqual({
      image: expect.stringMatching(/^data:image\/gif/),
      still: "data:image/jpeg;base64,SQ==",
      animated: true,
    });
    expect(drawn).toEqual([[{ sx: 50, sy: 0, sw: 200, sh: 200, width: 200, height: 200 }, 0.88]]);
    await expect(avatarUpload(file(4_000_001, "image/gif"), c)).rejects.toThrow(new Error(GIF_TOO_BIG));
  });

  it("sends other pictures as the square JPEG alone", async () => {
    const { c } = codec();
    await expect(avatarUpload(file(10, "image/webp"), c)).resolves.toEqual({
      image: "data:image/jpeg;base64,SQ==",
      animated: false,
    });
  });

  it("limits a banner GIF to 3,000,000 bytes and sends it unchanged", async () => {
    const { c, drawn } = codec();
    await expect(bannerUpload(file(3_000_000, "image/gif"), c)).resolves.toMatch(/^data:image\/gif/);
    expect(drawn).toEqual([]);
    await expect(bannerUpload(file(3_000_001, "image/gif"), c)).rejects.toThrow(new Error(BANNER_GIF_TOO_BIG));
  });

  it.each<[string, File, boolean]>([
    ["a file that does not decode", file(10, "image/png"), true],
    ["a file of another kind", file(10, "application/pdf", "a.pdf"), false],
    ["a 50 MB file that is not a picture", file(50_000_000, "video/mp4", "a.mp4"), false],
  ])("refuses %s with the one sentence", async (_, f, broken) => {
    const { c } = codec(100, 100, broken);
    await expect(avatarUpload(f, c)).rejects.toThrow(new Error(UNREADABLE));
    await expect(bannerUpload(f, c)).rejects.toThrow(new Error(UNREADABLE));
  });

  it.each<[number, number, Partial<Crop>]>([
    [300, 200, { sx: 50, sy: 0, sw: 200, width: 200 }],
    [2000, 3000, { sx: 0, sy: 500, sw: 2000, width: 512 }],
    [512, 512, { sx: 0, sy: 0, sw: 512, width: 512 }],
  ])("crops a %i×%i picture to its centred square", (w, h, crop) => {
    expect(squareCrop(w, h)).toMatchObject(crop);
  });

  it.each<[number, number, Partial<Crop>]>([
    // Wider than 3:1: the sides are cut.
    [4000, 1000, { sx: 500, sy: 0, sw: 3000, sh: 1000, width: 1500, height: 500 }],
    // Taller: the top and bottom are cut, and it is not scaled up.
    [900, 900, { sx: 0, sy: 300, sw: 900, sh: 300, width: 900, height: 300 }],
    // A width that does not divide by 3 rounds the height.
    [1000, 2000, { width: 1000, height: 333 }],
  ])("crops a %i×%i banner to its centred 3:1 area", (w, h, crop) => {
    expect(bannerCrop(w, h)).toMatchObject(crop);
  });
});
