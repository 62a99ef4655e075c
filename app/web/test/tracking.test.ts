// The tracking core with a scripted site: the connected rule, sign-in and its keyring, matching series to
// entries, chapter units and the local position, the patch that never lowers progress, the send queue's timing
// and the pacer.
import { renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useTrackingRoot } from "../src/tracking/useTrackingRoot";
import { writeProgress, writeProgressAndNotify } from "../src/library/progress";
import { emitWindowEvent } from "../src/transport/windowEvents";
import { createPacer } from "../src/tracking/pacer";
import { buildPatch, localPosition } from "../src/tracking/position";
import {
  finishConnect,
  flush,
  handleDeepLink,
  installAdapters,
  isActive,
  isConnected,
  resolveTrackerId,
  setTrackedSeries,
  setTrackerPrefs,
  startTrackerSync,
  trackerSeriesState,
  trackerState,
  whileImporting,
  adapter,
  previewSend,
  sendRows,
  setLink,
  adapters,
  trackersNeededAtStart,
} from "../src/tracking/store";
import {
  TrackerError,
  type EntryChange,
  type EntryPatch,
  type TrackedSeries,
  type TrackerAdapter,
  type TrackerContext,
  type TrackerEntry,
  type TrackerMedia,
} from "../src/tracking/types";
import { readAllUnits, recordFileUnits, recordRowUnits, UNITS_CAP, writeAllUnits } from "../src/tracking/units";
import { applyImport, previewImport, readCountFromSite } from "../src/tracking/importPreview";
import { setTrackingCatalogue } from "../src/tracking/store";
import { collectionsData, importBulk } from "../src/collections/store";
import { readProgress } from "../src/library/progress";
import { onWindowEvent } from "../src/transport/windowEvents";
import { TRACKER_IDS, type SiteDate, type TrackerListRow } from "../src/tracking/types";
import { removeTrackerEntry, saveTrackerEntry } from "../src/tracking/store";
import { dateOf, dateValue, nearestStep, scoreSteps, scoreText, statusChange } from "../src/tracking/sheet";
import { bridge } from "./fakeBridge";
import { fakeKeyring } from "./fakes/shellFetch";

const media = (id: number, over: Partial<TrackerMedia> = {}): TrackerMedia => ({
  id,
  title: `Media ${id}`,
  subtitle: "",
  titles: [],
  cover: "",
  coverLarge: "",
  status: "releasing",
  chapters: 0,
  volumes: 0,
  format: "manga",
  novel: false,
  year: null,
  adult: false,
  url: "",
  ...over,
});
const entry = (over: Partial<TrackerEntry> = {}): TrackerEntry => ({
  status: "reading",
  progress: 0,
  volumes: 0,
  score: 0,
  startedAt: { year: 2025, month: 1, day: 2 },
  completedAt: null,
  ...over,
});

/** A site in memory: its catalogue, the user's list, and every call made. */
function fakeSite(id: "kitsu" | "mangabaka" = "kitsu") {
  const site = {
    catalogue: [] as TrackerMedia[],
    list: new Map<string, TrackerEntry>(),
    calls: [] as string[],
    saves: [] as { id: string | number; patch: EntryChange }[],
    failNext: null as TrackerError | null,
    hinted: null as number | null,
    ctx: null as TrackerContext | null,
  };
  const make = (ctx: TrackerContext): TrackerAdapter => {
    site.ctx = ctx;
    const maybeFail = () => {
      const f = site.failNext;
      site.failNext = null;
      if (f) throw f;
    };
    return {
      id,
      name: id === "kitsu" ? "Kitsu" : "MangaBaka",
      site: "example.org",
      color: "#000",
      bg: "#000",
      scoreStep: 5,
      customLists: false,
      login: "password",
      configured: true,
      fields: id === "kitsu" ? { volumes: false } : {},
      handleUrl: (url) => url.startsWith(`pagelin://${id}-auth`),
      me: async () => ({ id: 7, name: "Rin", avatar: "", url: "" }),
      idFromHints: async () => site.hinted,
      search: async (q) => {
        site.calls.push(`search ${q}`);
        maybeFail();
        return site.catalogue;
      },
      getMedia: async (mid) => site.catalogue.find((m) => m.id === mid) ?? null,
      getEntry: async (mid) => ({
        media: site.catalogue.find((m) => m.id === mid)!,
        entry: site.list.get(String(mid)) ?? null,
      }),
      getEntries: async (ids) => {
        site.calls.push(`entries ${ids.join(",")}`);
        maybeFail();
        const out = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
        for (const mid of ids) {
          const m = site.catalogue.find((x) => String(x.id) === String(mid));
          if (m) out.set(String(mid), { media: m, entry: site.list.get(String(mid)) ?? null });
        }
        return out;
      },
      save: async (mid, patch, current) => {
        site.calls.push(`save ${mid}`);
        maybeFail();
        site.saves.push({ id: mid, patch });
        const saved = { ...(current ?? entry({ startedAt: null })), ...patch } as TrackerEntry;
        site.list.set(String(mid), saved);
        return saved;
      },
      remove: async () => {},
      fetchList: async () => [],
    };
  };
  return { site, make };
}

