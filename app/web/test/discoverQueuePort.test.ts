// Discover's port into the download queue: the entries as tiles read them, and where a request goes — the
// pin, the ordered sources, or the download dialog when there is no folder, no server, no source or no match.
import { beforeEach, describe, expect, it } from "vitest";
import type { SourceInfo } from "../src/api/suwayomi";
import type { CatalogueSeries } from "../src/catalog/types";
import type { DownloadRequest } from "../src/discover/downloadRequest";
import { queueItemViews, requestDownload, type PortTools } from "../src/discover/queuePort";
import type { EnqueueRequest, QueueEntry, Status } from "../src/downloads/model";
import { DOWNLOAD_KEYS, PREFERRED_SOURCES_KEY } from "../src/store/keys";

beforeEach(() => localStorage.clear());

const series = {
  id: "s1",
  title: "Harbor Lights",
  volumePlan: [
    { n: 1, chapters: [1, 2] },
    { n: 2, chapters: [3, 4] },
  ],
} as unknown as CatalogueSeries;

const entry = (status: Status, more: Partial<QueueEntry> = {}) =>
  ({ status, series, plan: null, chapterPull: false, ...more }) as QueueEntry;

describe("queue entries as Discover reads them", () => {
  it.each<[string, QueueEntry, object | null]>([
    ["a queued volume", entry("queued", { plan: [{ n: 2, chapters: [3, 4] }] }), { volumes: [2], state: "queued" }],
    ["a paused one waits", entry("paused", { plan: [{ n: 1, chapters: [1] }] }), { volumes: [1], state: "queued" }],
    ["a running one", entry("active", { plan: [{ n: 1, chapters: [1] }] }), { state: "downloading" }],
    ["a finished one", entry("done", { plan: [{ n: 1, chapters: [1] }] }), { state: "downloaded" }],
    ["a failed one", entry("error", { plan: [{ n: 1, chapters: [1] }] }), { state: "failed" }],
    ["the whole series holds every planned volume", entry("queued"), { volumes: [1, 2], chapters: [1, 2, 3, 4] }],
    [
      "loose chapters hold chapters, no volumes",
      entry("queued", { chapterPull: true, plan: [{ n: 0, chapters: [7, 8] }] }),
      { volumes: [], chapters: [7, 8], raw: true },
    ],
    ["a cancelled one marks nothing", entry("cancelled"), null],
    ["an entry without a catalogue series marks nothing", entry("queued", { series: null }), null],
  ])("%s", (_, e, want) => {
    const got = queueItemViews([e]);
    if (want === null) expect(got).toEqual([]);
    else expect(got[0]).toMatchObject({ seriesId: "s1", ...want });
  });
});

const src = (id: string, name: string): SourceInfo => ({
  id,
  name,
  lang: "en",
  display_name: name,
  icon_url: "",
  base_url: "",
});

interface Run {
  tools: PortTools;
  enqueued: EnqueueRequest[];
  dialogs: unknown[];
  asked: string[];
}

function tools({
  up = true,
  installed = [src("a", "Alpha"), src("b", "Beta")],
  has = ["a", "b"],
}: { up?: boolean; installed?: SourceInfo[]; has?: string[] } = {}): Run {
  const run: Run = { enqueued: [], dialogs: [], asked: [], tools: null as unknown as PortTools };
  run.tools = {
    connected: async () => up,
    sources: async () => installed,
    find: async (id) => {
      run.asked.push(id);
      return has.includes(id) ? { mangaId: `m-${id}`, matchTitle: `On ${id}`, url: "" } : null;
    },
    enqueue: (r) => {
      run.enqueued.push(r);
      return "dl_1";
    },
    openDialog: (_s, r) => run.dialogs.push(r),
  };
  return run;
}

const request = (more: Partial<DownloadRequest> = {}): DownloadRequest => ({
  series,
  mangaId: null,
  seriesTitle: "Harbor Lights · Vol. 02",
  matchTitle: null,
  libraryRoot: "/lib",
  format: "cbz",
  nameTemplate: null,
  plan: [{ n: 2, chapters: [3, 4], count: 2 }],
  raw: false,
  force: true,
  ...more,
});

describe("a download request from Discover", () => {
  it("queues on the first source in order, with the request's title, plan and force", async () => {
    const r = tools();
    expect(await requestDownload(r.tools, request())).toBe(true);
    expect(r.dialogs).toEqual([]);
    expect(r.enqueued).toEqual([
      expect.objectContaining({
        mangaId: "m-a",
        matchTitle: "On a",
        seriesTitle: "Harbor Lights · Vol. 02",
        libraryRoot: "/lib",
        plan: [{ n: 2, chapters: [3, 4], count: 2 }],
        force: true,
        raw: false,
      }),
    ]);
  });

  it("follows the preferred sources", async () => {
    localStorage.setItem(PREFERRED_SOURCES_KEY, JSON.stringify(["b"]));
    const r = tools();
    await requestDownload(r.tools, request());
    expect(r.enqueued[0].mangaId).toBe("m-b");
  });

  it("takes the series' pin without searching, unless its source is gone", async () => {
    localStorage.setItem(
      DOWNLOAD_KEYS.seriesSource,
      JSON.stringify({ s1: { sourceId: "b", mangaId: 42, matchTitle: "P" } }),
    );
    const pinned = tools();
    await requestDownload(pinned.tools, request());
    expect(pinned.enqueued[0]).toMatchObject({ mangaId: 42, matchTitle: "P" });
    expect(pinned.asked).toEqual([]);

    const gone = tools({ installed: [src("a", "Alpha")] });
    await requestDownload(gone.tools, request());
    expect(gone.enqueued[0].mangaId).toBe("m-a");
  });

  it.each<[string, Partial<DownloadRequest>, Parameters<typeof tools>[0]]>([
    ["no library folder", { libraryRoot: "" }, {}],
    ["Suwayomi is down", {}, { up: false }],
    ["no source installed", {}, { installed: [] }],
    ["no source has it", {}, { has: [] }],
  ])("%s: the download dialog takes the request over", async (_, more, setup) => {
    const r = tools(setup);
    expect(await requestDownload(r.tools, request({ raw: true, ...more }))).toBe(false);
    expect(r.enqueued).toEqual([]);
    expect(r.dialogs).toEqual([
      { label: "Harbor Lights · Vol. 02", plan: [{ n: 2, chapters: [3, 4], count: 2 }], raw: true, force: true },
    ]);
  });
});
