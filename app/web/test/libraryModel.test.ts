// The library model: series keys, progress rules, the reading log, roots and the library cache.
import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadLibraryCache, saveLibraryCache } from "../src/library/cache";
import {
  applyProgress,
  followChapters,
  mergeIncoming,
  raiseRead,
  readProgress,
  recentReading,
  recordPage,
  resumePosition,
  setRead,
  setVolumeOverrides,
  writeProgress,
  type ProgressRecord,
} from "../src/library/progress";
import { dayKey, logReading, readLog } from "../src/library/readingLog";
import { refreshRootInfo, rootInfoTable } from "../src/library/rootInfo";
import {
  addRoot,
  getDownloadRoot,
  getIncludeList,
  getRemote,
  getRoots,
  removeRoot,
  rootName,
  setDownloadRoot,
  setIncludeList,
  setRemote,
} from "../src/library/roots";
import { badgeColour, badgeOf, displayFields, mapSummary, seriesKey } from "../src/library/series";
import type { LibrarySeries } from "../src/library/types";
import { kvGet, kvPut } from "../src/store/kv";
import { bridge } from "./fakeBridge";
import { freshModuleState } from "../src/store/moduleState";

beforeEach(() => {
  bridge.reset();
});
afterEach(() => {
  vi.useRealTimers();
});

const series = (over: Partial<LibrarySeries> = {}): LibrarySeries => ({
  ...mapSummary({ id: "blue-harbor", title: "Blue Harbor", path: "/lib/Blue Harbor", chapters: 20, vols: 3 }),
  ...over,
});

describe("the series key", () => {
  it.each([
    ["Blue Harbor!", "/a", "t:blue-harbor"],
    ["blue-harbor", "/b", "t:blue-harbor"],
    ["Café Noir", "/c", "t:cafe-noir"],
    ["  ＡＢＣ　12 ", "/d", "t:abc-12"],
    ["!!!", "/lib/!!!", "/lib/!!!"],
    ["★☆", "", "x-id"],
  ])("%j with path %j gives %j", (title, path, key) => {
    expect(seriesKey({ title, path, id: "x-id" })).toBe(key);
  });
});

describe("recording a page", () => {
  const seed = (rec: ProgressRecord) => writeProgress({ "t:blue-harbor": rec });
  it.each<[string, ProgressRecord, [number, number, number], number]>([
    ["the last two pages finish the chapter", { read: 3, chapterIndex: 3 }, [3, 18, 20], 4],
    ["earlier pages do not", { read: 3, chapterIndex: 3 }, [3, 17, 20], 3],
    ["moving on from the last chapter counts it as read", { read: 3, chapterIndex: 3 }, [4, 0, 20], 4],
    ["jumping ahead from elsewhere does not", { read: 3, chapterIndex: 1 }, [4, 0, 20], 3],
    ["an unknown page count counts as the end", { read: 0 }, [0, 0, 0], 1],
    ["an early chapter never lowers read", { read: 5, chapterIndex: 5 }, [1, 19, 20], 5],
  ])("%s", (_, before, [c, p, n], read) => {
    seed(before);
    const rec = recordPage(series(), c, p, n)!;
    expect(rec.read).toBe(read);
    expect(readProgress()["t:blue-harbor"]).toMatchObject({
      read,
      chapterIndex: c,
      pageIndex: p,
      title: "Blue Harbor",
    });
    expect(readProgress()["t:blue-harbor"].chapterPages![c]).toBe(p);
  });

  it("notifies, and credits the reading log with the chapters finished", () => {
    const changed = vi.fn();
    window.addEventListener("pagelin:progress-changed", changed);
    recordPage(series(), 0, 19, 20);
    recordPage(series(), 1, 0, 20);
    window.removeEventListener("pagelin:progress-changed", changed);
    expect(changed).toHaveBeenCalledTimes(2);
    expect(readLog()[dayKey()]).toEqual({ c: 1, t: ["Blue Harbor"] });
  });
});

