// The music engine's rules with fake audio elements, fake timers, scripted commands and a stand-in for the
// player page: one table or one strong case per rule.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { vi } from "vitest";
import { FILE_UNPLAYABLE, NONE_PLAYABLE, shuffled } from "../src/music/engine";
import { readPrefs, readSession, readYouTube, readLists, readFolders, SESSION_LIMIT } from "../src/music/stored";
import { currentItem, type Track } from "../src/music/types";
import { readDock, readMini, readPos, readTile } from "../src/music/viewPrefs";
import { youtubeItem } from "../src/music/youtube";
import { playerPage, rig, settle, track } from "./musicFakes";

const session = (queue: string[], index: number, time = 0) =>
  localStorage.setItem("pagelin.music.session", JSON.stringify({ queue, index, time }));
const folders = (...f: string[]) => localStorage.setItem("pagelin.music.folders", JSON.stringify(f));

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  document.querySelectorAll(".pln-yt-frame").forEach((e) => e.remove());
});

describe("stored settings", () => {
  it.each([
    "{broken",
    "null",
    "[1,2]",
    '"text"',
    '{"shuffle":"yes","repeat":"twice","volume":"loud","crossfade":5,"opacity":"x"}',
  ])("damaged JSON %s in every key reads as the defaults", (bad) => {
    for (const k of ["prefs", "session", "youtube", "lists", "folders", "dock", "mini", "pos", "ytTile"])
      localStorage.setItem(`pagelin.music.${k}`, bad);
    expect(readPrefs()).toEqual({ shuffle: false, repeat: "off", volume: 0.8, crossfade: 6, opacity: 1 });
    expect(readSession()).toEqual({ queue: [], index: -1, time: 0 });
    expect(readYouTube()).toEqual({ items: [], tracks: {} });
    expect(readLists()).toEqual({ favorites: [], playlists: [] });
    expect(readFolders()).toEqual([]);
    expect([readDock(), readMini(), readPos(), readTile()]).toEqual([
      "titlebar",
      false,
      { left: 16, bottom: 16 },
      { right: 16, bottom: 16, compact: false },
    ]);
    expect(() => rig()).not.toThrow();
  });

  it.each([
    [
      { volume: 4, opacity: 0.1, crossfade: 12, repeat: "one", shuffle: true },
      { volume: 1, opacity: 0.3 },
    ],
    [
      { volume: -1, opacity: 7 },
      { volume: 0, opacity: 1 },
    ],
    [
      { volume: 0.35, opacity: 0.55 },
      { volume: 0.35, opacity: 0.55 },
    ],
  ])("clamps stored numbers %j", (stored, want) => {
    localStorage.setItem("pagelin.music.prefs", JSON.stringify(stored));
    expect(readPrefs()).toMatchObject(want);
  });

  it("keeps a queue of 3000 keys and drops one of 3001", () => {
    const keys = (n: number) => Array.from({ length: n }, (_, i) => `/m/${i}.mp3`);
    for (const [n, kept] of [
      [SESSION_LIMIT, SESSION_LIMIT],
      [SESSION_LIMIT + 1, 0],
    ]) {
      const { engine } = rig();
      engine.addToQueue(keys(n));
      expect(readSession().queue).toHaveLength(kept);
      if (!kept) expect(localStorage.getItem("pagelin.music.session")).toBe("{}");
    }
  });
});

