// The ways into the queue from outside it: new chapters (by hand and by the automatic check), the series
// view's missing volumes and chapters, the reader's next volume, the reading room, and one source's match.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MangaSummary } from "../src/api/suwayomi";
import {
  AutoCheck,
  autoCandidates,
  NextVolumeOffer,
  queueNewChapters,
  roomRequest,
  roomState,
  SeriesActions,
  splitPath,
  volumeOfLabel,
  type ActionTools,
} from "../src/downloads/actions";
import { afterAnswer, copyNamesShown, ownedCount, rankMatches } from "../src/downloads/dialog";
import type { Found } from "../src/downloads/matching";
import type { DownloadSeries, EnqueueRequest, QueueEntry } from "../src/downloads/model";
import { extendsTitle, nameWords, pickMatch, SourceMatcher, SOURCE_MATCHES_KEY } from "../src/downloads/sourceMatch";
import { deferred } from "./fakeBridge";

const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
const harbor: DownloadSeries = {
  id: "s1",
  title: "Harbor",
  status: "Ongoing",
  volumePlan: [
    { n: 1, chapters: range(1, 9) },
    { n: 2, chapters: range(10, 18) },
    { n: 3, chapters: range(19, 24) },
  ],
};
const source = { id: "src", name: "Src", lang: "en", display_name: "Src", icon_url: "", base_url: "" };
const found = (over: Partial<Found> = {}): Found => ({
  source,
  series: { id: 77, title: "Harbor (src)" },
  chapters: null,
  better: null,
  ...over,
});

function fakeTools(over: Partial<ActionTools> = {}) {
  const toasts: [string, string][] = [];
  const enqueued: EnqueueRequest[] = [];
  const quiet: EnqueueRequest[] = [];
  const views: string[] = [];
  const discover: string[] = [];
  let items: QueueEntry[] = [];
  const t: ActionTools = {
    connected: async () => true,
    find: async () => found(),
    chapters: async () => range(1, 24),
    owned: async () => ({ volumes: [1, 2], chapters: range(1, 20) }),
    enqueue: (r) => (enqueued.push(r), "e"),
    enqueueQuiet: (r) => (quiet.push(r), "e"),
    downloadRoot: () => "/lib",
    orgDefaults: () => ({ format: "cbz", nameTemplate: null }),
    toast: (text, kind) => void toasts.push([kind, text]),
    openView: (id) => void views.push(id),
    openDiscover: (title) => void discover.push(title),
    items: () => items,
    catalogue: () => [harbor],
    ...over,
  };
  return { t, toasts, enqueued, quiet, views, discover, setItems: (x: QueueEntry[]) => (items = x) };
}

const entry = (over: Partial<QueueEntry>): QueueEntry =>
  ({
    id: "q1",
    title: "Harbor",
    series: harbor,
    status: "queued",
    plan: null,
    chapterPull: false,
    ...over,
  }) as QueueEntry;

beforeEach(() => localStorage.clear());

describe("new chapters of one series", () => {
  it("queues the complete volume and the loose chapters into the library series' own folder", async () => {
    const { t, quiet } = fakeTools({ chapters: async () => range(1, 26) });
    const n = await queueNewChapters(t, harbor, { path: "/lib/Harbor", volumeArchives: true }, false);
    expect(n).toBe(3);
    expect(quiet.map((r) => [r.seriesTitle, r.plan, !!r.raw, r.seriesName, r.libraryRoot, r.mangaId])).toEqual([
      ["Harbor · Vol. 03", [harbor.volumePlan![2]], false, "Harbor", "/lib", 77],
      ["Harbor · 2 new chapters", [{ n: 4, chapters: [25, 26], count: 2 }], true, "Harbor", "/lib", 77],
    ]);
  });

  it.each<[string, Partial<ActionTools>, number | "down"]>([
    ["Suwayomi not connected", { connected: async () => false }, "down"],
    ["not found on a source", { find: async () => null }, 0],
    ["a library folder with nothing numbered", { owned: async () => ({ volumes: [], chapters: [] }) }, 0],
  ])("%s queues nothing", async (_, over, answer) => {
    const { t, quiet } = fakeTools(over);
    expect(await queueNewChapters(t, harbor, { path: "/lib/Harbor" }, false)).toBe(answer);
    expect(quiet).toEqual([]);
  });

  it("puts a followed series outside the library into the download folder", async () => {
    const { t, quiet } = fakeTools({ chapters: async () => range(1, 9) });
    expect(await queueNewChapters(t, harbor, null, false)).toBe(1);
    expect(quiet[0]).toMatchObject({ seriesTitle: "Harbor · Vol. 01", libraryRoot: "/lib", seriesName: null });
  });

  it.each([
    ["/lib/Harbor", "Harbor", "/lib"],
    ["/lib/Harbor/", "Harbor", "/lib"],
    ["C:\\Manga\\Harbor", "Harbor", "C:\\Manga"],
    ["/Harbor", "Harbor", "/"],
  ])("splits %s", (path, seriesName, libraryRoot) => {
    expect(splitPath(path)).toEqual({ seriesName, libraryRoot });
  });
});

