// The download queue and what feeds it: splits, the runner's spacing, retries and pauses, what is kept,
// the title matching, new chapters, and the phone's requests, orders and board.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { MangaSummary, SourceInfo } from "../src/api/suwayomi";
import {
  authorVariants,
  findOnSource,
  orderSources,
  searchVariants,
  titleKey,
  titleScore,
} from "../src/downloads/matching";
import {
  chapterRunsLabel,
  coverShown,
  entryNotes,
  readQueue,
  sharedCoverNote,
  type DownloadResult,
  type QueueEntry,
} from "../src/downloads/model";
import { deleteQuestion, filesOf, folderOf } from "../src/downloads/deletion";
import { planNewDownloads } from "../src/downloads/newChapters";
import { downloadControls, downloadsBoard, PhoneRequests, Refusals, type PhoneTools } from "../src/downloads/phone";
import { DownloadQueue, type QueueDeps } from "../src/downloads/queue";
import { deferred } from "./fakeBridge";

type Download = ReturnType<typeof deferred<DownloadResult | null>>;

/** A queue whose downloads the test settles one by one. */
function harness() {
  const runs: { entry: QueueEntry; d: Download; progress: (p: never) => void }[] = [];
  const logged: [string, Record<string, unknown>][] = [];
  const cancels = vi.fn();
  const deps: QueueDeps = {
    download: (entry, _plan, _name, onProgress) => {
      const d = deferred<DownloadResult | null>();
      runs.push({ entry, d, progress: onProgress as never });
      return d.promise;
    },
    cancel: cancels,
    resolveCovers: async () => [],
    libraryBytes: async () => 0,
    log: (type, fields) => void logged.push([type, fields]),
    notify: () => {},
    finished: () => {},
    addUsage: () => {},
    keepAwake: () => {},
    now: Date.now,
  };
  const q = new DownloadQueue(deps);
  q.poke();
  return { q, runs, logged, cancels };
}

const raw = (title: string) => ({ mangaId: 1, libraryRoot: "/lib", seriesTitle: title, raw: true });
const statusOf = (q: DownloadQueue) => q.items.map((e) => e.status);
const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] }));
afterEach(() => vi.useRealTimers());

describe("enqueueing", () => {
  it("splits the volumes assigned to another source series into an entry of their own", () => {
    localStorage.setItem(
      "pagelin.downloads.volumeSources",
      JSON.stringify({ s1: { 4: { sourceId: "9", sourceName: "X", mangaId: 77, matchTitle: "Harbor (X)" } } }),
    );
    const { q } = harness();
    const series = { id: "s1", title: "Harbor", volumePlan: [1, 2, 3, 4, 5].map((n) => ({ n, chapters: [n * 10] })) };
    q.enqueue({ series, mangaId: 5, libraryRoot: "/lib", plan: [1, 2, 3, 4, 5].map((n) => ({ n, chapters: [] })) });
    expect(q.items.map((e) => [e.title, e.mangaId, e.plan?.map((p) => p.n)])).toEqual([
      ["Harbor", 5, [1, 2, 3, 5]],
      ["Harbor · Vol. 04 from X", 77, [4]],
    ]);
    expect(q.items[0].plan?.[0].chapters).toEqual([10]); // the prepared plan's chapters
  });

  it("keeps a whole-series request whole when nothing is assigned elsewhere, and applies the corrections", () => {
    localStorage.setItem("pagelin.downloads.planOverrides", JSON.stringify({ s1: { add: { 12: 3 }, drop: [1] } }));
    const { q } = harness();
    const series = {
      id: "s1",
      title: "Harbor",
      volumePlan: [
        { n: 1, chapters: [1] },
        { n: 2, chapters: [11, 12], count: 2 },
      ],
    };
    q.enqueue({ series, mangaId: 5, libraryRoot: "/lib", plan: null });
    expect(q.items[0].plan).toBeNull();
    q.enqueue({
      series,
      mangaId: 5,
      libraryRoot: "/lib",
      plan: [
        { n: 2, chapters: [] },
        { n: 3, chapters: [] },
      ],
    });
    expect(q.items[1].plan).toEqual([
      { n: 2, chapters: [11], count: 1 },
      { n: 3, chapters: [12] },
    ]);
  });
});

