// The library hook: scan status, folder actions and the automatic rescans.
import "fake-indexeddb/auto";
import { act, render } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ConfirmRequest, ConfirmResult } from "../src/controls/confirm";
import { scanStatusText } from "../src/library/scanStatus";
import type { LibrarySeries, ScanProgress } from "../src/library/types";
import { useLibraryFolders, type LibraryFolders } from "../src/library/useLibraryFolders";
import { enqueue } from "../src/jobs/jobQueue";
import { kvDelete } from "../src/store/kv";
import { bridge, deferred, flush } from "./fakeBridge";

describe("the scan status", () => {
  it.each<[ScanProgress | null, string]>([
    [null, ""],
    [{ root: "/m/Manga", done: 10, total: 10, label: "x" }, ""],
    [{ root: "/m/Manga", done: 0, total: 0, label: "" }, ""],
    [{ root: "/m/Manga", done: 3, total: 10, label: "One Piece" }, "Scanning Manga — 3/10 · One Piece"],
    [{ root: "D:\\Comics\\Manga", done: 3, total: 10, label: "" }, "Scanning Manga — 3/10"],
    [{ root: "/m/Manga", done: 3, total: 10, label: "One Piece", phase: "find" }, "Finding series — 3/10 · One Piece"],
    [{ root: "/m/Manga", done: 1, total: 4, label: "", phase: "chapters" }, "Reading chapters — 1/4"],
  ])("%j reads %j", (p, text) => expect(scanStatusText(p)).toBe(text));
});

interface Rig {
  hook: () => LibraryFolders;
  source: LibrarySeries[][];
  confirms: ConfirmRequest[];
  toasts: [string, string | undefined][];
  views: string[];
  unmount: () => void;
}

function rig(answers: ConfirmResult[] = []): Rig {
  let current!: LibraryFolders;
  const r: Omit<Rig, "unmount"> = { hook: () => current, source: [], confirms: [], toasts: [], views: [] };
  function Probe() {
    current = useLibraryFolders({
      setSource: (l) => r.source.push(typeof l === "function" ? l(r.source.at(-1) ?? []) : l),
      setSeriesVolumes: () => {},
      setView: (v) => r.views.push(v),
      askConfirm: async (req) => {
        r.confirms.push(req);
        return answers.shift() ?? false;
      },
      toast: (m, k) => r.toasts.push([m, k]),
    });
    return null;
  }
  const { unmount } = render(<Probe />);
  return { ...r, unmount };
}

/** Roots whose folders are all series; each stat lists one folder per root. */
function scriptDisk(gate?: Promise<void>) {
  bridge
    .reply("library_scan_begin", null)
    .reply("library_scan_stop", null)
    .reply("watch_library", null)
    .on("library_root_info", ({ roots }) =>
      (roots as string[]).map((path) => ({ path, network: false, online: true, fs: "" })),
    )
    .on("scan_library_stat", ({ root }) => [
      { path: `${root}/S1`, mtime: 1, entries: 1 },
      { path: `${root}/S2`, mtime: 1, entries: 1 },
    ])
    .on("scan_series_paths_shallow", async ({ paths }) => {
      const list = paths as string[];
      if (gate) {
        await gate;
        return list.slice(0, 1).map((p) => ({ id: p, title: p, path: p, chapters: 1, vols: 1, mtime: 1, entries: 1 }));
      }
      return list.map((p) => ({ id: p, title: p, path: p, chapters: 1, vols: 1, mtime: 1, entries: 1 }));
    });
}

const scansStarted = () => bridge.callsOf("library_scan_begin").length;

beforeEach(async () => {
  bridge.reset();
  await kvDelete("library").catch(() => {});
});
afterEach(() => {
  vi.useRealTimers();
});