describe("the automatic check", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["Date"] }));
  afterEach(() => vi.useRealTimers());

  const followed = { ...harbor, id: "f1", title: "Drift" };
  const seen = () => JSON.parse(localStorage.getItem("pagelin.downloads.autoFollowSeen") ?? "{}");

  it("looks at a library series again after the interval, a followed one only when it changes", async () => {
    const calls: string[] = [];
    const { t } = fakeTools({ find: async (s) => (calls.push((s as DownloadSeries).title!), null) });
    const check = new AutoCheck(t);
    const candidates = [
      { series: harbor, lib: { path: "/lib/Harbor" } },
      { series: followed, lib: null },
    ];
    await check.run(candidates, false);
    expect(calls).toEqual(["Harbor", "Drift"]);
    vi.advanceTimersByTime(25 * 3600_000);
    await check.run(candidates, false);
    expect(calls).toEqual(["Harbor", "Drift", "Harbor"]);
    await check.run([{ series: { ...followed, chaps: 30 }, lib: null }], false);
    expect(calls.at(-1)).toBe("Drift");
  });

  it("stops when Suwayomi is down without recording, and skips series already queued", async () => {
    let up = false;
    const calls: string[] = [];
    const { t, setItems } = fakeTools({
      connected: async () => up,
      find: async (s) => (calls.push((s as DownloadSeries).title!), null),
    });
    const check = new AutoCheck(t);
    await check.run([{ series: harbor, lib: null }], false);
    expect(seen()).toEqual({});
    setItems([entry({ title: "Harbor · Vol. 03", status: "active" })]);
    up = true;
    await check.run(
      [
        { series: harbor, lib: null },
        { series: followed, lib: null },
      ],
      false,
    );
    expect(calls).toEqual(["Drift"]);
    expect(Object.keys(seen())).toEqual(["f1"]);
  });

  it("does not run twice at once", async () => {
    const gate = deferred<boolean>();
    let pings = 0;
    const { t } = fakeTools({ connected: () => (pings++, gate.promise) });
    const check = new AutoCheck(t);
    const first = check.run([{ series: harbor, lib: null }], false);
    await check.run([{ series: harbor, lib: null }], false);
    gate.resolve(false);
    await first;
    expect(pings).toBe(1);
  });

  it("looks again when the catalogue reports new chapters", async () => {
    const calls: string[] = [];
    const { t } = fakeTools({ find: async (s) => (calls.push((s as DownloadSeries).title!), null) });
    const check = new AutoCheck(t);
    await check.run([{ series: followed, lib: null, updatedAt: "2024-05-01" }], false);
    await check.run([{ series: followed, lib: null, updatedAt: "2024-05-01" }], false);
    await check.run([{ series: followed, lib: null, updatedAt: "2024-05-09" }], false);
    expect(calls).toEqual(["Drift", "Drift"]);
  });

  it("takes ongoing library series from the catalogue and recent followed ones not queued", () => {
    const ended = { id: "c1", title: "Finished", status: "Completed" };
    const stale = { id: "f2", title: "Stale", status: "Ongoing" };
    const queued = { id: "f3", title: "Queued", status: "Ongoing" };
    const got = autoCandidates(
      [harbor, ended, followed, stale, queued],
      [{ title: "harbor!", path: "/lib/Harbor" }, { title: "Finished" }],
      ["f1", "f2", "f3", "s1"],
      (id) => id !== "f2",
      [entry({ series: queued })],
    );
    expect(got.map((c) => [c.series.id, c.lib?.path ?? null])).toEqual([
      ["s1", "/lib/Harbor"],
      ["f1", null],
    ]);
  });
});