describe("the library", () => {
  it("shows the cached library at once and resumes the saved queue without playing", async () => {
    const a = track("a");
    const b = track("b");
    folders("/music");
    session([a.path, b.path], 1, 30);
    let finish!: (t: Track[]) => void;
    const r = rig({ cached: [b, { broken: true }], scan: () => new Promise((res) => (finish = res)) });
    void r.engine.init();
    await settle();
    const s = r.engine.getState();
    expect(s.tracks.map((t) => t.path)).toEqual([b.path]);
    expect(s.scanning).toBe(true);
    expect(currentItem(s)?.path).toBe(b.path);
    const el = r.audios.find((x) => x.src)!;
    expect(el.src).toBe("http://stream/?p=b");
    expect(el.paused).toBe(true);
    el.meta(200);
    expect(el.currentTime).toBe(30); // the saved time, applied to the first item loaded
    finish([b, a, track("c")]);
    await settle();
    expect(r.engine.getState().tracks.map((t) => t.title)).toEqual(["a", "b", "c"]);
    expect(r.engine.getState().playing).toBe(false);
  });

  it("folds a scan asked for during a scan into one more pass, and keeps the last data of a path", async () => {
    folders("/music");
    const answers: ((t: Track[]) => void)[] = [];
    const r = rig({ scan: () => new Promise((res) => answers.push(res)) });
    void r.engine.scan();
    void r.engine.scan();
    void r.engine.scan();
    await settle();
    answers[0]([track("a")]);
    await settle();
    expect(answers).toHaveLength(2);
    answers[1]([track("x", { title: "old" }), track("y"), track("x", { title: "new" })]);
    await settle();
    expect(r.engine.getState().tracks.map((t) => t.title)).toEqual(["new", "y"]);
    expect(r.engine.getState().scanning).toBe(false);
  });

  it.each([
    ["removing the playing song's folder stops and empties the queue", "/music/a", 0, false],
    ["removing another folder keeps playing", "/music/b", 2, true],
    ["a folder that is only a prefix of the song's folder is another folder", "/music/a2", 2, true],
  ])("%s", async (_, removed, queueLeft, playing) => {
    folders("/music/a", "/music/b", "/music/a2");
    const one = track("one", { path: "/music/a/one.flac" });
    const two = track("two", { path: "/music/b/two.flac" });
    const r = rig({ tracks: [one, two] });
    await r.engine.init();
    r.engine.playList([one.path, two.path]);
    r.engine.removeFolder(removed);
    expect(r.engine.getState().queue).toHaveLength(queueLeft);
    expect(r.engine.getState().playing).toBe(playing);
    expect(readFolders()).not.toContain(removed);
  });

  it("sorts by album artist, album, disc, track and title", async () => {
    folders("/m");
    const r = rig({
      tracks: [
        track("z", { artist: "b", album: "x", track: 1 }),
        track("y", { artist: "a", album: "y", disc: 2, track: 1 }),
        track("w", { artist: "zz", album_artist: "a", album: "y", disc: 1, track: 9 }),
        track("v", { artist: "a", album: "Y", disc: 1, track: 9 }),
      ],
    });
    await r.engine.init();
    expect(r.engine.getState().tracks.map((t) => t.title)).toEqual(["v", "w", "y", "z"]);
  });
});

async function playing(tracks: Track[], from = 0) {
  folders("/music");
  const r = rig({ tracks });
  await r.engine.init();
  r.engine.playList(
    tracks.map((t) => t.path),
    from,
  );
  return r;
}

describe("the queue", () => {
  const abc = () => [track("a"), track("b"), track("c")];

  it.each([
    ["off", 0, false],
    ["all", 0, true],
  ] as const)("with repeat %s the end of the last song goes to position %i, playing %s", async (repeat, at, on) => {
    const r = await playing(abc(), 2);
    if (repeat === "all") r.engine.cycleRepeat();
    r.playingAudio()!.end();
    expect(r.engine.getState().index).toBe(at);
    expect(r.engine.getState().playing).toBe(on);
    expect(r.playingAudio()!.src).toBe("http://stream/?p=a");
  });

  it.each([
    ["within 3 s goes back one", 2.5, 0],
    ["after 3 s restarts the song", 3.5, 1],
  ])("previous %s", async (_, time, index) => {
    const r = await playing(abc(), 1);
    r.playingAudio()!.meta(200);
    r.playingAudio()!.at(time);
    r.engine.previous();
    expect(r.engine.getState().index).toBe(index);
    if (index === 1) expect(r.playingAudio()!.currentTime).toBe(0);
  });

  it("shuffle off restores the order, with songs added meanwhile at its end", async () => {
    const list = [track("a"), track("b"), track("c"), track("d"), track("e")];
    const r = await playing(list, 2);
    r.engine.toggleShuffle();
    const s = r.engine.getState();
    expect(s.queue[0]).toBe(list[2].path);
    expect([...s.queue].sort()).toEqual(list.map((t) => t.path).sort());
    r.engine.addToQueue(["/x/added.flac"]);
    r.engine.playNext(["/x/next.flac"]);
    r.engine.toggleShuffle();
    const back = r.engine.getState();
    expect(back.queue).toEqual([...list.map((t) => t.path), "/x/added.flac", "/x/next.flac"]);
    expect(back.index).toBe(2);
    expect(readPrefs().shuffle).toBe(false);
  });

  it("shuffles uniformly: every element lands in every place about equally often", () => {
    let seed = 1;
    const random = () => ((seed = (seed * 48271) % 2147483647) - 1) / 2147483646;
    const counts = [0, 0, 0, 0].map(() => [0, 0, 0, 0]);
    const runs = 8000;
    for (let i = 0; i < runs; i++) shuffled([0, 1, 2, 3], random).forEach((v, place) => counts[v][place]++);
    for (const row of counts) for (const c of row) expect(Math.abs(c - runs / 4)).toBeLessThan(runs * 0.03);
  });

  it("play next and add to the queue start playing when nothing is current; removal keeps the current song", async () => {
    folders("/music");
    const r = rig({ tracks: abc() });
    await r.engine.init();
    r.engine.addToQueue(["/music/b.flac", "/music/c.flac"]);
    expect(r.engine.getState().index).toBe(0);
    expect(r.engine.getState().playing).toBe(true);
    r.engine.playNext(["/music/a.flac"]);
    expect(r.engine.getState().queue).toEqual(["/music/b.flac", "/music/a.flac", "/music/c.flac"]);
    r.engine.removeAt(0); // the current one stays
    r.engine.playAt(2);
    r.engine.removeAt(0);
    expect(r.engine.getState().queue).toEqual(["/music/a.flac", "/music/c.flac"]);
    expect(r.engine.getState().index).toBe(1);
  });

  it("a file that cannot play stops with its sentence and the queue stays where it is", async () => {
    const r = await playing(abc());
    r.playingAudio()!.fire("error");
    expect(r.engine.getState()).toMatchObject({ error: FILE_UNPLAYABLE, playing: false, index: 0 });
  });

  it.each([
    ["NaN", NaN],
    ["Infinity", Infinity],
    ["-Infinity", -Infinity],
  ])("a seek or volume of %s changes nothing", async (_, v) => {
    const r = await playing(abc());
    r.playingAudio()!.meta(200);
    r.playingAudio()!.at(50);
    r.engine.seek(v);
    r.engine.setVolume(v);
    expect(r.playingAudio()!.currentTime).toBe(50);
    expect(r.engine.getState().volume).toBe(0.8);
  });
});

