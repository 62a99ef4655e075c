// The scan driver against scripted back-end commands and events.
import "fake-indexeddb/auto";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { loadLibraryCache, saveLibraryCache } from "../src/library/cache";
import {
  isLibraryScanRunning,
  lastScanStopped,
  rescanSeries,
  scanLibrary,
  stopLibraryScan,
} from "../src/library/scanDriver";
import { mapSummary } from "../src/library/series";
import type { FolderStamp, LibrarySeries, ScanProgress, SeriesSummary } from "../src/library/types";
import { kvDelete } from "../src/store/kv";
import { bridge, deferred, flush } from "./fakeBridge";

/** A scripted disk: the folders of each root with stamps, and what summarising each folder gives. */
interface Disk {
  roots: Record<string, FolderStamp[] | "offline">;
  series: Record<string, Partial<SeriesSummary> | null>;
  fs?: Record<string, string>;
}

const name = (p: string) => p.slice(p.lastIndexOf("/") + 1);
const summary = (path: string, over: Partial<SeriesSummary> = {}): SeriesSummary => ({
  id: name(path)
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-"),
  title: name(path),
  path,
  chapters: 3,
  vols: 1,
  mtime: 10,
  entries: 3,
  ...over,
});

function script(disk: Disk) {
  bridge
    .reply("library_scan_begin", null)
    .reply("library_scan_stop", null)
    .on("library_root_info", ({ roots }) =>
      (roots as string[]).map((path) => ({
        path,
        network: false,
        online: disk.roots[path] !== "offline",
        fs: disk.fs?.[path] ?? "",
      })),
    )
    .on("scan_library_stat", ({ root }) => {
      const listing = disk.roots[root as string];
      if (!listing || listing === "offline") return Promise.reject(`Not a folder: ${root}`);
      return listing;
    })
    .on("scan_series_paths_shallow", ({ paths }) =>
      (paths as string[]).flatMap((p) => (disk.series[p] ? [summary(p, disk.series[p]!)] : [])),
    )
    .on("scan_series_paths", ({ paths }) =>
      (paths as string[]).flatMap((p) =>
        disk.series[p] ? [summary(p, { ...disk.series[p]!, chapters_pending: false, chapters: 9 })] : [],
      ),
    )
    .on("scan_series", ({ path }) =>
      disk.series[path as string] ? summary(path as string, disk.series[path as string]!) : null,
    );
}

const stamp = (path: string, mtime = 10, entries = 3): FolderStamp => ({ path, mtime, entries });
const cached = (path: string, over: Partial<LibrarySeries> = {}): LibrarySeries => ({
  ...mapSummary(summary(path)),
  rootPath: path.slice(0, path.lastIndexOf("/")),
  ...over,
});
const sentPaths = (cmd: string) => bridge.callsOf(cmd).flatMap((c) => c.args!.paths as string[]);
const paths = (list: LibrarySeries[]) => list.map((s) => s.path);

beforeEach(async () => {
  bridge.reset();
  await kvDelete("library").catch(() => {});
});
afterEach(() => {});