describe("the series view", () => {
  const lib = { title: "Harbor", path: "/lib/Harbor" };

  it("queues the missing volumes from the matched source, and opens the queue", async () => {
    const { t, enqueued, views, toasts } = fakeTools({
      find: async (_s, compare) => found(compare ? { chapters: 20, better: { source, chapters: 30 } } : {}),
    });
    await new SeriesActions(t).fetchMissingVolumes(lib, [2, 3, 9]);
    expect(enqueued[0]).toMatchObject({ seriesTitle: "Harbor · 2 vols", seriesName: "Harbor", libraryRoot: "/lib" });
    expect(enqueued[0].plan?.map((p) => p.n)).toEqual([2, 3]);
    expect(views).toEqual(["downloads"]);
    expect(toasts[0][1]).toMatch(/has 30 chapters for Harbor — 10 more than/);
  });

  it.each<[string, Partial<ActionTools>, number[], string]>([
    ["no plan entry", {}, [9], "Couldn't map the missing volumes to the catalog plan."],
    [
      "not connected",
      { connected: async () => false },
      [3],
      "Connect Suwayomi (Plugins) to fetch the missing volumes.",
    ],
    [
      "no source in Suwayomi",
      { hasSources: async () => false, find: async () => null },
      [3],
      "Suwayomi has no sources yet. Add one under Plugins › Suwayomi to fetch the missing volumes.",
    ],
    ["not found", { find: async () => null }, [3], "Couldn't find “Harbor” on your sources."],
  ])("says so when there is %s", async (_, over, numbers, text) => {
    const { t, enqueued, toasts } = fakeTools(over);
    await new SeriesActions(t).fetchMissingVolumes(lib, numbers);
    expect([enqueued, toasts.map((x) => x[1])]).toEqual([[], [text]]);
  });

  it("downloads Organize's missing chapters into the series folder, quietly when asked", async () => {
    const { t, quiet, views, toasts } = fakeTools();
    const r = {
      series: harbor,
      partials: [
        { n: 2, missing: [17, 18] },
        { n: 3, missing: [24] },
      ],
      onDisk: [{ n: 2 }, { n: 3 }],
      path: "/lib/Harbor",
    };
    expect(await new SeriesActions(t).organizeMissing(r, true)).toBe(true);
    expect(quiet[0]).toMatchObject({
      seriesTitle: "Harbor · 3 missing ch + organize 2 vols",
      seriesName: "Harbor",
      libraryRoot: "/lib",
    });
    expect(quiet[0].plan?.map((p) => p.n)).toEqual([2, 3]);
    expect(views).toEqual([]);
    expect(
      await new SeriesActions(t).organizeMissing({ ...r, onDisk: [], partials: [{ n: 9, missing: [1] }] }, false),
    ).toBe(false);
    expect(toasts.at(-1)?.[1]).toBe("Couldn't map the missing volumes of “Harbor” to the catalog plan.");
  });

  it("ignores a second click while the first still runs", async () => {
    const gate = deferred<boolean>();
    const { t, enqueued } = fakeTools({ connected: () => gate.promise });
    const a = new SeriesActions(t);
    const first = a.fetchMissingVolumes(lib, [3]);
    await a.fetchMissingVolumes(lib, [3]);
    gate.resolve(true);
    await first;
    expect(enqueued).toHaveLength(1);
  });

  it("lists the missing chapters with their volumes and downloads the picked ones grouped by volume", async () => {
    const { t, enqueued, toasts } = fakeTools({ chapters: async () => [...range(1, 26), 26] });
    const a = new SeriesActions(t);
    const listed = await a.listMissingChapters(lib, range(1, 20));
    expect(listed?.chapters.map((c) => [c.n, c.vol, c.planned])).toEqual([
      [21, 3, true],
      [22, 3, true],
      [23, 3, true],
      [24, 3, true],
      [25, 4, false],
      [26, 4, false],
    ]);
    a.downloadChapters("/elsewhere", [21]);
    expect(toasts.at(-1)?.[1]).toBe("Couldn't start the download — open the picker again.");
    a.downloadChapters("/lib/Harbor", [25, 21, 22]);
    expect(enqueued[0]).toMatchObject({
      seriesTitle: "Harbor · 3 chapters",
      raw: true,
      plan: [
        { n: 3, chapters: [21, 22], count: 2 },
        { n: 4, chapters: [25], count: 1 },
      ],
    });
  });
  it("tells a failed chapter listing from an empty one, and queues nothing from either", async () => {
    const failing = fakeTools({ chapters: async () => Promise.reject(new Error("HTTP 500")) });
    const a = new SeriesActions(failing.t);
    expect(await a.listMissingChapters(lib, range(1, 20))).toBeNull();
    expect(failing.toasts.at(-1)).toEqual(["error", "Couldn't get the chapter list of “Harbor” from Src."]);
    a.downloadChapters("/lib/Harbor", [21]);
    expect(failing.enqueued).toEqual([]);

    const empty = fakeTools({ chapters: async () => [] });
    const b = new SeriesActions(empty.t);
    expect(await b.listMissingChapters(lib, range(1, 20))).toEqual({
      chapters: [],
      sourceTitle: "Harbor (src)",
      source: "Src",
    });
    b.downloadChapters("/lib/Harbor", [21]);
    expect(empty.enqueued).toEqual([]);
  });
});