describe("crossfade", () => {
  it("crossfade 6 on a 12 s song fades for 4 s with equal-power gains", async () => {
    const r = await playing([track("a", { duration: 12 }), track("b", { duration: 12 })]);
    const [first] = r.audios.filter((a) => a.src);
    first.meta(12);
    first.at(7.9);
    expect(r.engine.getState().index).toBe(0);
    first.at(8);
    const second = r.audios.find((a) => a !== first)!;
    expect(r.engine.getState().index).toBe(1);
    expect(second.src).toBe("http://stream/?p=b");
    expect(second.paused).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    const half = 0.8 * Math.SQRT1_2;
    expect(second.volume).toBeCloseTo(half, 2);
    expect(first.volume).toBeCloseTo(half, 2);
    await vi.advanceTimersByTimeAsync(2040);
    expect(first.paused).toBe(true);
    expect(first.src).toBe("");
    expect(second.volume).toBe(0.8);
  });

  it.each([
    ["into a YouTube item", "yt", "off", 0],
    ["with repeat one", "local", "one", 0],
    ["with crossfade off", "local", "off", 0],
  ])("never starts %s", async (_, kind, repeat, index) => {
    const yt = youtubeItem("aaaaaaaaaaa");
    const r = await playing([track("a", { duration: 12 })]);
    r.engine.addToQueue([kind === "yt" ? yt : track("b", { duration: 12 })]);
    if (repeat === "one") {
      r.engine.cycleRepeat();
      r.engine.cycleRepeat();
    }
    if (_ === "with crossfade off") for (let i = 0; i < 3; i++) r.engine.cycleCrossfade();
    expect(r.engine.getState().crossfade).toBe(_ === "with crossfade off" ? 0 : 6);
    r.playingAudio()!.meta(12);
    r.playingAudio()!.at(11);
    expect(r.engine.getState().index).toBe(index);
  });

  it("a seek during the fade ends it at once", async () => {
    const r = await playing([track("a", { duration: 30 }), track("b", { duration: 30 })]);
    const first = r.playingAudio()!;
    first.meta(30);
    first.at(25);
    r.engine.seek(3);
    expect(first.src).toBe("");
    expect(r.audios.every((a) => a.volume === 0.8)).toBe(true);
  });
});