describe("the scan queue", () => {
  it("runs one more scan for three calls made during a scan, with the third call's roots, and answers all three", async () => {
    script({ roots: { "/r1": [stamp("/r1/A")], "/r4": [stamp("/r4/D")] }, series: { "/r1/A": {}, "/r4/D": {} } });
    const gate = deferred();
    bridge.on("scan_series_paths_shallow", async ({ paths }) => {
      await gate.promise;
      return (paths as string[]).map((p) => summary(p));
    });
    const first = scanLibrary(["/r1"]);
    await flush();
    expect(isLibraryScanRunning()).toBe(true);
    const queued = [scanLibrary(["/r2"]), scanLibrary(["/r3"]), scanLibrary(["/r4"])];
    gate.resolve();
    expect(paths(await first)).toEqual(["/r1/A"]);
    const results = await Promise.all(queued);
    for (const r of results) expect(paths(r)).toEqual(["/r4/D"]);
    expect(bridge.callsOf("scan_library_stat").map((c) => c.args!.root)).toEqual(["/r1", "/r4"]);
    expect(isLibraryScanRunning()).toBe(false);
  });

  it("gives queued callers the stopped scan's result and starts nothing more", async () => {
    script({ roots: { "/r1": [stamp("/r1/A"), stamp("/r1/B")] }, series: { "/r1/A": {}, "/r1/B": {} } });
    const gate = deferred();
    bridge.on("scan_series_paths_shallow", async () => {
      await gate.promise;
      return [summary("/r1/A")];
    });
    const first = scanLibrary(["/r1"]);
    await flush();
    const queued = scanLibrary(["/r1"], undefined, { force: true });
    stopLibraryScan();
    gate.resolve();
    const [a, b] = await Promise.all([first, queued]);
    expect(b).toEqual(a);
    expect(paths(a)).toEqual(["/r1/A"]);
    expect(bridge.callsOf("library_scan_stop")).toHaveLength(1);
    expect(bridge.callsOf("scan_library_stat")).toHaveLength(1);
    expect(lastScanStopped()).toBe(true);
    // A stopped scan leaves the empty-folder stamps alone.
    expect(localStorage.getItem("pagelin.library.empty")).toBeNull();
    await scanLibrary(["/r1"]);
    expect(lastScanStopped()).toBe(false);
  });

  it("does nothing when stopped with no scan running", () => {
    stopLibraryScan();
    expect(bridge.callsOf("library_scan_stop")).toEqual([]);
  });

  it("lets a request queued behind a failing scan still run", async () => {
    script({ roots: { "/r1": [stamp("/r1/A")] }, series: { "/r1/A": {} } });
    // A failure outside the per-root commands rejects the running scan.
    vi.spyOn(await import("../src/library/rootInfo"), "refreshRootInfo").mockRejectedValueOnce(new Error("broken"));
    const first = scanLibrary(["/r1"]);
    const queued = scanLibrary(["/r1"]);
    await expect(first).rejects.toThrow("broken");
    expect(paths(await queued)).toEqual(["/r1/A"]);
  });
});