const SERIES: TrackedSeries = { id: "s1", title: "Harbor Lights", chapters: 20, path: "/lib/Harbor Lights" };
const KEY = "t:harbor-lights";
let keyring: ReturnType<typeof fakeKeyring>;
/** Lets the sends that timers started run to their end (the timers are fake; setImmediate is not). */
const ticks = async () => {
  for (let i = 0; i < 30; i++) await new Promise((r) => setImmediate(r));
};

async function connected(make: (ctx: TrackerContext) => TrackerAdapter, id: "kitsu" | "mangabaka" = "kitsu") {
  await installAdapters([make]);
  await finishConnect(id, { token: "tok-1", refresh: "ref-1", expiresAt: Date.now() + 3600_000, user: null });
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  vi.setSystemTime(Date.parse("2026-03-10T12:00:00"));
  bridge.reset();
  keyring = fakeKeyring(bridge);
});
afterEach(() => vi.useRealTimers());

describe("signing in", () => {
  it("keeps the tokens in the keyring and the rest in the record, and takes a plain token out of it", async () => {
    const { make } = fakeSite();
    await connected(make);
    expect(isConnected("kitsu")).toBe(true);
    expect(trackerState("kitsu").auth?.user?.name).toBe("Rin");
    const record = localStorage.getItem("pagelin.kitsu.auth")!;
    expect(record).not.toContain("tok-1");
    expect(record).not.toContain("ref-1");
    expect(JSON.parse(keyring.held.get("tracker.kitsu")!)).toEqual({ token: "tok-1", refresh: "ref-1" });

    localStorage.setItem(
      "pagelin.mangabaka.auth",
      JSON.stringify({ token: "plain", expiresAt: null, user: { id: 1, name: "A" } }),
    );
    await installAdapters([fakeSite("mangabaka").make]);
    expect(trackerState("mangabaka").auth?.token).toBe("plain");
    expect(localStorage.getItem("pagelin.mangabaka.auth")).not.toContain("plain");
    expect(JSON.parse(keyring.held.get("tracker.mangabaka")!)).toEqual({ token: "plain" });
  });

  it.each<[string, number | null, boolean, number, boolean]>([
    ["no expiry", null, false, 0, true],
    ["before expiry", 1000, false, 999, true],
    ["at expiry without a refresh token", 1000, false, 1000, false],
    ["1440 h past expiry with a refresh token", 1000, true, 1000 + 1440 * 3600_000 - 1, true],
    ["past the grace", 1000, true, 1000 + 1440 * 3600_000, false],
  ])("tells whether an auth with %s is connected", async (_, expiresAt, refresh, now, connectedNow) => {
    await installAdapters([fakeSite().make]);
    trackerState("kitsu").auth = {
      token: "t",
      ...(refresh ? { refresh: "r" } : {}),
      expiresAt,
      user: { id: 1, name: "", avatar: "", url: "" },
    };
    expect(isConnected("kitsu", now)).toBe(connectedNow);
  });

  it("lets a late refusal of an old sign-in leave a newer one alone", async () => {
    let ctx: TrackerContext | null = null;
    const { make } = fakeSite();
    await connected((c) => ((ctx = c), make(c)));
    // Disconnected and signed in again while a request with the first token was still out.
    await finishConnect("kitsu", { token: "tok-2", expiresAt: null, user: null });
    ctx!.signedOut("expired", "tok-1");
    expect(isConnected("kitsu")).toBe(true);
    ctx!.signedOut("expired", "tok-2");
    expect(isConnected("kitsu")).toBe(false);
    expect(trackerState("kitsu").error).toBe("expired");
  });

  it("hears the deep-link event at the root and offers each of its addresses", async () => {
    const taken: string[] = [];
    renderHook(() => useTrackingRoot({ library: [], catalogue: [], openSeries: null, volumes: undefined }));
    await vi.waitFor(() => expect(bridge.listenerCount("deep-link")).toBe(1));
    // In place of the sites' own, which the root loads when a link arrives.
    await installAdapters([
      (ctx) => ({ ...fakeSite().make(ctx), handleUrl: (u: string) => (taken.push(u), u.includes("kitsu")) }),
    ]);
    bridge.emit("deep-link", ["pagelin://other?x", 7, "pagelin://kitsu-auth?code=1"]);
    await vi.waitFor(() => expect(taken).toEqual(["pagelin://other?x", "pagelin://kitsu-auth?code=1"]));
  });

  it.each([
    ["a stored sign-in", "pagelin.kitsu.auth", { expiresAt: null, user: null }],
    ["progress waiting to be sent", "pagelin.mal.queue", ["t:x"]],
  ])("loads the sites' adapters at start for %s, and otherwise on first need", async (_, key, value) => {
    expect(trackersNeededAtStart()).toBe(false);
    localStorage.setItem(key, JSON.stringify(value));
    expect(trackersNeededAtStart()).toBe(true);
    renderHook(() => useTrackingRoot({ library: [], catalogue: [], openSeries: null, volumes: undefined }));
    await vi.waitFor(() => expect(adapters().map((a) => a.id)).toEqual([...TRACKER_IDS]));
  });

  it("hands a deep link to the site that owns it, and refuses other values", async () => {
    await installAdapters([fakeSite().make, fakeSite("mangabaka").make]);
    expect(handleDeepLink("pagelin://mangabaka-auth?x=1")).toBe(true);
    expect(handleDeepLink("pagelin://elsewhere")).toBe(false);
    expect(handleDeepLink(42)).toBe(false);
  });
});