describe("the runner", () => {
  it("spaces downloads, then runs the next; the first after opening never waits", async () => {
    localStorage.setItem("pagelin.downloads.spacingSec", "300");
    const { q, runs } = harness();
    q.enqueue(raw("A"));
    q.enqueue(raw("B"));
    await settle();
    expect(runs).toHaveLength(1);
    runs[0].d.resolve({ chapters_downloaded: 1 });
    await settle();
    expect(statusOf(q)).toEqual(["done", "queued"]);
    expect(q.nextStartAt - Date.now()).toBe(300_000);
    await vi.advanceTimersByTimeAsync(299_000);
    expect(runs).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1_100);
    expect(runs).toHaveLength(2);
    expect(q.nextStartAt).toBe(0);
  });

  it("retries a failure after 4 s and 8 s, then leaves it failed", async () => {
    localStorage.setItem("pagelin.downloads.autoRetry", "1");
    const { q, runs, logged } = harness();
    q.enqueue(raw("A"));
    await settle();
    runs[0].d.reject(new Error("Could not reach Suwayomi"));
    await settle();
    expect(q.items[0].status).toBe("queued");
    await vi.advanceTimersByTimeAsync(3_900);
    expect(runs).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(runs).toHaveLength(2);
    runs[1].d.reject(new Error("Could not reach Suwayomi"));
    await settle();
    await vi.advanceTimersByTimeAsync(8_100);
    expect(runs).toHaveLength(3);
    runs[2].d.reject(new Error("Could not reach Suwayomi"));
    await settle();
    expect(q.items[0]).toMatchObject({ status: "error", error: "Could not reach Suwayomi" });
    expect(logged.filter(([t]) => t === "failed").map(([, f]) => f.error)).toEqual([
      "Could not reach Suwayomi — retrying (1/2)",
      "Could not reach Suwayomi — retrying (2/2)",
      "Could not reach Suwayomi",
    ]);
  });

  it("pauses the running download in the back end and resumes it later", async () => {
    const { q, runs, cancels } = harness();
    q.enqueue(raw("A"));
    await settle();
    q.pause(q.items[0].id);
    expect(cancels).toHaveBeenCalledTimes(1);
    runs[0].d.resolve({ cancelled: true, partial_paths: [] });
    await settle();
    expect(q.items[0].status).toBe("paused");
    q.resume(q.items[0].id);
    await settle();
    expect(runs).toHaveLength(2);
  });

  it("a cancel keeps the partial folders; a back end that never answers still lets the entry be cancelled", async () => {
    const { q, runs, cancels } = harness();
    q.enqueue(raw("A"));
    q.enqueue(raw("B"));
    await settle();
    q.cancelActive();
    expect(cancels).toHaveBeenCalled();
    q.remove(q.items[1].id); // the queued one goes, the active one stays
    expect(q.items).toHaveLength(1);
    runs[0].d.resolve({ cancelled: true, series_path: "/lib/A", partial_paths: ["/lib/A"] });
    await settle();
    expect(q.items[0]).toMatchObject({
      status: "cancelled",
      result: { series_path: "/lib/A", partial_paths: ["/lib/A"] },
    });
  });

  it("after a reload an entry left running starts again at once, and 100 finished entries are kept", async () => {
    const stored = [
      { id: "a", status: "active", title: "Left", mangaId: 1, libraryRoot: "/l", raw: true },
      ...Array.from({ length: 130 }, (_, i) => ({ id: `d${i}`, status: "done", title: `D${i}`, finishedAt: i })),
      { id: "q", status: "queued" },
    ];
    localStorage.setItem("pagelin.downloads.queue", JSON.stringify(stored));
    const { q, runs } = harness();
    expect(q.items[0].status).toBe("active");
    await settle();
    expect(runs.map((r) => r.entry.id)).toEqual(["a"]);
    const kept = JSON.parse(localStorage.getItem("pagelin.downloads.queue")!) as QueueEntry[];
    expect(kept.filter((e) => e.status === "done")).toHaveLength(100);
    expect(kept[kept.length - 1].id).toBe("q");
    expect(kept.find((e) => e.id === "d0")).toBeUndefined();
  });

  it.each([
    ["not JSON", "{oops"],
    ["an object", '{"id":"x"}'],
    [
      "entries of every wrong shape",
      '[null, 3, "x", {"status":"done"}, {"id":"n","status":"flying"}, {"id":5,"status":"done"}]',
    ],
  ])("reads a stored queue that is %s as what it can use", (_, text) => {
    localStorage.setItem("pagelin.downloads.queue", text);
    const { q } = harness();
    expect(q.items).toEqual([]);
  });

  it("reads wrong field types as their defaults and copes with a thousand entries", () => {
    const entries = readQueue([
      { id: "x", status: "done", title: 5, plan: "no", vols: "many", cover: 3, skippedPages: [1, "Ch. 1 · page 2"] },
    ]);
    expect(entries[0]).toMatchObject({
      title: "Series",
      plan: null,
      vols: 0,
      cover: "",
      skippedPages: ["Ch. 1 · page 2"],
    });
    const many = Array.from({ length: 1000 }, (_, i) => ({ id: `e${i}`, status: "queued", raw: true }));
    expect(readQueue(many)).toHaveLength(1000);
  });

  it("shows MangaDex covers small, through the site's proxy", () => {
    const a = "https://uploads.mangadex.org/covers/m1/f.jpg";
    expect(coverShown(a)).toBe(`/api/covers/image?url=${encodeURIComponent(`${a}.256.jpg`)}`);
    expect(coverShown("https://uploads.mangadex.org/covers/m1/f.jpg.512.jpg")).toBe(
      `/api/covers/image?url=${encodeURIComponent(`${a}.256.jpg`)}`,
    );
    expect(coverShown("https://cdn.test/x.png")).toBe("https://cdn.test/x.png");
  });
});