describe("progress following its chapters when the list changes", () => {
  const v = (n: number) => `Drift v0${n}.cbz`;
  const seed = (rec: ProgressRecord, labels: string[]) => {
    writeProgress({ "t:blue-harbor": rec });
    localStorage.setItem("pagelin.library.chapterLabels", JSON.stringify({ "t:blue-harbor": labels }));
  };
  it.each<[string, ProgressRecord, string[], string[], ProgressRecord | null]>([
    [
      "a volume filled in before the one read: the read volumes and the page stay with their files",
      { read: 3, chapterIndex: 2, pageIndex: 7, chapterPages: { 0: 9, 1: 9, 2: 7 } },
      [v(1), v(2), v(4)],
      [v(1), v(2), v(3), v(4)],
      { read: 2, chapterIndex: 3, pageIndex: 7, chapterPages: { 0: 9, 1: 9, 3: 7 } },
    ],
    [
      "a chapter removed before the one being read",
      { read: 2, chapterIndex: 2, pageIndex: 4, chapterPages: { 1: 3, 2: 4 } },
      ["Ch 1", "Ch 2", "Ch 3"],
      ["Ch 2", "Ch 3"],
      { read: 1, chapterIndex: 1, pageIndex: 4, chapterPages: { 0: 3, 1: 4 } },
    ],
    [
      "the chapter being read renamed away: it resumes at the first unread entry",
      { read: 1, chapterIndex: 1, pageIndex: 4, chapterPages: { 0: 5, 1: 4 } },
      ["Ch 1", "Ch 2"],
      ["Ch 1", "Vol 1 · Ch. 2"],
      { read: 1, chapterIndex: 1, pageIndex: 0, chapterPages: { 0: 5 } },
    ],
    ["the same list moves nothing", { read: 1, chapterIndex: 0 }, ["Ch 1"], ["Ch 1"], null],
  ])("%s", (_, before, was, labels, moved) => {
    seed(before, was);
    const rec = followChapters(series(), labels);
    if (moved === null) {
      expect(rec).toBeNull();
      expect(readProgress()["t:blue-harbor"]).toEqual(before);
      return;
    }
    expect(rec).toMatchObject(moved);
    expect(readProgress()["t:blue-harbor"]).toMatchObject(moved);
    expect(JSON.parse(localStorage.getItem("pagelin.library.chapterLabels")!)["t:blue-harbor"]).toEqual(labels);
  });

  it("a series first seen takes its list, its stored progress untouched, and moves with the next change", () => {
    const moved = vi.fn();
    window.addEventListener("pagelin:progress-moved", moved);
    writeProgress({ "t:blue-harbor": { read: 2, chapterIndex: 1, pageIndex: 3, chapterPages: { 1: 3 } } });
    localStorage.removeItem("pagelin.library.chapterLabels");
    expect(followChapters(series(), ["a", "b", "c"])).toBeNull();
    expect(readProgress()["t:blue-harbor"]).toEqual({ read: 2, chapterIndex: 1, pageIndex: 3, chapterPages: { 1: 3 } });
    expect(followChapters(series(), ["a", "new", "b", "c"])).toMatchObject({ read: 1, chapterIndex: 2 });
    window.removeEventListener("pagelin:progress-moved", moved);
    expect(moved).toHaveBeenCalledTimes(1);
  });
});