describe("matching a series", () => {
  it("takes a hint first, then an exact title among the non-novels, and leaves a miss alone for 168 hours", async () => {
    const { site, make } = fakeSite();
    await connected(make);
    site.catalogue = [
      media(1, { title: "Harbor Lights", novel: true }),
      media(2, { title: "Harbour", titles: ["harbor-lights!"] }),
    ];
    expect(await resolveTrackerId("kitsu", SERIES)).toBe(2);
    expect(trackerSeriesState("kitsu", SERIES).link).toMatchObject({ id: 2, how: "search" });

    const other: TrackedSeries = {
      id: "s2",
      title: "Ink Atlas",
      coverImage: "https://s4.anilist.co/file/anilistcdn/media/manga/cover/large/bx30013-x.jpg",
    };
    site.hinted = 99;
    expect(await resolveTrackerId("kitsu", other)).toBe(99);
    expect(trackerSeriesState("kitsu", other).link?.how).toBe("catalog");

    site.hinted = null;
    site.catalogue = [];
    const none: TrackedSeries = { id: "s3", title: "Nowhere" };
    expect(await resolveTrackerId("kitsu", none)).toBeNull();
    expect(await resolveTrackerId("kitsu", none)).toBeNull();
    expect(site.calls.filter((c) => c === "search Nowhere")).toHaveLength(1);
    vi.setSystemTime(Date.now() + 168 * 3600_000);
    await resolveTrackerId("kitsu", none);
    expect(site.calls.filter((c) => c === "search Nowhere")).toHaveLength(2);
  });
});

describe("the local position and the patch", () => {
  it.each<[string, TrackedSeries, number, unknown, { chapters: number; volumes: number; estimated: boolean }]>([
    ["nothing read", SERIES, 0, undefined, { chapters: 0, volumes: 0, estimated: false }],
    ["files standing in for chapters", SERIES, 4, undefined, { chapters: 4, volumes: 0, estimated: true }],
    [
      "chapter units",
      SERIES,
      3,
      { n: [0.5, 1, 2, 3], v: [1, 1, 2, 2], at: 1 },
      { chapters: 2, volumes: 1, estimated: false },
    ],
    ["compact units", SERIES, 2, { seq: 10, len: 5, at: 1 }, { chapters: 11, volumes: 0, estimated: false }],
    [
      "volume archives read 3",
      {
        ...SERIES,
        volumeArchives: true,
        volumePlan: [
          { n: 1, chapters: [1, 2] },
          { n: 3, chapters: [5, 6] },
          { n: 4, chapters: [7] },
        ],
      },
      3,
      undefined,
      { chapters: 6, volumes: 3, estimated: false },
    ],
  ])("%s", (_, series, read, units, expected) => expect(localPosition(series, read, units)).toEqual(expected));

  const when = new Date("2026-03-10T12:00:00");
  const today = { year: 2026, month: 3, day: 10 };
  it.each<[string, TrackerEntry | null, Partial<TrackerMedia>, EntryPatch | null]>([
    ["a completed entry is never touched", entry({ status: "completed", progress: 2 }), {}, null],
    ["nothing new", entry({ progress: 5 }), {}, null],
    ["progress never goes down", entry({ progress: 9 }), {}, null],
    [
      "a paused entry raised reads again",
      entry({ status: "paused", progress: 3 }),
      {},
      { progress: 5, volumes: 0, status: "reading" },
    ],
    [
      "a rereading entry stays rereading",
      entry({ status: "rereading", progress: 3 }),
      {},
      { progress: 5, volumes: 0, status: "rereading" },
    ],
    [
      "the last chapter of a finished series completes it, with today's dates",
      entry({ progress: 3, startedAt: null }),
      { status: "finished", chapters: 5, volumes: 2 },
      { progress: 5, volumes: 2, status: "completed", completedAt: today, startedAt: today },
    ],
    ["a new entry starts today", null, {}, { progress: 5, volumes: 0, status: "reading", startedAt: today }],
  ])("%s", (_, e, m, expected) =>
    expect(
      buildPatch(
        { chapters: 5, volumes: 0, estimated: false },
        { status: "releasing", chapters: 0, volumes: 0, ...m },
        e,
        true,
        when,
      ),
    ).toEqual(expected),
  );
});