describe("the reader and the reading room", () => {
  it("sends the reader to Discover when the next volume cannot be had, else queues it", async () => {
    const down = fakeTools({ connected: async () => false });
    await new NextVolumeOffer(down.t).offer(harbor, 3);
    expect([down.discover, down.toasts]).toEqual([
      ["Harbor"],
      [["info", "Open “Harbor” in Discover to download Vol. 3."]],
    ]);
    const up = fakeTools();
    await new NextVolumeOffer(up.t).offer(harbor, 3);
    expect(up.enqueued[0]).toMatchObject({
      seriesTitle: "Harbor · Vol. 3",
      libraryRoot: "/lib",
      plan: [harbor.volumePlan![2]],
    });
  });

  it.each<
    [
      string,
      { lib?: { path: string; volumeArchives?: boolean }; chapters?: number[] },
      Partial<EnqueueRequest>,
      boolean,
    ]
  >([
    [
      "a library series gets the volume in its own folder",
      { lib: { path: "/books/Harbor Lights" } },
      { libraryRoot: "/books", seriesName: "Harbor Lights", plan: [harbor.volumePlan![2]] },
      false,
    ],
    [
      "only the missing chapters the plan gives that volume, as chapters",
      { lib: { path: "/books/Harbor", volumeArchives: true }, chapters: [22, 23, 24, 99] },
      {
        seriesTitle: "Harbor · Vol. 3 · 3 chapters",
        plan: [{ n: 3, chapters: [22, 23, 24], count: 3 }],
      },
      true,
    ],
  ])("queues the reader's next volume into the series' folder: %s", async (_, o, want, raw) => {
    const up = fakeTools();
    expect(await new NextVolumeOffer(up.t).offer(harbor, 3, o)).toBe("e");
    expect(up.enqueued).toHaveLength(1);
    expect(up.enqueued[0]).toMatchObject(want);
    expect(!!up.enqueued[0].raw).toBe(raw);
  });

  it.each<[string, Partial<ActionTools>, { series: string; label: string }, boolean, string]>([
    [
      "outside the desktop program",
      {},
      { series: "Harbor", label: "Vol. 2" },
      false,
      "Downloads work in the Pagelin app.",
    ],
    [
      "a series the catalogue lacks",
      {},
      { series: "Elsewhere", label: "v2" },
      true,
      "“Elsewhere” isn't in the Pagelin catalog. Ask the host to send it.",
    ],
    [
      "a volume the plan lacks",
      {},
      { series: "Harbor", label: "Harbor v9" },
      true,
      "Couldn't tell which volume “Harbor v9” is. Get it from Discover.",
    ],
    [
      "no connection",
      { connected: async () => false },
      { series: "harbor", label: "Vol.2" },
      true,
      "Connect Suwayomi (Plugins) to download.",
    ],
    [
      "no match",
      { find: async () => null },
      { series: "Harbor", label: "volume 2" },
      true,
      "Couldn't find “Harbor” on your sources.",
    ],
    [
      "a source search that fails",
      { find: () => Promise.reject(new Error("socket closed")) },
      { series: "Harbor", label: "v2" },
      true,
      "Couldn't start the download.",
    ],
    ["a volume it can queue", {}, { series: "Harbor", label: "Harbor - Vol. 02" }, true, ""],
  ])("answers the room's request with %s", async (_, over, v, desktop, answer) => {
    const { t, enqueued } = fakeTools(over);
    expect(await roomRequest(t, v, desktop)).toBe(answer);
    expect(enqueued.length).toBe(answer === "" ? 1 : 0);
  });

  it("answers a volume already queued without queueing it again, and tells how far it is", async () => {
    const { t, enqueued, setItems } = fakeTools();
    const e = entry({ status: "active", plan: [harbor.volumePlan![1]] });
    setItems([e]);
    expect(await roomRequest(t, { series: "Harbor", label: "v2" }, true)).toBe("");
    expect(enqueued).toEqual([]);
    const at = (p: { phase: string; done: number; total: number } | null, label = "v2", inLib = false) =>
      roomState([e], () => p, { series: "Harbor", label }, inLib);
    expect(at({ phase: "download", done: 3, total: 12 })).toEqual({ state: "downloading", progress: 0.25 });
    expect(at({ phase: "organize", done: 1, total: 2 })).toEqual({ state: "downloading", progress: 0.95 });
    expect(at(null, "v5", true)).toEqual({ state: "ready" });
    expect(at(null, "v5")).toEqual({ state: "missing" });
  });

  it.each([
    ["Harbor v03", 3],
    ["Harbor Vol. 12.5", 12.5],
    ["Volume 007", 7],
    ["Harbor 2 v4", 4],
    ["Harbor 5", 5],
    ["Harbor", null],
  ])("reads the volume of %s", (label, n) => {
    expect(volumeOfLabel(label)).toBe(n);
  });
});