describe("YouTube", () => {
  async function ytRig(keys: string[], opts: Parameters<typeof rig>[0] = {}) {
    const r = rig(opts);
    const items = keys.map((k) => youtubeItem(k));
    const page = playerPage();
    r.engine.playList(items);
    await settle();
    page.watch();
    page.say({ type: "ready" });
    await settle();
    return { r, page, items };
  }

  it("greets the page every 400 ms and gives up after 20 s, removing the frame", async () => {
    const r = rig();
    r.engine.playList([youtubeItem("aaaaaaaaaaa")]);
    await settle();
    const page = playerPage();
    page.watch();
    await vi.advanceTimersByTimeAsync(1200);
    expect(page.sent.filter((m) => m.cmd === "hello")).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(19_000);
    expect(r.engine.getState().error).toBe("YouTube didn't load. Check your connection.");
    expect(page.frame()).toBeNull();
    r.engine.play(); // the next use starts over
    await settle();
    expect(page.frame()).not.toBeNull();
  });

  it("loads the video with the volume and mute state once the page is ready", async () => {
    const { page, r } = await ytRig(["aaaaaaaaaaa"]);
    expect(page.commands()).toEqual([
      { cmd: "load", id: "aaaaaaaaaaa", autoplay: true, start: 0 },
      { cmd: "volume", v: 0.8 },
      { cmd: "mute", on: false },
    ]);
    expect(r.engine.getState().ytOn).toBe(true);
  });

  it.each([
    ["another origin", { origin: "http://127.0.0.1:9999" }],
    ["another window", { source: window }],
  ])("ignores a message from %s", async (_, from) => {
    const { page, r } = await ytRig(["aaaaaaaaaaa"]);
    page.say({ type: "state", state: 1 }, from);
    page.say({ type: "error", code: 150 }, from);
    expect(r.engine.getState()).toMatchObject({ playing: false, error: "" });
    page.say({ type: "state", state: 1 });
    expect(r.engine.getState().playing).toBe(true);
  });

  it.each([
    [2, "That isn't a valid YouTube video."],
    [5, "YouTube couldn't play this video here."],
    [100, "This video was removed or is private."],
    [101, "That video is private, removed, or its owner doesn't allow playing it outside YouTube."],
    [150, "That video is private, removed, or its owner doesn't allow playing it outside YouTube."],
    [999, "YouTube couldn't play this video."],
  ])("error %i reads %s", async (code, text) => {
    const { page, r } = await ytRig(["aaaaaaaaaaa"]);
    page.say({ type: "error", code });
    expect(r.engine.getState().error).toBe(text);
    expect(r.engine.getState().unavailable["yt:aaaaaaaaaaa"]).toBe(text);
  });

  it("skips a private video after 2 s; a queue where every item fails stops with its sentence", async () => {
    const { page, r } = await ytRig(["aaaaaaaaaaa", "bbbbbbbbbbb"]);
    page.say({ type: "error", code: 100 });
    page.say({ type: "error", code: 100 }); // once per load
    await vi.advanceTimersByTimeAsync(1900);
    expect(r.engine.getState().index).toBe(0);
    await vi.advanceTimersByTimeAsync(200);
    await settle();
    expect(r.engine.getState().index).toBe(1);
    expect(page.commands().at(-3)).toMatchObject({ cmd: "load", id: "bbbbbbbbbbb" });
    page.say({ type: "error", code: 150 });
    expect(r.engine.getState().error).toBe(NONE_PLAYABLE);
    expect(r.engine.getState().ytOn).toBe(false);
    expect(page.commands().at(-1)).toEqual({ cmd: "stop" });
  });

  it("a late error of an earlier load is harmless", async () => {
    const { page, r } = await ytRig(["aaaaaaaaaaa", "bbbbbbbbbbb"]);
    page.say({ type: "error", code: 100 });
    r.engine.playAt(1); // the user moves on before the skip
    await settle();
    await vi.advanceTimersByTimeAsync(5000);
    expect(r.engine.getState().index).toBe(1);
    page.say({ type: "state", state: 1 });
    expect(r.engine.getState()).toMatchObject({ playing: true, error: "" });
  });

  it("takes the title the player reports for a placeholder item, and the time it ticks", async () => {
    const { page, r } = await ytRig(["aaaaaaaaaaa"]);
    page.say({ type: "meta", id: "aaaaaaaaaaa", title: "Real title", author: "Channel" });
    page.say({ type: "time", t: 12.5, d: 240 });
    expect(currentItem(r.engine.getState())).toMatchObject({ title: "Real title", artist: "Channel" });
    expect(r.engine.getState()).toMatchObject({ time: 12.5, duration: 240 });
    expect(readYouTube().tracks["yt:aaaaaaaaaaa"].title).toBe("Real title");
  });

  it("a search result plays after the current item", async () => {
    const r = await playing([track("a"), track("b")]);
    r.search.mockResolvedValue([{ id: "ccccccccccc", title: "Found", author: "Ch", duration: 61 }]);
    const [found] = await r.engine.search("q");
    r.engine.playSearchResult(found);
    const s = r.engine.getState();
    expect(s.queue).toEqual(["/music/a.flac", "yt:ccccccccccc", "/music/b.flac"]);
    expect(s.index).toBe(1);
    expect(s.ytSaved[0]).toEqual({ kind: "video", key: "yt:ccccccccccc", path: "yt:ccccccccccc" });
    r.search.mockRejectedValue("YouTube answered 429 Too Many Requests");
    await expect(r.engine.search("q")).rejects.toThrow("YouTube didn't answer. Check your connection and try again.");
  });
});