describe("chapter units", () => {
  it("keeps at most 1500 series, the oldest going first", () => {
    const all: Record<string, { seq: number; len: number; at: number }> = {};
    for (let i = 0; i <= UNITS_CAP; i++) all[`t:s${i}`] = { seq: 1, len: 3, at: 10_000 + i };
    writeAllUnits(all);
    const kept = readAllUnits();
    expect(Object.keys(kept)).toHaveLength(UNITS_CAP);
    expect(kept["t:s0"]).toBeUndefined();
    expect(kept["t:s1"]).toBeDefined();
  });

  it("records the open series' grouping only when it changed, and the files' numbers four at a time", async () => {
    const rows = [
      {
        n: "1",
        chapterUnit: false,
        wholeVolume: false,
        chapters: [
          { index: 0, num: 1 },
          { index: 1, num: 2 },
        ],
      },
      { n: "3", chapterUnit: true, wholeVolume: false, chapters: [{ index: 2, num: 3.5 }] },
    ];
    recordRowUnits(KEY, rows, 1);
    expect(readAllUnits()[KEY]).toEqual({ n: [1, 2, 3.5], v: [1, 1, null], at: 1 });
    recordRowUnits(KEY, rows, 2);
    expect(readAllUnits()[KEY].at).toBe(1);

    let inFlight = 0;
    let most = 0;
    const numbers = async (path: string) => {
      most = Math.max(most, ++inFlight);
      await Promise.resolve();
      inFlight--;
      return path.endsWith("seq") ? [4, 5, 6] : path.endsWith("gap") ? [1, null, 3] : [];
    };
    const series = Array.from({ length: 9 }, (_, i) => ({
      id: `x${i}`,
      title: `X${i}`,
      key: `t:x${i}`,
      path: `/lib/x${i}${i % 3 === 0 ? "seq" : i % 3 === 1 ? "gap" : "none"}`,
    }));
    expect(
      await recordFileUnits(
        [...series, { id: "v", title: "V", key: "t:v", path: "/v", volumeArchives: true }],
        undefined,
        numbers,
      ),
    ).toBe(6);
    expect(most).toBe(4);
    const stored = readAllUnits();
    expect(stored["t:x0"]).toMatchObject({ seq: 4, len: 3 });
    expect(stored["t:x1"]).toMatchObject({ n: [1, null, 3], v: [] });
    expect(stored["t:x2"]).toBeUndefined();
  });
});