describe("one source's match", () => {
  const r = (id: number, title: string): MangaSummary => ({
    id,
    title,
    url: `/m/${id}`,
    thumbnail_url: "",
    in_library: false,
  });
  const facts = (m: Record<number, { author: string; chapters: number }>) => async (id: number | string) =>
    m[Number(id)] ?? { author: "", chapters: 0 };

  it.each<
    [
      string,
      DownloadSeries,
      MangaSummary[],
      Record<number, { author: string; chapters: number }>,
      number | null,
      boolean,
    ]
  >([
    ["one strong result", { title: "Harbor" }, [r(1, "Harbor"), r(2, "Other")], {}, 1, true],
    ["nothing close", { title: "Harbor" }, [r(1, "Unrelated")], {}, null, false],
    [
      "the author decides between editions",
      { title: "Harbor", author: "Kentaro Oota", chaps: 100 },
      [r(1, "Harbor"), r(2, "Harbor: Colour")],
      { 1: { author: "Someone Else", chapters: 100 }, 2: { author: "OTA Kentarou", chapters: 95 } },
      2,
      true,
    ],
    [
      "the chapter count decides, not sure without an author match",
      { title: "Harbor", author: "Kentaro Oota", chaps: 100 },
      [r(1, "Harbor!"), r(2, "Harbor?")],
      { 1: { author: "", chapters: 10 }, 2: { author: "", chapters: 60 } },
      2,
      false,
    ],
  ])("%s", async (_, series, results, known, id, strict) => {
    const got = await pickMatch(series, results, facts(known));
    expect(got ? [got.r.id, got.strict] : [null, false]).toEqual([id, strict]);
  });

  it.each([
    ["Harbor", "Harbor: Colour", true],
    ["Harbor (2020)", "harbor", true],
    ["Harbors", "Harbor", false],
    ["Harbor", "Harbor", false],
  ])("%s extends %s: %s", (a, b, yes) => {
    expect(extendsTitle(a, b)).toBe(yes);
  });

  it("compares names without accents, doubled vowels or ou", () => {
    expect(nameWords("Kentarou Ōota")).toEqual(["kentaro", "ota"]);
  });

  it("keeps a match while the server confirms its title, and searches again when it does not", async () => {
    const searches: string[] = [];
    let title = "Harbor";
    const m = new SourceMatcher({
      search: async (_src, q) => (searches.push(q), [r(5, title)]),
      searchAuthor: async () => [],
      meta: async () => ({ title, author: "" }),
      chapterCount: async () => 0,
    });
    expect(await m.find("src", { id: "s1", title: "Harbor" })).toEqual({
      mangaId: 5,
      matchTitle: "Harbor",
      url: "/m/5",
    });
    await m.find("src", { id: "s1", title: "Harbor" });
    expect(searches).toEqual(["Harbor"]);
    title = "Harbor (renamed)";
    await m.find("src", { id: "s1", title: "Harbor" });
    expect(searches).toEqual(["Harbor", "Harbor"]);
    title = "Nothing alike";
    expect(await m.find("src", { id: "s1", title: "Harbor" })).toBeNull();
    expect(JSON.parse(localStorage.getItem(SOURCE_MATCHES_KEY)!)).toEqual({});
  });

  it("answers a pin for its source without searching, and one search per series and source at a time", async () => {
    localStorage.setItem(
      "pagelin.downloads.seriesSource",
      JSON.stringify({ s1: { sourceId: "pinned", mangaId: 9, matchTitle: "Harbor (pin)", url: "/p/9" } }),
    );
    const gate = deferred<MangaSummary[]>();
    let searches = 0;
    const m = new SourceMatcher({
      search: () => (searches++, gate.promise),
      searchAuthor: async () => [],
      meta: async () => null,
      chapterCount: async () => 0,
    });
    expect(await m.find("pinned", { id: "s1", title: "Harbor" })).toEqual({
      mangaId: 9,
      matchTitle: "Harbor (pin)",
      url: "/p/9",
    });
    const a = m.find("other", { id: "s1", title: "Harbor" });
    const b = m.find("other", { id: "s1", title: "Harbor" });
    gate.resolve([r(3, "Harbor")]);
    expect(await Promise.all([a, b])).toEqual([
      { mangaId: 3, matchTitle: "Harbor", url: "/m/3" },
      { mangaId: 3, matchTitle: "Harbor", url: "/m/3" },
    ]);
    expect(searches).toBe(1);
  });
});