describe("folder actions", () => {
  it("asks after a stopped add, counting what made it in; removing it rescans the others without asking again", async () => {
    localStorage.setItem("pagelin.roots", JSON.stringify(["/old"]));
    const gate = deferred();
    scriptDisk(gate.promise);
    const r = rig([false]);
    let added!: Promise<boolean>;
    act(() => void (added = r.hook().addLibraryFolder("/new/Manga")));
    await vi.waitFor(() => expect(bridge.callsOf("scan_series_paths_shallow").length).toBeGreaterThan(0));
    expect(r.hook().scanning).toBe(true);
    act(() => r.hook().stopScan());
    expect(r.hook().scanStatus).toBe("Stopping…");
    gate.resolve();
    await act(async () => void (await added));
    expect(r.views).toEqual(["library"]);
    expect(r.confirms).toHaveLength(1);
    expect(r.confirms[0]).toMatchObject({
      title: "Scan stopped",
      body: "0 series from Manga made it in before you stopped. Keep the library? The rest comes in on the next scan — or choose its series from the sidebar to bring in only some.",
      detail: "/new/Manga",
      okLabel: "Keep it",
      cancelLabel: "Remove library",
    });
    expect(JSON.parse(localStorage.getItem("pagelin.roots")!)).toEqual(["/old"]);
    expect(r.hook().roots).toEqual(["/old"]);
    expect(r.hook().scanning).toBe(false);
    expect(r.hook().scanStatus).toBe("");
  });

  it("keeps a stopped add on Keep it, with the count of series that came in", async () => {
    const gate = deferred();
    scriptDisk(gate.promise);
    bridge.on("scan_series_paths_shallow", async ({ paths }) => {
      bridge.emit("scan:batch", {
        root: "/lib",
        items: [{ id: "a", title: "A", path: (paths as string[])[0], chapters: 1, vols: 1 }],
      });
      await gate.promise;
      return [];
    });
    const r = rig([true]);
    let added!: Promise<boolean>;
    act(() => void (added = r.hook().addLibraryFolder("/lib", null, ["S1"])));
    await vi.waitFor(() => expect(bridge.callsOf("scan_series_paths_shallow").length).toBe(1));
    act(() => r.hook().stopScan());
    gate.resolve();
    await act(async () => expect(await added).toBe(true));
    expect(String(r.confirms[0].body)).toMatch(/^1 series from lib made it in/);
    expect(r.hook().roots).toEqual(["/lib"]);
    expect(JSON.parse(localStorage.getItem("pagelin.library.include")!)).toEqual({ "/lib": ["S1"] });
  });

  it("refuses a typed folder that isn't there, saying so and adding nothing", async () => {
    localStorage.setItem("pagelin.roots", JSON.stringify(["/lib/Manga"]));
    scriptDisk();
    bridge.on("scan_library_stat", ({ root }) => {
      if (root === "/home/u/Mangaa") throw "Not a folder: /home/u/Mangaa";
      return [];
    });
    const r = rig();
    let added!: boolean;
    await act(async () => void (added = await r.hook().addLibraryFolder("/home/u/Mangaa")));
    expect(added).toBe(false);
    expect(r.toasts).toEqual([["Folder not found: /home/u/Mangaa", "error"]]);
    expect(r.hook().roots).toEqual(["/lib/Manga"]);
    expect(JSON.parse(localStorage.getItem("pagelin.roots")!)).toEqual(["/lib/Manga"]);
    expect(scansStarted()).toBe(0);
  });

  it("removes a folder only after confirmation and clears it as the selected root", async () => {
    localStorage.setItem("pagelin.roots", JSON.stringify(["/a", "/b"]));
    scriptDisk();
    const r = rig([false, true]);
    act(() => r.hook().setSelectedRoot("/b"));
    await act(() => r.hook().removeLibraryFolder("/b"));
    expect(r.hook().roots).toEqual(["/a", "/b"]);
    expect(r.confirms[0]).toMatchObject({
      title: "Remove library",
      okLabel: "Remove",
      cancelLabel: "Cancel",
      danger: true,
      detail: "/b",
    });
    await act(() => r.hook().removeLibraryFolder("/b"));
    expect(r.hook().roots).toEqual(["/a"]);
    expect(r.hook().selectedRoot).toBeNull();
    expect(bridge.callsOf("scan_library_stat").map((c) => c.args!.root)).toEqual(["/a"]);
    expect(r.source.at(-1)!.map((s) => s.path)).toEqual(["/a/S1", "/a/S2"]);
  });

  it("does not claim to stop when nothing runs", () => {
    scriptDisk();
    const r = rig();
    act(() => r.hook().stopScan());
    expect(r.hook().scanStatus).toBe("");
    expect(bridge.callsOf("library_scan_stop")).toEqual([]);
  });

  it("points the watcher at the roots on mount and whenever they change", async () => {
    localStorage.setItem("pagelin.roots", JSON.stringify(["/a", ""]));
    scriptDisk();
    const r = rig();
    await flush();
    await act(() => r.hook().addLibraryFolder("/b"));
    await flush();
    expect(bridge.callsOf("watch_library").map((c) => c.args!.roots)).toEqual([["/a"], ["/a", "/b"]]);
  });

  it("tells how a series re-scan went", async () => {
    scriptDisk();
    bridge.on("scan_series", ({ path }) =>
      path === "/lib/S"
        ? { id: "s", title: "S", path, chapters: 2, vols: 1 }
        : path === "/lib/E"
          ? null
          : Promise.reject("Not a folder: /lib/X"),
    );
    const r = rig();
    r.source.push([{ id: "kept", bg: "#111111", title: "S", path: "/lib/S", chapters: 1 } as LibrarySeries]);
    await act(() => r.hook().rescanOne({ path: "/lib/S" }));
    await act(() => r.hook().rescanOne({ path: "/lib/S" }, { quiet: true }));
    await act(() => r.hook().rescanOne({ path: "/lib/E" }));
    await act(() => r.hook().rescanOne({ path: "/lib/X" }));
    await act(() => r.hook().rescanOne({}));
    expect(r.toasts).toEqual([
      ["Series re-scanned.", "success"],
      ["No chapters found in this folder.", "info"],
      ["Not a folder: /lib/X", "error"],
      ["Re-scan needs the desktop app with this series on disk.", "info"],
    ]);
    expect(r.source.at(-1)![0]).toMatchObject({ id: "kept", bg: "#111111", chapters: 2 });
    expect(r.hook().scanning).toBe(false);
  });
});