describe("the send queue", () => {
  const read = (n: number) => ({ [KEY]: { read: n, title: "Harbor Lights", updatedAt: Date.now() } });

  async function started() {
    const { site, make } = fakeSite();
    await connected(make);
    site.catalogue = [media(2, { title: "Harbor Lights", chapters: 40 })];
    setTrackedSeries([SERIES]);
    writeProgress(read(1));
    const stop = startTrackerSync();
    await vi.advanceTimersByTimeAsync(2000); // the flush after connecting finds nothing queued
    return { site, stop };
  }

  it("queues a rise on every active site and sends it once, 20 s after the last change", async () => {
    const { site, stop } = await started();
    for (let r = 2; r <= 4; r++) {
      writeProgressAndNotify(read(r));
      await vi.advanceTimersByTimeAsync(5000);
    }
    expect(JSON.parse(localStorage.getItem("pagelin.kitsu.queue")!)).toEqual([KEY]);
    await vi.advanceTimersByTimeAsync(14_999);
    expect(site.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await ticks();
    expect(site.saves).toEqual([
      { id: 2, patch: { progress: 4, status: "reading", startedAt: { year: 2026, month: 3, day: 10 } } },
    ]);
    expect(trackerSeriesState("kitsu", SERIES)).toMatchObject({ sent: { id: 2, progress: 4 }, queued: false });
    expect(trackerState("kitsu").lastSync).toMatchObject({ sent: 1, error: "" });
    stop();
  });

  it("queues nothing for synced or imported progress", async () => {
    const { stop } = await started();
    writeProgress(read(6));
    emitWindowEvent("pagelin:progress-synced");
    writeProgressAndNotify(read(6));
    await whileImporting(async () => writeProgressAndNotify(read(9)));
    writeProgressAndNotify(read(9));
    expect(localStorage.getItem("pagelin.kitsu.queue")).toBeNull();
    stop();
  });

  it("leaves a series off the list alone with auto-add off, keeps keys queued meanwhile, and retries 90 s after an error", async () => {
    const { site, stop } = await started();
    setTrackerPrefs("kitsu", { autoAdd: false });
    writeProgressAndNotify(read(3));
    await vi.advanceTimersByTimeAsync(20_000);
    await ticks();
    expect(site.saves).toHaveLength(0);
    expect(localStorage.getItem("pagelin.kitsu.queue")).toBe("[]");

    setTrackerPrefs("kitsu", { autoAdd: true });
    site.failNext = new TrackerError("Kitsu is busy. Pagelin will try again in a minute.", 503);
    writeProgressAndNotify(read(5));
    await vi.advanceTimersByTimeAsync(20_000);
    await ticks();
    expect(trackerState("kitsu").error).toBe("Kitsu is busy. Pagelin will try again in a minute.");
    expect(JSON.parse(localStorage.getItem("pagelin.kitsu.queue")!)).toEqual([KEY]);
    await vi.advanceTimersByTimeAsync(89_999);
    expect(site.saves).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await ticks();
    expect(site.saves.map((s) => s.patch.progress)).toEqual([5]);
    stop();
  });

  it("stops at a 401 and keeps what it could not send", async () => {
    const { site, stop } = await started();
    const other: TrackedSeries = { id: "s9", title: "Ink Atlas", chapters: 3 };
    site.catalogue.push(media(3, { title: "Ink Atlas" }));
    setTrackedSeries([SERIES, other]);
    localStorage.setItem("pagelin.kitsu.queue", JSON.stringify([KEY, "t:ink-atlas", "t:gone"]));
    writeProgress({ ...read(2), "t:ink-atlas": { read: 1, updatedAt: 1 } });
    site.failNext = new TrackerError("Not signed in to Kitsu.", 401);
    await flush("kitsu");
    expect(site.calls.filter((c) => c.startsWith("save"))).toEqual([]);
    expect(JSON.parse(localStorage.getItem("pagelin.kitsu.queue")!)).toEqual([KEY, "t:ink-atlas", "t:gone"]);
    expect(isActive("kitsu")).toBe(true);
    stop();
  });
});

describe("the pacer", () => {
  it("starts calls one gap apart, one at a time, waits out a pause, and survives a failure", async () => {
    const p = createPacer(400);
    const starts: number[] = [];
    const call = (fail = false) =>
      p.run(async () => {
        starts.push(Date.now());
        if (fail) throw new Error("x");
        return starts.length;
      });
    const t0 = Date.now();
    const a = call();
    const b = call(true).catch(() => "failed");
    const c = call();
    await vi.advanceTimersByTimeAsync(800);
    expect(await Promise.all([a, b, c])).toEqual([1, "failed", 3]);
    expect(starts.map((s) => s - t0)).toEqual([0, 400, 800]);
    p.pause(60);
    const d = call();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(starts).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(await d).toBe(4);
  });
});

describe("the send preview", () => {
  const titles = ["Alpha", "Bravo", "Charlie", "Delta", "Echo", "Foxtrot", "Golf"];
  const series = titles.map((title, i): TrackedSeries => ({ id: `s${i}`, title, chapters: 20 }));
  const key = (title: string) => `t:${title.toLowerCase()}`;

  async function aList() {
    const { site, make } = fakeSite();
    await connected(make);
    site.catalogue = [
      media(1, { title: "Alpha" }),
      media(2, { title: "Bravo", status: "finished", chapters: 20 }),
      media(3, { title: "Charlie" }),
      media(4, { title: "Delta" }),
      media(5, { title: "Echo" }),
      media(7, { title: "Golf" }),
    ];
    site.list.set("1", entry({ progress: 2 }));
    site.list.set("2", entry({ progress: 10 }));
    site.list.set("4", entry({ progress: 9 }));
    site.list.set("5", entry({ status: "completed", progress: 1 }));
    setTrackedSeries(series);
    writeProgress(
      Object.fromEntries(
        titles.map((t) => [key(t), { read: { Alpha: 5, Bravo: 20, Charlie: 3, Delta: 3 }[t] ?? 1, updatedAt: 1 }]),
      ),
    );
    setLink("kitsu", series[6], null);
    setTrackerPrefs("kitsu", { autoAdd: false });
    return site;
  }

  it("groups what would move, with auto-add off still offering what is not on the list", async () => {
    await aList();
    const phases = new Set<string>();
    const got = await previewSend("kitsu", (p) => phases.add(p.phase));
    expect(got.rows.map((r) => [r.title, r.kind, r.patch.progress, r.patch.status, r.estimated])).toEqual([
      ["Alpha", "forward", 5, "reading", true],
      ["Bravo", "complete", 20, "completed", true],
      ["Charlie", "new", 3, "reading", true],
    ]);
    expect(got.rows[0].before).toEqual({ status: "reading", progress: 2, volumes: 0 });
    expect(got.unmatched).toEqual([{ k: "t:foxtrot", title: "Foxtrot" }]);
    expect([got.upToDate, got.completedThere]).toEqual([1, 1]);
    expect([...phases]).toEqual(["match", "compare"]);
  });

  it("sends rows one after another, stops at a 429 and offers the rest again", async () => {
    const site = await aList();
    localStorage.setItem("pagelin.kitsu.queue", JSON.stringify([key("Alpha"), key("Bravo")]));
    const { rows } = await previewSend("kitsu");
    const save = adapter("kitsu")!.save;
    vi.spyOn(adapter("kitsu")!, "save")
      .mockImplementationOnce(save)
      .mockRejectedValueOnce(new TrackerError("Kitsu is busy. Pagelin will try again in a minute.", 429));
    const twice = sendRows("kitsu", rows);
    await expect(sendRows("kitsu", rows)).rejects.toThrow(
      "Pagelin is already sending to Kitsu. Try again in a moment.",
    );
    expect(await twice).toEqual({ sent: 1, error: "Kitsu is busy. Pagelin will try again in a minute." });
    expect(site.list.get("1")?.progress).toBe(5);
    expect(JSON.parse(localStorage.getItem("pagelin.kitsu.queue")!)).toEqual([key("Bravo")]);
    expect(trackerState("kitsu").lastSync).toMatchObject({
      sent: 1,
      error: "Kitsu is busy. Pagelin will try again in a minute.",
    });
    expect((await previewSend("kitsu")).rows.map((r) => r.title)).toEqual(["Bravo", "Charlie"]);
  });
});

describe("the import preview", () => {
  const row = (id: number, over: Partial<TrackerListRow> = {}): TrackerListRow => ({
    ...media(id),
    status: "reading",
    progress: 0,
    volumes: 0,
    mediaStatus: "releasing",
    mediaVolumes: 0,
    updatedAt: 0,
    lists: [],
    ...over,
  });
  const plan = [
    { n: 1, chapters: [1, 2, 3] },
    { n: 2, chapters: [4, 5, 6] },
    { n: 3, chapters: [7, 8, 9] },
  ];

  it.each<[string, Partial<TrackedSeries>, unknown, number, number, number, boolean]>([
    ["chapter numbers up to the site's", {}, { n: [1, 2, 3, 3.5, 4, 5], v: [] }, 4, 0, 5, false],
    ["volume numbers up to the site's", {}, { n: [null, null, null, null], v: [1, 1, 2, 3] }, 0, 2, 3, false],
    ["stopping at the first uncovered number", {}, { n: [1, 2, null, 10, 3], v: [] }, 3, 0, 2, false],
    ["a compact run of numbers", {}, { seq: 1, len: 30 }, 12, 0, 12, false],
    ["volume archives by the site's volumes", { volumeArchives: true, volumePlan: plan }, null, 8, 3, 3, false],
    ["volume archives by the plan when no volumes", { volumeArchives: true, volumePlan: plan }, null, 7, 0, 2, false],
    ["plain files, guessed", {}, null, 12, 0, 12, true],
    ["capped at the series' chapters", { chapters: 10 }, null, 30, 0, 10, true],
  ])("converts a site's count to a read count: %s", (_, over, units, chapters, volumes, read, estimated) => {
    expect(readCountFromSite({ ...SERIES, chapters: 0, ...over }, units, { chapters, volumes })).toEqual({
      read,
      estimated,
    });
  });

  async function aLibrary() {
    const { make } = fakeSite();
    await connected(make);
    const series: TrackedSeries[] = [
      { id: "a", title: "Alpha", chapters: 50 },
      { id: "b", title: "Bravo", chapters: 50, coverImage: "https://x/media/manga/cover/large/bx321-abc.jpg" },
      { id: "c", title: "Charlie", chapters: 50, read: 8 },
      { id: "d", title: "Delta", chapters: 12 },
      { id: "e", title: "Echo", chapters: 50 },
      { id: "f", title: "Foxtrot", chapters: 50 },
    ];
    setTrackedSeries(series);
    writeProgress({ "t:alpha": { read: 2 }, "t:charlie": { read: 3 }, "t:foxtrot": { read: 4 } });
    setLink("kitsu", series[0], media(10, { title: "Alpha (site)" }));
    setLink("kitsu", series[4], null);
    setTrackingCatalogue([
      { id: "cat-b", title: "Bravo", coverImage: "https://x/media/manga/cover/large/bx321-abc.jpg" },
      { id: "cat-d", title: "Delta" },
      { id: "cat-e", title: "Echo" },
    ]);
    importBulk({
      status: { "cat-d": "reading", "cat-e": "planning" },
      collections: [{ name: "Faves", ids: ["cat-b"] }],
    });
    const list = [
      row(10, { title: "Unrelated", progress: 7 }),
      row(20, { title: "Bravo?", anilistId: 321, progress: 9, volumes: 2, lists: ["faves ", "Later"] }),
      row(30, { title: "Charlie", progress: 6 }),
      row(40, { title: "Delta", status: "completed", chapters: 12, mediaVolumes: 2 }),
      row(50, { title: "Echo", progress: 30, status: "planning", lists: ["Later"] }),
      row(60, { title: "Foxtrot", progress: 3 }),
      row(70, { title: "Golf", progress: 5, status: "dropped" }),
    ];
    return { series, list };
  }

  it("moves a series only above both local counts, by link, AniList id or title, and maps statuses and lists", async () => {
    const { list } = await aLibrary();
    const got = await previewImport("kitsu", list);
    expect(got.progress.map((r) => [r.title, r.entry.id, r.from, r.to, r.label, r.estimated])).toEqual([
      ["Alpha", 10, 2, 7, "ch. 7", true],
      ["Bravo", 20, 0, 9, "ch. 9 · vol. 2", true],
      ["Delta", 40, 0, 12, "ch. 12 · vol. 2", true],
    ]);
    expect(got.statuses.map((r) => [r.cid, r.from, r.to, r.kind])).toEqual([
      ["cat-b", null, "reading", "new"],
      ["cat-d", "reading", "completed", "change"],
    ]);
    // "faves " names the existing collection, which holds its one id already.
    expect(got.lists).toEqual([{ name: "Later", ids: ["cat-b", "cat-e"], exists: false }]);
    expect([got.notInCatalog, got.total]).toEqual([4, 7]);
  });

  it("reads the guessed series' files and computes again when that found numbers", async () => {
    const { list } = await aLibrary();
    trackedSeriesPaths();
    bridge.on("chapter_numbers", (args) =>
      String((args as { path: string }).path).endsWith("Alpha") ? [1, 2, 3, 3.5, 4, 5] : [],
    );
    const got = await previewImport("kitsu", list);
    expect(got.progress.find((r) => r.k === "t:alpha")).toMatchObject({ to: 6, estimated: false });
  });

  function trackedSeriesPaths() {
    setTrackedSeries([
      { id: "a", title: "Alpha", chapters: 50, path: "/lib/Alpha" },
      { id: "b", title: "Bravo", chapters: 50, path: "/lib/Bravo" },
    ]);
  }

  it("raises read counts without queueing a send, never lowers one, and merges the collections once", async () => {
    const { list } = await aLibrary();
    localStorage.removeItem("pagelin.kitsu.queue"); // the hand-picked link queued its series
    const stop = startTrackerSync();
    const preview = await previewImport("kitsu", list);
    writeProgress({ ...readProgress(), "t:delta": { read: 20 } });
    let synced = 0;
    const off = onWindowEvent("pagelin:progress-synced", () => synced++);
    const got = await applyImport(preview);
    expect(got).toEqual({ moved: 2, statuses: 2, lists: 1 });
    const p = readProgress();
    expect([p["t:alpha"].read, p["t:bravo"].read, p["t:delta"].read]).toEqual([7, 9, 20]);
    expect(synced).toBe(1);
    expect(localStorage.getItem("pagelin.kitsu.queue")).toBeNull();
    expect(collectionsData().status).toMatchObject({ "cat-b": "reading", "cat-d": "completed", "cat-e": "planning" });
    expect(collectionsData().collections.map((c) => [c.name, c.ids])).toEqual([
      ["Faves", ["cat-b"]],
      ["Later", ["cat-b", "cat-e"]],
    ]);
    expect((await previewImport("kitsu", list)).progress).toEqual([]);
    off();
    stop();
  });
});

describe("the Tracking sheet's edits", () => {
  const day = { year: 2026, month: 3, day: 10 };
  const old = { year: 2025, month: 1, day: 2 };
  it.each<[string, Parameters<typeof statusChange>[0], TrackerEntry | null, EntryChange]>([
    [
      "completing fills Finished and raises both counts",
      "completed",
      entry({ progress: 3 }),
      {
        status: "completed",
        completedAt: day,
        progress: 40,
        volumes: 5,
      },
    ],
    [
      "completing keeps a Finished date and higher counts",
      "completed",
      entry({ progress: 50, volumes: 6, completedAt: old }),
      {
        status: "completed",
      },
    ],
    [
      "reading without a start sets Started",
      "reading",
      entry({ startedAt: null }),
      { status: "reading", startedAt: day },
    ],
    ["reading with a start changes only the status", "reading", entry(), { status: "reading" }],
    ["adding as Reading starts today", "reading", null, { status: "reading", startedAt: day }],
    ["pausing touches nothing else", "paused", entry({ startedAt: null }), { status: "paused" }],
  ])("a status change: %s", (_, status, current, change) => {
    expect(statusChange(status, current, { chapters: 40, volumes: 5 }, new Date(2026, 2, 10))).toEqual(change);
  });

  it.each<[string, "kitsu" | "mangabaka", 5 | 10, number | undefined, number, number[]]>([
    ["a site's half points", "kitsu", 5, undefined, 21, [0, 5, 10]],
    ["MangaBaka's coarser user steps", "mangabaka", 5, 20, 6, [0, 20, 40]],
    ["MangaBaka's finer user steps keep the site's", "mangabaka", 10, 1, 11, [0, 10, 20]],
  ])("score steps: %s", (_, id, scoreStep, ratingSteps, length, first) => {
    const steps = scoreSteps({ id, scoreStep }, { id: 1, name: "", avatar: "", url: "", ratingSteps });
    expect([steps.length, steps.slice(0, 3), steps.at(-1)]).toEqual([length, first, 100]);
  });

  it.each([
    [0, "No score"],
    [70, "7 / 10"],
    [75, "7.5 / 10"],
    [100, "10 / 10"],
  ])("a score of %i reads %s", (score, text) => expect(scoreText(score)).toBe(text));

  it("shows a stored score as the nearest step", () => expect(nearestStep(73, [0, 20, 40, 60, 80, 100])).toBe(80));

  it.each<[string, SiteDate | null, string, SiteDate]>([
    ["a full date", { year: 2024, month: 3, day: 5 }, "2024-03-05", { year: 2024, month: 3, day: 5 }],
    ["a year alone", { year: 2024, month: null, day: null }, "2024-01-01", { year: 2024, month: 1, day: 1 }],
    ["no date", null, "", { year: null, month: null, day: null }],
  ])("a date field shows %s and reads it back", (_, date, value, back) => {
    expect(dateValue(date)).toBe(value);
    expect(dateOf(value)).toEqual(back);
  });

  it("saves cleaned values, keeps the cached row and the sent record in step, and removes both", async () => {
    const { site, make } = fakeSite();
    await connected(make);
    const m = media(9, { title: "Harbor Lights", chapters: 40, volumes: 5, status: "finished" });
    site.catalogue = [m];
    const other = {
      ...m,
      id: 8,
      status: "reading" as const,
      progress: 2,
      mediaStatus: "releasing" as const,
      mediaVolumes: 0,
      updatedAt: 1,
      lists: ["x"],
    };
    trackerState("kitsu").list = { at: 1, userId: 7, entries: [other] };
    await saveTrackerEntry("kitsu", SERIES, m, null, { progress: 4.7, volumes: -2, score: 123.4 });
    expect(site.saves).toEqual([{ id: 9, patch: { progress: 4, volumes: 0, score: 100, status: "reading" } }]);
    const cached = () => trackerState("kitsu").list!.entries.map((e) => [e.id, e.status, e.progress, e.mediaStatus]);
    expect(cached()).toEqual([
      [8, "reading", 2, "releasing"],
      [9, "reading", 4, "finished"],
    ]);
    expect(trackerSeriesState("kitsu", SERIES).sent).toMatchObject({ id: 9, progress: 4, status: "reading" });
    await saveTrackerEntry("kitsu", SERIES, m, site.list.get("9")!, { status: "paused" });
    expect(site.saves[1].patch).toEqual({ status: "paused" });
    expect(cached()[1]).toEqual([9, "paused", 4, "finished"]);
    expect(JSON.parse(localStorage.getItem("pagelin.kitsu.list")!).entries).toHaveLength(2);

    await removeTrackerEntry("kitsu", SERIES, m, site.list.get("9")!);
    expect(cached()).toEqual([[8, "reading", 2, "releasing"]]);
    expect(trackerSeriesState("kitsu", SERIES).sent).toBeNull();
  });
});