describe("Discover's download dialog", () => {
  it("lists the best eight matches first", () => {
    const got = rankMatches(
      ["Harbour Lights", "Harbor", "Other", ...range(1, 8).map((i) => `Harbor ${i}`)].map((t, i) => ({
        id: i,
        title: t,
        url: "",
        thumbnail_url: "",
        in_library: false,
      })),
      "Harbor",
    );
    expect(got).toHaveLength(8);
    expect(got[0].title).toBe("Harbor");
  });

  it.each<[string, "volumes" | "chapters", number[], boolean, number[], boolean]>([
    ["only the missing volumes", "volumes", [1], false, [2, 3], false],
    ["every volume, the owned ones as copies", "volumes", [1], true, [1, 2, 3], true],
    ["nothing owned", "volumes", [], false, [1, 2, 3], false],
    ["only the missing chapters", "chapters", [19, 20], false, [21, 22, 23, 24], false],
  ])("sends %s", (_, kind, owned, copies, left, force) => {
    const plan = kind === "volumes" ? harbor.volumePlan! : [harbor.volumePlan![2]];
    const ask = { kind, plan, owned };
    const got = afterAnswer(ask, copies);
    const numbers = kind === "volumes" ? got.plan.map((p) => p.n) : got.plan.flatMap((p) => p.chapters);
    expect([numbers, got.force]).toEqual([left, force]);
    expect(ownedCount(ask).total).toBe(kind === "volumes" ? 3 : 6);
  });

  it("names four copies and counts the rest", () => {
    expect(copyNamesShown(["a", "b", "c", "d", "e", "f"])).toEqual(["a", "b", "c", "d", "…and 2 more"]);
  });
});