describe("matching a series on a source", () => {
  it.each([
    ["Café  Déjà-Vu!", "cafedejavu"],
    ["ＡＢＣ １", "abc1"],
  ])("keys %s as %s", (t, k) => expect(titleKey(t)).toBe(k));

  it.each([
    ["Harbor Lights", "harbor lights!", 1],
    ["Harbor Lights", "Harbor Lights: Extra", 0.85],
    ["abcdef", "abcxyz", 0.5],
    ["", "x", 0],
  ])("scores %s against %s", (a, b, s) => expect(titleScore(a, b)).toBe(s));

  it("searches the titles, then subtitles, then main parts, dropping weak parts", () => {
    expect(
      searchVariants("Harbor's Light: The Long Night", {
        titleRomaji: "Minato no Hikari",
        altTitles: ["harbor's light: the long night", "Vol 2"],
      }),
    ).toEqual([
      "Harbor's Light: The Long Night",
      "Minato no Hikari",
      "Vol 2",
      "Harbors Light: The Long Night",
      "The Long Night",
      "Harbor's Light",
      "Harbors Light",
    ]);
  });

  it.each([
    ["Takehiko Inoue", ["INOUE Takehiko", "INOHE Takehiko", "INOE Takehiko", "Takehiko Inoue"]],
    ["Eiichiro Oda, someone else", ["ODA Eiichiro", "Eiichiro Oda", "EIICHIRO Oda"]],
    ["Kentaro Satoh & B", ["SATOH Kentaro", "SATOO Kentaro", "Kentaro Satoh", "KENTARO Satoh"]],
    ["CLAMP", ["CLAMP"]],
    ["", []],
  ])("spells the author %s as %j", (author, variants) => expect(authorVariants(author)).toEqual(variants));

  const src = (id: string, name: string, lang = "en"): SourceInfo => ({
    id,
    name,
    lang,
    display_name: name,
    icon_url: "",
    base_url: "",
  });

  it("orders the preferred sources, then Weeb Central, then the rest", () => {
    const list = [src("1", "Alpha"), src("2", "Weeb Central"), src("3", "Bravo")];
    expect(orderSources(list, ["3", "9"]).map((s) => s.id)).toEqual(["3", "2", "1"]);
    expect(orderSources(list, []).map((s) => s.id)).toEqual(["2", "1", "3"]);
  });

  it("names a source with clearly more chapters as the better one", async () => {
    localStorage.setItem("pagelin.downloads.preferredSources", JSON.stringify(["1", "2"]));
    const found = (title: string): MangaSummary[] => [{ id: 10, title, url: "", thumbnail_url: "", in_library: false }];
    const f = await findOnSource(
      {
        sources: async () => [src("1", "Alpha"), src("2", "Bravo")],
        search: async (s) => found(s === "1" ? "Harbor" : "Harbor"),
        searchAuthor: async () => [],
        chapterCount: async () => 0,
      },
      { title: "Harbor" },
      false,
    );
    expect(f?.source.id).toBe("1");
  });
});