describe("automatic rescans", () => {
  beforeEach(() => {
    localStorage.setItem("pagelin.roots", JSON.stringify(["/lib"]));
    scriptDisk();
  });

  it("rescan once, 500 ms after the last of several changes", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const r = rig();
    await act(() => vi.advanceTimersByTimeAsync(10));
    expect(bridge.listenerCount("library:changed")).toBe(1);
    for (let i = 0; i < 3; i++) {
      act(() => bridge.emit("library:changed", null));
      await act(() => vi.advanceTimersByTimeAsync(200));
    }
    expect(scansStarted()).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(scansStarted()).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(scansStarted()).toBe(1);
    expect(r.source.at(-1)!.map((s) => s.path)).toEqual(["/lib/S1", "/lib/S2"]);
  });

  it("wait for the job queue to empty, then run once", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    rig();
    await act(() => vi.advanceTimersByTimeAsync(10));
    const job = deferred();
    const done = enqueue("organize", "Organize S1", () => job.promise);
    for (let i = 0; i < 3; i++) {
      act(() => bridge.emit("library:changed", null));
      await act(() => vi.advanceTimersByTimeAsync(600));
    }
    expect(scansStarted()).toBe(0);
    job.resolve();
    await act(async () => {
      await done;
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(scansStarted()).toBe(1);
  });

  it("ignore events after the hook ends", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const r = rig();
    await act(() => vi.advanceTimersByTimeAsync(10));
    act(() => bridge.emit("library:changed", null));
    r.unmount();
    bridge.emit("library:changed", null);
    await vi.advanceTimersByTimeAsync(1000);
    expect(scansStarted()).toBe(0);
    expect(bridge.listenerCount("library:changed")).toBe(0);
  });
});