describe("the incremental scan", () => {
  it("sends only folders whose stamp changed, and keeps unchanged cached records as they were", async () => {
    const kept = cached("/lib/Kept", { id: "kept-7", bg: "#123456", mtime: 10, entries: 3, coverImage: "c.jpg" });
    const changed = cached("/lib/Changed", { id: "changed-3", bg: "#abcdef", mtime: 1, entries: 1 });
    await saveLibraryCache([kept, changed]);
    script({
      roots: { "/lib": [stamp("/lib/Kept"), stamp("/lib/Changed", 20, 4), stamp("/lib/New")] },
      series: { "/lib/Kept": {}, "/lib/Changed": { chapters: 4 }, "/lib/New": {} },
    });
    const list = await scanLibrary(["/lib"]);
    expect(sentPaths("scan_series_paths_shallow")).toEqual(["/lib/Changed", "/lib/New"]);
    const by = Object.fromEntries(list.map((s) => [s.path, s]));
    expect(by["/lib/Kept"]).toEqual({ ...kept, rootPath: "/lib", offline: false });
    expect(by["/lib/Changed"]).toMatchObject({ id: "changed-3", bg: "#abcdef", chapters: 4, mtime: 10 });
    expect(by["/lib/New"]).toMatchObject({ id: "new", rootPath: "/lib", offline: false });
    expect(paths((await loadLibraryCache())!)).toEqual(["/lib/Changed", "/lib/Kept", "/lib/New"]);
    expect(JSON.parse(localStorage.getItem("pagelin.roots")!)).toEqual(["/lib"]);
  });

  it("drops a folder that stopped being a series and does not send it again while its stamp holds", async () => {
    await saveLibraryCache([cached("/lib/Gone", { mtime: 1, entries: 1 }), cached("/lib/Stay")]);
    const disk: Disk = {
      roots: { "/lib": [stamp("/lib/Gone", 30, 0), stamp("/lib/Stay")] },
      series: { "/lib/Stay": {} },
    };
    script(disk);
    expect(paths(await scanLibrary(["/lib"]))).toEqual(["/lib/Stay"]);
    expect(JSON.parse(localStorage.getItem("pagelin.library.empty")!)).toEqual({
      "/lib/Gone": { mtime: 30, entries: 0 },
    });
    bridge.calls = [];
    const progress: ScanProgress[] = [];
    await scanLibrary(["/lib"], (p) => progress.push(p));
    expect(bridge.callsOf("scan_series_paths_shallow")).toEqual([]);
    expect(progress).toEqual([{ done: 1, total: 1, label: "" }]);
    // A new stamp sends it again; a forced scan sends everything.
    disk.roots["/lib"] = [stamp("/lib/Gone", 31, 1), stamp("/lib/Stay")];
    await scanLibrary(["/lib"]);
    expect(sentPaths("scan_series_paths_shallow")).toEqual(["/lib/Gone"]);
    bridge.calls = [];
    await scanLibrary(["/lib"], undefined, { force: true });
    expect(sentPaths("scan_series_paths_shallow")).toEqual(["/lib/Gone", "/lib/Stay"]);
  });

  it("makes a new series' id unique with -2, -3", async () => {
    await saveLibraryCache([cached("/a/One Piece", { id: "one-piece" })]);
    script({
      roots: { "/a": [stamp("/a/One Piece")], "/b": [stamp("/b/One-Piece"), stamp("/b/one piece")] },
      series: { "/a/One Piece": {}, "/b/One-Piece": {}, "/b/one piece": {} },
    });
    const list = await scanLibrary(["/a", "/b"]);
    expect(Object.fromEntries(list.map((s) => [s.path, s.id]))).toEqual({
      "/a/One Piece": "one-piece",
      "/b/One-Piece": "one-piece-2",
      "/b/one piece": "one-piece-3",
    });
  });

  it("keeps an offline root's cached series in its place, marked offline, and goes on with the others", async () => {
    await saveLibraryCache([cached("/nas/Far"), cached("/nas/Away", { rootPath: undefined })]);
    script({ roots: { "/home": [stamp("/home/Near")], "/nas": "offline" }, series: { "/home/Near": {} } });
    const list = await scanLibrary(["/nas", "/home"]);
    expect(list.map((s) => [s.path, s.offline, s.rootPath])).toEqual([
      ["/nas/Away", true, "/nas"],
      ["/nas/Far", true, "/nas"],
      ["/home/Near", false, "/home"],
    ]);
    expect(bridge.callsOf("scan_library_stat").map((c) => c.args!.root)).toEqual(["/home"]);
  });

  it("treats a root whose listing fails like an offline root", async () => {
    await saveLibraryCache([cached("/x/Kept")]);
    script({ roots: {}, series: {} });
    const list = await scanLibrary(["/x"]);
    expect(list.map((s) => [s.path, s.offline])).toEqual([["/x/Kept", true]]);
  });

  it("gives a folder listed under two roots to the first, also while it is new", async () => {
    script({ roots: { "/one": [stamp("/shared/S")], "/two": [stamp("/shared/S")] }, series: { "/shared/S": {} } });
    const list = await scanLibrary(["/one", "/two"]);
    expect(list.map((s) => [s.path, s.rootPath])).toEqual([["/shared/S", "/one"]]);
    expect(bridge.callsOf("scan_series_paths_shallow").map((c) => c.args!.root)).toEqual(["/one"]);
  });

  it("goes on with the other roots when one root's summaries fail, keeping that root's cached records", async () => {
    await saveLibraryCache([cached("/bad/Old", { mtime: 1 })]);
    script({ roots: { "/bad": [stamp("/bad/Old")], "/good": [stamp("/good/G")] }, series: { "/good/G": {} } });
    bridge.on("scan_series_paths_shallow", ({ root, paths }) =>
      root === "/bad" ? Promise.reject("pool failed") : (paths as string[]).map((p) => summary(p)),
    );
    const list = await scanLibrary(["/bad", "/good"]);
    expect(list.map((s) => [s.path, s.mtime])).toEqual([
      ["/bad/Old", 1],
      ["/good/G", 10],
    ]);
  });

  it("reads pending chapters in full, except on WebDAV roots, and reports phases", async () => {
    script({
      roots: { "/loc": [stamp("/loc/P")], "/dav": [stamp("/dav/Q")] },
      series: { "/loc/P": { chapters_pending: true }, "/dav/Q": { chapters_pending: true } },
      fs: { "/dav": "webdav" },
    });
    const seen: ScanProgress[] = [];
    bridge.on("scan_series_paths", ({ root, paths }) => {
      bridge.emit("scan:progress", { root, done: 1, total: 1, label: "P" });
      return (paths as string[]).map((p) => summary(p, { chapters: 9 }));
    });
    const list = await scanLibrary(["/loc", "/dav"], (p) => seen.push(p));
    expect(bridge.callsOf("scan_series_paths").map((c) => [c.args!.root, c.args!.paths])).toEqual([
      ["/loc", ["/loc/P"]],
    ]);
    expect(list.map((s) => [s.path, s.chapters, s.chaptersPending])).toEqual([
      ["/loc/P", 9, false],
      ["/dav/Q", 3, true],
    ]);
    expect(seen).toEqual([{ root: "/loc", done: 1, total: 1, label: "P", phase: "chapters" }]);
  });

  it("merges batches as they arrive and shows them at most every 400 ms", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    try {
      script({ roots: { "/lib": [stamp("/lib/A"), stamp("/lib/B"), stamp("/lib/C")] }, series: {} });
      const gate = deferred();
      bridge.on("scan_series_paths_shallow", async ({ paths }) => {
        await gate.promise;
        return (paths as string[]).map((p) => summary(p));
      });
      const partials: string[][] = [];
      const done = scanLibrary(["/lib"], undefined, { onPartial: (l) => partials.push(paths(l) as string[]) });
      await vi.waitFor(() => expect(bridge.callsOf("scan_series_paths_shallow")).toHaveLength(1));
      bridge.emit("scan:batch", { root: "/lib", items: [summary("/lib/A")] });
      bridge.emit("scan:batch", { root: "/lib", items: [summary("/lib/B")] });
      expect(partials).toEqual([["/lib/A"]]);
      vi.advanceTimersByTime(399);
      expect(partials).toHaveLength(1);
      vi.advanceTimersByTime(1);
      expect(partials).toEqual([["/lib/A"], ["/lib/A", "/lib/B"]]);
      gate.resolve();
      const list = await done;
      expect(paths(list)).toEqual(["/lib/A", "/lib/B", "/lib/C"]);
      expect(partials.at(-1)).toEqual(["/lib/A", "/lib/B", "/lib/C"]);
      expect(bridge.listenerCount()).toBe(0);
    } finally {
      vi.useRealTimers();
    }
  });

  it("applies a series' include list to what is listed and what stays cached", async () => {
    localStorage.setItem("pagelin.library.include", JSON.stringify({ "/lib": ["Want"] }));
    await saveLibraryCache([cached("/lib/Want"), cached("/lib/Skip")]);
    script({ roots: { "/lib": "offline" }, series: {} });
    expect(paths(await scanLibrary(["/lib"]))).toEqual(["/lib/Want"]);
  });
});

describe("re-scanning one series", () => {
  it("replaces the cached record keeping its id and colour, and answers null for a folder without chapters", async () => {
    await saveLibraryCache([cached("/lib/S", { id: "s-2", bg: "#000000", chapters: 1 })]);
    script({ roots: {}, series: { "/lib/S": { chapters: 7 } } });
    const fresh = await rescanSeries("/lib/S");
    expect(fresh).toMatchObject({ id: "s", chapters: 7 });
    expect((await loadLibraryCache())![0]).toMatchObject({ id: "s-2", bg: "#000000", chapters: 7 });
    expect(await rescanSeries("/lib/None")).toBeNull();
  });
});