describe("new chapters", () => {
  const plan = [
    { n: 1, chapters: [1, 2, 3] },
    { n: 2, chapters: [10, 11, 12, 13, 14, 15, 16, 17, 18] },
    { n: 3, chapters: [19, 20, 21, 22, 23, 24] },
  ];
  const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => a + i);
  it.each([
    ["a volume whose missing chapters are all out", range(1, 24), [], false, [3], []],
    [
      "a volume that waits for its last chapter",
      range(1, 23),
      [],
      false,
      [],
      [{ n: 3, chapters: [21, 22, 23], count: 3 }],
    ],
    ["complete volumes only", range(1, 23), [], true, [], []],
    ["chapters beyond the plan", range(1, 26), [3], false, [], [{ n: 4, chapters: [25, 26], count: 2 }]],
  ])("%s", (_, available, ownedVolumes, completeOnly, complete, loose) => {
    const got = planNewDownloads(plan, available, ownedVolumes, range(1, 20), true, completeOnly);
    expect(got.complete.map((v) => v.n)).toEqual(complete);
    expect(got.loose).toEqual(loose);
  });
});

describe("the phone", () => {
  const series = { id: "s1", title: "Harbor", volumePlan: [1, 2, 3, 4, 5, 6].map((n) => ({ n, chapters: [n] })) };
  function tools(over: Partial<PhoneTools> = {}) {
    const refused: [string, string][] = [];
    const enqueued: unknown[] = [];
    const toasts: string[] = [];
    let taken: unknown[] = [];
    const t: PhoneTools = {
      take: async () => {
        const out = taken;
        taken = [];
        return out as never;
      },
      catalogue: () => [series],
      connected: async () => true,
      find: async () => ({ mangaId: 3, matchTitle: "Harbor" }),
      enqueue: (r) => {
        enqueued.push(r);
        return "dl";
      },
      items: () => [],
      refuse: (_r, title, reason) => void refused.push([title, reason]),
      toast: (m) => void toasts.push(m),
      ...over,
    };
    return { t, refused, enqueued, toasts, send: (reqs: unknown[]) => void (taken = reqs) };
  }

  it("titles chapter requests by runs and refuses a volume the plan lacks or a series not in the catalogue", async () => {
    const h = tools();
    const phone = new PhoneRequests(h.t);
    h.send([
      { id: "s1", title: "x", vol: null, chapters: [9, 3, 4, 5, 4] },
      { id: "s1", title: "x", vol: 7, chapters: null },
      { id: "zz", title: "Unknown", vol: null, chapters: null },
      null,
      { id: 4 },
    ]);
    await phone.cycle();
    expect(h.enqueued).toMatchObject([
      { seriesTitle: "Harbor · Ch. 3–5, 9", raw: true, plan: [{ n: 0, chapters: [3, 4, 5, 9] }] },
    ]);
    expect(h.refused).toEqual([
      ["Harbor · Vol.07", "This volume isn't in the catalog's plan on your PC yet"],
      ["Unknown", "Not in the catalog on your PC"],
    ]);
    expect(h.toasts).toEqual(["Downloading “Harbor · Ch. 3–5, 9” (requested from your phone)"]);
    expect(chapterRunsLabel([1, 1.5, 2, 7])).toBe("Ch. 1–2, 7");
  });

  it("waits five passes for a series it cannot find and refuses it at the sixth", async () => {
    const h = tools({ find: async () => null });
    const phone = new PhoneRequests(h.t);
    h.send([{ id: "s1", title: "x", vol: 2, chapters: null }]);
    for (let i = 0; i < 5; i++) await phone.cycle();
    expect(h.refused).toEqual([]);
    await phone.cycle();
    expect(h.refused).toEqual([["Harbor · Vol.02", "Couldn't find it on your source"]]);
    expect(h.toasts).toEqual(["Couldn't find “Harbor · Vol.02” on your source — download skipped."]);
    await phone.cycle();
    expect(h.refused).toHaveLength(1);
  });

  it("holds every request over while Suwayomi is down, and overlapping passes enqueue each once", async () => {
    let up = false;
    const h = tools({ connected: async () => up });
    const phone = new PhoneRequests(h.t);
    h.send([
      { id: "s1", title: "x", vol: 1, chapters: null },
      { id: "s1", title: "x", vol: 2, chapters: null },
    ]);
    await phone.cycle();
    expect(h.enqueued).toHaveLength(0);
    up = true;
    await Promise.all([phone.cycle(), phone.cycle()]);
    expect(h.enqueued).toHaveLength(2);
  });

  it("keeps 20 refusals, newest first, and clears them with the finished entries on clear *", async () => {
    const refusals = new Refusals();
    for (let i = 0; i < 21; i++)
      refusals.record({ id: `r${i}`, vol: null, chapters: null }, `R${i}`, "Not in the catalog on your PC");
    expect(refusals.current()).toHaveLength(20);
    expect(refusals.current()[0].id).toBe("r20");
    expect(refusals.current().some((r) => r.id === "r0")).toBe(false);

    const { q, runs } = harness();
    q.enqueue({
      series: { id: "s1", title: "Harbor" },
      mangaId: 1,
      libraryRoot: "/l",
      plan: [{ n: 2, chapters: [1] }],
    });
    q.enqueue({
      series: { id: "s1", title: "Harbor" },
      mangaId: 1,
      libraryRoot: "/l",
      raw: true,
      plan: [{ n: 0, chapters: [3, 4] }],
    });
    await settle();
    const rows = downloadsBoard(q, refusals.current());
    expect(rows.slice(0, 2)).toEqual([
      { id: "s1", title: "Harbor", vol: 2, chapters: null, status: "active", progress: 0, reason: "" },
      { id: "s1", title: "Harbor", vol: null, chapters: [3, 4], status: "queued", progress: 0, reason: "" },
    ]);
    expect(rows[2]).toMatchObject({
      id: "r20",
      status: "rejected",
      reason: "Not in the catalog on your PC",
      vol: null,
    });
    runs[0].d.resolve({ volumes: [] });
    await settle();
    const publish = vi.fn();
    downloadControls(q, refusals, publish)({ id: "*", vol: null, chapters: null, action: "clear" });
    expect(q.items.map((e) => e.status)).toEqual(["active"]);
    expect(refusals.current()).toEqual([]);
    expect(publish).toHaveBeenCalled();
  });

  it("cancels a queued entry by removing it and the running one in the back end", async () => {
    const { q, cancels } = harness();
    q.enqueue({
      series: { id: "s1", title: "Harbor" },
      mangaId: 1,
      libraryRoot: "/l",
      plan: [{ n: 1, chapters: [1] }],
    });
    q.enqueue({
      series: { id: "s1", title: "Harbor" },
      mangaId: 1,
      libraryRoot: "/l",
      plan: [{ n: 2, chapters: [2] }],
    });
    await settle();
    const control = downloadControls(q, new Refusals(), () => {});
    expect(control({ id: "s1", vol: 2, chapters: null, action: "cancel" })).toBe(true);
    expect(q.items).toHaveLength(1);
    expect(control({ id: "s1", vol: 1, chapters: null, action: "cancel" })).toBe(true);
    expect(cancels).toHaveBeenCalledTimes(1);
    expect(control({ id: "other", vol: 1, chapters: null, action: "cancel" })).toBe(false);
  });
});