describe("YouTube links", () => {
  async function added(
    text: string,
    oembed: (u: string) => Promise<{ title: string; author: string; thumbnail: string }>,
    ids: string[] | null,
    error?: unknown,
  ) {
    const r = rig({ oembed });
    const page = playerPage();
    const adding = r.engine.addLink(text);
    await settle();
    page.watch();
    page.say({ type: "ready" });
    await settle();
    const expand = page.commands().find((m) => m.cmd === "expand");
    if (expand && ids) page.say({ type: "playlist", req: expand.req, ids, ...(error !== undefined ? { error } : {}) });
    return { r, adding, expand };
  }

  it("expands a playlist, drops unavailable videos and looks up at most six at a time", async () => {
    let running = 0;
    let most = 0;
    const oembed = async (url: string) => {
      running++;
      most = Math.max(most, running);
      await new Promise((res) => setTimeout(res, 10));
      running--;
      if (url.includes("v=id000000003")) throw "unavailable";
      if (url.includes("v=id000000004")) throw "timed out";
      return { title: url.includes("playlist") ? "Mix" : `T ${url.slice(-2)}`, author: "A", thumbnail: "" };
    };
    const ids = Array.from({ length: 10 }, (_, i) => `id00000000${i}`);
    const { r, adding, expand } = await added("https://www.youtube.com/watch?v=id000000002&list=PLx", oembed, ids);
    expect(expand).toMatchObject({ cmd: "expand", list: "PLx" });
    await vi.advanceTimersByTimeAsync(100);
    const got = await adding;
    expect(most).toBe(7); // six videos and the playlist's own link
    expect(got.entry).toMatchObject({ kind: "playlist", key: "ytl:PLx", title: "Mix", start: "yt:id000000002" });
    const paths = (got.entry as { paths: string[] }).paths;
    expect(paths).toHaveLength(9);
    expect(paths).not.toContain("yt:id000000003");
    expect(r.engine.getState().yt["yt:id000000004"].title).toBe("YouTube video");
    expect(r.engine.getState().ytSaved[0].key).toBe("ytl:PLx");
  });

  it.each([
    [
      "a playlist its owner keeps on YouTube",
      [],
      150,
      "This playlist's owner doesn't allow playing it outside YouTube. Many official music playlists are like that.",
    ],
    ["a playlist the page timed out on", [], "timeout", "YouTube didn't answer. Try again."],
    ["an empty playlist", [], undefined, "That playlist is private, empty or doesn't exist."],
  ])("%s answers its sentence", async (_, ids, error, sentence) => {
    const { adding } = await added(
      "youtube.com/playlist?list=PLy",
      () => Promise.resolve({ title: "", author: "", thumbnail: "" }),
      ids,
      error,
    );
    await expect(adding).rejects.toThrow(sentence);
  });

  it.each([
    ["not a link", "hello world", "That isn't a YouTube link."],
    ["a link to another host", "https://vimeo.com/watch?v=aaaaaaaaaaa", "That isn't a YouTube link."],
    [
      "an unavailable video",
      "https://youtu.be/aaaaaaaaaaa",
      "That video is private, removed, or its owner doesn't allow playing it outside YouTube.",
    ],
  ])("%s is refused", async (_, text, sentence) => {
    const r = rig({ oembed: () => Promise.reject("unavailable") });
    await expect(r.engine.addLink(text)).rejects.toThrow(sentence);
    expect(document.querySelector("iframe")).toBeNull(); // nothing made, nothing sent
  });

  it("removing a saved entry forgets the items nothing else refers to", async () => {
    const r = rig({ oembed: (u) => Promise.resolve({ title: u.slice(-11), author: "", thumbnail: "" }) });
    await r.engine.addLink("aaaaaaaaaaa");
    await r.engine.addLink("bbbbbbbbbbb");
    r.engine.toggleFavorite("yt:bbbbbbbbbbb");
    r.engine.removeSaved("yt:aaaaaaaaaaa");
    r.engine.removeSaved("yt:bbbbbbbbbbb");
    expect(Object.keys(r.engine.getState().yt)).toEqual(["yt:bbbbbbbbbbb"]);
    expect(Object.keys(readYouTube().tracks)).toEqual(["yt:bbbbbbbbbbb"]);
  });
});