describe("the other progress operations", () => {
  it("resumes at the first unread chapter only when the last position lies behind it", () => {
    writeProgress({ "t:blue-harbor": { chapterPages: { "6": 4 } } });
    expect(resumePosition(series({ lastChapterIndex: 2, lastPageIndex: 9, read: 6 }))).toEqual({
      chapterIndex: 6,
      pageIndex: 4,
    });
    expect(resumePosition(series({ lastChapterIndex: 5, lastPageIndex: 9, read: 6 }))).toEqual({
      chapterIndex: 5,
      pageIndex: 9,
    });
    expect(resumePosition(series({ lastChapterIndex: 2, lastPageIndex: 1, read: 20 }))).toEqual({
      chapterIndex: 2,
      pageIndex: 1,
    });
    expect(resumePosition(series({ read: 0 }))).toEqual({ chapterIndex: 0, pageIndex: 0 });
  });

  it("sets, raises and overrides", () => {
    writeProgress({
      "t:blue-harbor": {
        read: 4,
        chapterIndex: 4,
        pageIndex: 7,
        chapterPages: { "4": 7 },
        volOverrides: { "1": true },
      },
    });
    setRead(series(), 0);
    expect(readProgress()["t:blue-harbor"]).toMatchObject({ read: 0, chapterIndex: 0, pageIndex: 0, chapterPages: {} });
    expect(readProgress()["t:blue-harbor"].volOverrides).toBeUndefined();
    expect(raiseRead(series(), 2.7)).toBe(true);
    expect(readProgress()["t:blue-harbor"].read).toBe(2);
    expect(raiseRead(series({ read: 2 }), 1)).toBe(false);
    expect(raiseRead(series({ read: 9 }), 5)).toBe(true);
    expect(readProgress()["t:blue-harbor"].read).toBe(5);
    setVolumeOverrides(series(), { "2": false, "3": "yes" });
    expect(readProgress()["t:blue-harbor"].volOverrides).toEqual({ "2": false });
    setVolumeOverrides(series(), { x: 1 });
    expect(readProgress()["t:blue-harbor"].volOverrides).toBeUndefined();
  });

  it("moves a record kept under the older key, keeping its read count", () => {
    writeProgress({ "/lib/Blue Harbor": { read: 7, chapterIndex: 6, pageIndex: 3 } });
    const [s] = applyProgress([series()]);
    expect(s).toMatchObject({ read: 7, lastChapterIndex: 6, lastPageIndex: 3, volOverrides: null });
    expect(readProgress()).toEqual({
      "t:blue-harbor": { read: 7, chapterIndex: 6, pageIndex: 3, title: "Blue Harbor" },
    });
  });

  it("takes newer incoming records only, and lists recent reading newest first", () => {
    writeProgress({ "t:a": { read: 1, title: "A", updatedAt: 50 }, "t:b": { read: 2, title: "B", updatedAt: 10 } });
    expect(mergeIncoming({ "t:a": { read: 9, title: "A", updatedAt: 40 }, "t:c": "junk" })).toBe(false);
    expect(
      mergeIncoming({
        "t:b": { read: 3, title: "B", updatedAt: 60 },
        "t:d": { read: 0, title: "D" },
        "/p": { read: 4, title: "P", updatedAt: 99 },
      }),
    ).toBe(true);
    expect(recentReading().map((r) => [r.key, r.read])).toEqual([
      ["t:b", 3],
      ["t:a", 1],
    ]);
  });

  it("reads unreadable stores as empty", () => {
    localStorage.setItem("pagelin.progress", "{nope");
    expect(readProgress()).toEqual({});
    localStorage.setItem("pagelin.progress", "[1,2]");
    expect(applyProgress([series()])[0].read).toBe(0);
  });
});

describe("the reading log", () => {
  it("counts, keeps eight titles most recent first, and forgets days older than 60", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 5, 30, 12));
    const day = (n: number) => dayKey(new Date(2026, 5, 30 - n, 12));
    localStorage.setItem(
      "pagelin.readingLog",
      JSON.stringify({ [day(61)]: { c: 1, t: [] }, [day(60)]: { c: 2, t: ["Old"] } }),
    );
    const logged = vi.fn();
    window.addEventListener("pagelin:reading-logged", logged);
    logReading("S1");
    logReading("S1");
    for (let i = 2; i <= 9; i++) logReading(`S${i}`);
    logReading("S0", 0);
    logReading("S0", -2);
    window.removeEventListener("pagelin:reading-logged", logged);
    const log = readLog();
    expect(log[dayKey()]).toEqual({ c: 10, t: ["S9", "S8", "S7", "S6", "S5", "S4", "S3", "S2"] });
    expect(Object.keys(log).sort()).toEqual([day(60), dayKey()]);
    expect(logged).toHaveBeenCalledTimes(10);
  });
});