describe("the notes under a finished download", () => {
  const volumes = (k: number) =>
    Array.from({ length: k }, (_, i) => ({ n: String(i + 1), range: "", chapters: 1, file: `/l/v${i}.cbz` }));
  const done = (id: string, extra: Record<string, unknown> = {}): QueueEntry =>
    readQueue([
      { id, status: "done", title: id, plan: [{ n: 1, chapters: [1] }], result: { volumes: volumes(2) }, ...extra },
    ])[0];
  const KEPT =
    "The chapter folders were kept in the series' “chapters” folder — “Delete loose chapter files after packing” is off in Settings.";
  const COVERS =
    "2 of 2 volumes packed without a MangaDex cover (couldn't be resolved). Re-download or re-bake to fetch them.";

  it.each<[string, Record<string, unknown>, boolean, string[]]>([
    ["kept chapter folders", {}, false, [KEPT]],
    ["chapter folders deleted", { deleteLoose: true }, false, []],
    ["covers missing", { deleteLoose: true, coversMissing: 2 }, false, [COVERS]],
    ["covers missing, said once for the view", { deleteLoose: true, coversMissing: 2 }, true, []],
    [
      "a raw pull",
      { chapterPull: true },
      false,
      ["Loose chapters downloaded (not packed). Use Organize to pack them into .cbz volumes."],
    ],
  ])("%s", (_what, extra, shared, want) => {
    expect(entryNotes(done("a", extra), shared)).toEqual(want);
  });

  it("says missing covers once across several downloads, not under each", () => {
    const one = done("a", { coversMissing: 2 });
    expect(sharedCoverNote([one])).toBeNull();
    expect(sharedCoverNote([one, done("b", { coversMissing: 1 }), done("c")])).toBe(
      "3 volumes in 2 downloads packed without a MangaDex cover (couldn't be resolved). Re-download or re-bake to fetch them.",
    );
    expect(sharedCoverNote([one, done("b", { coversMissing: 1, chapterPull: true })])).toBeNull();
  });
});