describe("favourites and playlists", () => {
  it("creates, fills, renames and deletes a playlist; favourites go first", () => {
    const r = rig();
    const p = r.engine.createPlaylist("  ", ["/a", "/a", "/b"]);
    expect(p).toMatchObject({ name: "New playlist", paths: ["/a", "/b"] });
    expect(p.id).toMatch(/^pl[0-9a-z]+$/);
    expect(r.engine.addToPlaylist(p.id, ["/b", "/c"])).toBe(1);
    r.engine.renamePlaylist(p.id, "   ");
    r.engine.renamePlaylist(p.id, "Road");
    r.engine.removeFromPlaylist(p.id, "/a");
    r.engine.toggleFavorite("/x");
    r.engine.toggleFavorite("/y");
    expect(readLists()).toEqual({
      favorites: ["/y", "/x"],
      playlists: [{ id: p.id, name: "Road", paths: ["/b", "/c"] }],
    });
    r.engine.toggleFavorite("/y");
    r.engine.deletePlaylist(p.id);
    expect(readLists()).toEqual({ favorites: ["/x"], playlists: [] });
  });
});

describe("the remote and the media keys", () => {
  it("a phone's volume of 0.35 sets 0.35; a text that is no number changes nothing", async () => {
    const r = await playing([track("a")]);
    r.engine.remoteCommand({ action: "volume", value: 0.35 });
    expect(r.engine.getState().volume).toBe(0.35);
    expect(r.playingAudio()!.volume).toBe(0.35);
    r.engine.remoteCommand({ action: "volume", value: "loud" });
    r.engine.remoteCommand({ action: "seek", value: null });
    expect(r.engine.getState().volume).toBe(0.35);
    expect(r.remote.at(-1)).toMatchObject({ volume: 0.35 });
  });

  it("the remote state names only https artwork, with up to three songs next", async () => {
    const yt = youtubeItem("aaaaaaaaaaa");
    const r = await playing([
      track("a", { art: "music://localhost/?p=a&art=1" }),
      track("b"),
      track("c"),
      track("d"),
      track("e"),
    ]);
    r.engine.addToQueue([yt]);
    r.engine.attach();
    const s = r.remote.at(-1)!;
    expect(s.track).toEqual({ title: "a", artist: "Artist", album: "Album", youtube: false });
    expect(s.upNext.map((u) => u.title)).toEqual(["b", "c", "d"]);
    expect(JSON.stringify(r.remote)).not.toContain("music://");
    r.engine.playAt(5);
    await settle();
    expect(r.remote.at(-1)!.track).toMatchObject({
      youtube: true,
      art: "https://i.ytimg.com/vi/aaaaaaaaaaa/hqdefault.jpg",
    });
  });

  it("sends a state when it differs, the time only when it strays, and again every 5 s", async () => {
    const r = await playing([track("a")]);
    const el = r.playingAudio()!;
    el.meta(200);
    r.engine.attach();
    const sent = r.remote.length;
    await vi.advanceTimersByTimeAsync(1000);
    el.at(1); // where the clock says it should be
    expect(r.remote.length).toBe(sent);
    el.at(60); // a jump
    expect(r.remote.length).toBe(sent + 1);
    await vi.advanceTimersByTimeAsync(5000);
    expect(r.remote.length).toBe(sent + 2);
    r.engine.setPluginOn(false);
    expect(r.remote.at(-1)).toBeNull();
    r.engine.remoteCommand({ action: "play" });
    expect(r.engine.getState().playing).toBe(false); // ignored while off
  });

  it("the media keys reach the player", async () => {
    const r = await playing([track("a"), track("b")]);
    r.engine.attach();
    r.actions().next();
    expect(r.engine.getState().index).toBe(1);
    r.actions().pause();
    expect(r.engine.getState().playing).toBe(false);
    r.actions().play();
    expect(r.engine.getState().playing).toBe(true);
  });
});