describe("roots and what is kept per root", () => {
  it("falls back to the single-root key and writes both after a change", () => {
    localStorage.setItem("pagelin.root", "/old");
    expect(getRoots()).toEqual(["/old"]);
    expect(addRoot("/new")).toEqual(["/old", "/new"]);
    expect(addRoot("/new")).toEqual(["/old", "/new"]);
    expect(addRoot("")).toEqual(["/old", "/new"]);
    expect(JSON.parse(localStorage.getItem("pagelin.roots")!)).toEqual(["/old", "/new"]);
    expect(localStorage.getItem("pagelin.root")).toBe("/old");
  });

  it.each([
    ['["", "/x", 5]', ["/x"]],
    ["{bad", []],
    ["[]", []],
  ])("reads pagelin.roots %s as %j", (stored, roots) => {
    localStorage.setItem("pagelin.roots", stored);
    expect(getRoots()).toEqual(roots);
  });

  it("falls back to the first root for a download root that was removed, and clears what removal drops", () => {
    addRoot("/a");
    addRoot("/b");
    setDownloadRoot("/b");
    setRemote("/b", { url: "smb://nas/b", user: "", protocol: "smb", label: "nas" });
    setIncludeList("/b", ["X", "X", "Y"]);
    expect(getIncludeList("/b")).toEqual(["X", "Y"]);
    expect(getDownloadRoot()).toBe("/b");
    removeRoot("/b");
    expect(getDownloadRoot()).toBe("/a");
    expect(getRemote("/b")).toBeNull();
    expect(getIncludeList("/b")).toBeNull();
  });

  it.each([
    ["/srv/Manga/", "Manga"],
    ["C:\\Comics\\Shelf", "Shelf"],
    ["/", "/"],
    ["Plain", "Plain"],
  ])("names root %j %j", (path, name) => expect(rootName(path)).toBe(name));

  it("keeps a vanished network root as network and offline", async () => {
    localStorage.setItem("pagelin.library.networkRoots", JSON.stringify(["/mnt/nas", "/gone"]));
    bridge.reply("library_root_info", [
      { path: "/mnt/nas", network: false, online: false, fs: "" },
      { path: "/mnt/share", network: true, online: true, fs: "smb" },
      { path: "/home/m", network: false, online: true, fs: "" },
    ]);
    await refreshRootInfo(["/mnt/nas", "/mnt/share", "/home/m"]);
    expect(rootInfoTable()).toEqual({
      "/mnt/nas": { network: true, online: false, fs: "" },
      "/mnt/share": { network: true, online: true, fs: "smb" },
      "/home/m": { network: false, online: true, fs: "" },
    });
    expect(JSON.parse(localStorage.getItem("pagelin.library.networkRoots")!)).toEqual(["/mnt/nas", "/mnt/share"]);
    bridge.fail("library_root_info", "boom");
    expect(await refreshRootInfo(["/mnt/nas"])).toEqual({});
    expect(rootInfoTable()["/home/m"]).toBeDefined();
  });
});