describe("the question before downloads go to the Trash", () => {
  const entry = (extra: Record<string, unknown>): QueueEntry =>
    readQueue([{ id: "a", status: "done", title: "Blame!", ...extra }])[0];
  const packed = (k: number) =>
    Array.from({ length: k }, (_, i) => ({ n: String(i + 1), range: "", chapters: 1, file: `/l/v${i}.cbz` }));

  it.each<[string, QueueEntry[], { title: string; detail: string }]>([
    [
      "picked volumes, named in number order",
      [
        entry({
          plan: [
            { n: 10, chapters: [] },
            { n: 2, chapters: [] },
          ],
          result: { volumes: packed(2) },
        }),
      ],
      { title: "Delete these 2 volumes?", detail: "Blame! · Vol. 02, 10" },
    ],
    [
      "one packed volume",
      [entry({ plan: [{ n: 3, chapters: [] }], result: { volumes: packed(1) } })],
      { title: "Delete this volume?", detail: "Blame! · Vol. 03" },
    ],
    [
      "the whole series",
      [entry({ vols: 1, result: { series_path: "/l/Blame!" } })],
      { title: "Delete this whole series?", detail: "Blame! · All 1 volume" },
    ],
    [
      "a cancelled download's partial files",
      [entry({ status: "cancelled", result: { partial_paths: ["/l/x"] } })],
      { title: "Delete the partially downloaded files?", detail: "Blame!" },
    ],
    [
      "several downloads, the titles cut after eight",
      Array.from({ length: 10 }, (_, i) => entry({ id: `e${i}`, title: `T${i}` })),
      { title: "Delete 10 downloads?", detail: "T0 · T1 · T2 · T3 · T4 · T5 · T6 · T7 …and 2 more" },
    ],
  ])("%s", (_what, entries, want) => {
    expect(deleteQuestion(entries, entries.flatMap(filesOf))).toEqual(want);
  });

  it("finds the files and the folder the delete moves", () => {
    expect(filesOf(entry({ plan: [{ n: 1, chapters: [] }], result: { series_path: "/l/B" } }))).toEqual(["/l/B"]);
    expect(filesOf(entry({ result: { series_path: "/l/B", volumes: packed(1) } }))).toEqual(["/l/B"]);
    expect(folderOf(entry({ libraryRoot: "C:\\Manga\\", seriesName: "Blame!" }))).toBe("C:\\Manga\\Blame!");
    expect(folderOf(entry({ libraryRoot: "/manga/", seriesName: "Blame!" }))).toBe("/manga/Blame!");
  });
});