describe("mapping a summary", () => {
  it("fills the fixed fields, the badge and the display fields", () => {
    const s = mapSummary({
      id: "one-piece",
      title: "One Piece",
      path: "/m/One Piece",
      chapters: 12,
      vols: 2,
      volume_archives: false,
      volumes_estimated: true,
      organized_formats: ["CBZ"],
      chapters_pending: false,
      mtime: 5,
      entries: 3,
    });
    expect(s).toMatchObject({
      author: "Local files",
      genre: "Local",
      status: "Local",
      read: 0,
      kanji: "O",
      volumesEstimated: true,
      organizedFormats: ["CBZ"],
      mtime: 5,
    });
    expect(mapSummary({ ...s, organizedFormats: "x" } as never).organizedFormats).toEqual([]);
    expect(mapSummary(s as never).volumesEstimated).toBe(true);
    expect(displayFields({ ...s, read: 15 })).toMatchObject({
      volsLabel: "",
      chLabel: "12 ch",
      progressW: "100%",
      readShown: 12,
      progressLabel: "12/12",
      continueLabel: "Re-read · Ch.1",
    });
    expect(displayFields({ ...s, read: 1, path: undefined, title: "Two  Words" })).toMatchObject({
      progressW: "8%",
      continueLabel: "Continue · Ch.2",
      path: "~/Manga/Two_Words",
    });
    expect(displayFields({ ...s, chaptersPending: true }).chLabel).toBe("ch pending");
    for (const [vols, label] of [
      [1, "1 vol"],
      [2, "2 vols"],
    ] as const)
      expect(displayFields({ ...s, vols, volumesEstimated: false }).volsLabel).toBe(label);
    expect(displayFields({ ...s, volumeArchives: true, volumesEstimated: false }).chLabel).toBe("");
    expect(displayFields({ ...s, chapters: 0 }).progressW).toBe("0%");
  });

  it.each([
    ["進撃の巨人", "進"],
    ["Re:ｱｲ", "ｱ"],
    ["  zeta", "Z"],
    ["", "?"],
  ])("badges %j as %j", (title, badge) => expect(badgeOf(title)).toBe(badge));

  it("picks the colour from an unsigned 31-hash of the id", () => {
    expect(badgeColour("")).toBe("#2b3340");
    expect(badgeColour("a")).toBe("#3a2a2c");
    expect(badgeColour("the-quiet-orbit-of-lanterns")).toBe("#2e2838");
    expect(badgeColour("進撃")).toBe("#33271f");
  });
});

describe("the library cache", () => {
  const list = [series()];

  it("prefers the key-value store and copies a non-empty mirror into it", async () => {
    localStorage.setItem("pagelin.library", JSON.stringify(list));
    expect(await loadLibraryCache()).toEqual(list);
    expect(await kvGet("library")).toEqual(list);
    await kvPut("library", [null, 7, { id: "x" }, ...list]);
    expect(await loadLibraryCache()).toEqual(list);
    await kvPut("library", []);
    expect(await loadLibraryCache()).toEqual([]);
  });

  it("still reaches the key-value store when the mirror does not fit, after dropping the catalogue keys", async () => {
    localStorage.setItem("pagelin.catalog", "big");
    localStorage.setItem("pagelin.catalog.ts", "1");
    localStorage.setItem("pagelin.catalog.index", "{}");
    const real = Storage.prototype.setItem;
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(function (this: Storage, k: string, v: string) {
      if (k === "pagelin.library") throw new DOMException("full", "QuotaExceededError");
      return real.call(this, k, v);
    });
    await saveLibraryCache(list);
    expect(localStorage.getItem("pagelin.catalog")).toBeNull();
    expect(localStorage.getItem("pagelin.catalog.ts")).toBeNull();
    expect(localStorage.getItem("pagelin.catalog.index")).toBeNull();
    expect(await kvGet("library")).toEqual(list);
  });

  it("serves the mirror when the database is unavailable, and logs a failed save", async () => {
    const idb = globalThis.indexedDB;
    vi.stubGlobal("indexedDB", undefined);
    freshModuleState();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    try {
      localStorage.setItem("pagelin.library", "not json");
      expect(await loadLibraryCache()).toBeNull();
      await saveLibraryCache(list);
      expect(await loadLibraryCache()).toEqual(list);
      expect(error.mock.calls[0][0]).toBe("Could not save the library cache to IndexedDB:");
    } finally {
      vi.stubGlobal("indexedDB", idb);
      freshModuleState();
    }
  });
});
