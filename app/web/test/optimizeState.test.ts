// The Optimize state against a scripted back end: sources and recommendations, CPU use, previews, runs with
// their toasts, savings and history, undo, profiles, multi-series runs, stored values, and the view's arithmetic.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { OptimizeState, type OptimizeDeps } from "../src/optimize/optimizeState";
import { estimateBytes, nextTimeLeft, type TimeLeft } from "../src/optimize/estimate";
import { optimizeArgs, type OptimizeResult } from "../src/api/optimize";
import { HISTORY_LIMIT, type OptimizeRun } from "../src/optimize/records";
import { formatDuration, formatSaving, formatSize } from "../src/controls/format";
import { enqueue } from "../src/jobs/jobQueue";
import type { ConfirmRequest } from "../src/controls/confirm";
import { bridge, deferred, flush } from "./fakeBridge";

const SERIES = "/lib/Berserk";

const result = (over: Partial<OptimizeResult> = {}): OptimizeResult => ({
  output_dir: `${SERIES}/optimized images (webp)`,
  files: 6,
  images: 6,
  skipped: 0,
  failed: 0,
  cancelled: false,
  input_bytes: 1000,
  output_bytes: 600,
  volumes: [],
  ...over,
});

const analysis = (width: number, height = 1500) => ({
  files: 6,
  total_bytes: 6000,
  average_bytes: 1000,
  dimensions: [{ width, height, files: 6 }],
});

function script({ cores = 8 as number | null } = {}) {
  bridge.reset();
  bridge
    .reply("set_keep_awake", null)
    .reply("cancel_optimize", null)
    .reply("optimize_units", [])
    .reply("analyze_images", analysis(1800))
    .reply("preview_optimization", { samples: [], input_bytes: 100, output_bytes: 50 })
    .reply("optimize_images", result())
    .reply("undo_optimize", null);
  if (cores === null) bridge.fail("cpu_count", "no");
  else bridge.reply("cpu_count", cores);
}

function make(over: Partial<OptimizeDeps> = {}) {
  const toasts: [string, string][] = [];
  const log: unknown[][] = [];
  const undone: string[] = [];
  let clock = 1_000_000;
  const st = new OptimizeState({
    toast: (t, k) => void toasts.push([t, k]),
    askConfirm: vi.fn(async () => "Mine"),
    logActivity: (...a) => void log.push(a),
    undoneActivity: (dir) => void undone.push(dir),
    now: () => clock,
    pickFolder: async () => "",
    ...over,
  });
  return { st, toasts, log, undone, tick: (ms: number) => (clock += ms) };
}

/** A state whose source is the series, analysed, with the cores known. */
async function ready(over: Partial<OptimizeDeps> = {}) {
  const m = make(over);
  m.st.seedFromSeries({ path: SERIES, title: "Berserk" });
  await flush();
  return m;
}

const stored = (key: string) => JSON.parse(localStorage.getItem(`pagelin.optimize.${key}`) ?? "null");

beforeEach(() => {
  // Every test's timers are its own: a preview a previous test left scheduled must not reach this one's
  // back end. The fake clock follows the real one, so waits on real time still end.
  vi.useFakeTimers({ shouldAdvanceTime: true });
  script();
});
afterEach(() => vi.useRealTimers());

describe("choosing the source", () => {
  it.each([
    [3000, { format: "webp", quality: 82, maxWidth: 2400, maxHeight: 0 }],
    [1800, { format: "webp", quality: 82, maxWidth: 0, maxHeight: 0 }],
  ])("recommends for pages %i px wide", async (width, want) => {
    bridge.reply("analyze_images", analysis(width));
    const { st } = await ready();
    const s = st.get();
    expect({ format: s.format, quality: s.quality, maxWidth: s.maxWidth, maxHeight: s.maxHeight }).toEqual(want);
    expect(bridge.callsOf("optimize_units").map((c) => c.args)).toEqual([{ path: SERIES }]);
  });

  it("applies nothing for a folder of volumes only, and a second seed keeps the first source", async () => {
    bridge.reply("analyze_images", { files: 0, total_bytes: 0, average_bytes: 0, dimensions: [] });
    const { st } = await ready();
    expect(st.get().maxWidth).toBe(1600);
    st.seedFromSeries({ path: "/lib/Other", title: "Other" });
    expect(st.get().optPath).toBe(SERIES);
  });

  it("shows the analysis' sentence for a missing folder", async () => {
    bridge.fail("analyze_images", `Not a folder: ${SERIES}`);
    const { st } = await ready();
    expect(st.get().error).toBe(`Not a folder: ${SERIES}`);
    expect(st.get().analysis).toBeNull();
  });

  it("lists the series of a browsed folder, and analyses a folder that has none", async () => {
    bridge.reply("organize_candidates", [{ title: "A", path: "/in/A", chapters: 3, organized: false }]);
    const a = make({ pickFolder: async () => "/in" });
    await a.st.chooseOptimizeFolder();
    expect(a.st.get()).toMatchObject({
      optRootPath: "/in",
      optPath: "",
      candidates: [{ path: "/in/A", optimized: false }],
    });
    expect(bridge.callsOf("analyze_images")).toEqual([]);

    bridge.fail("organize_candidates", "Not a folder: /pages");
    const b = make({ pickFolder: async () => "/pages" });
    await b.st.chooseOptimizeFolder();
    expect(b.st.get()).toMatchObject({ optPath: "/pages", candidates: [], error: "" });
    expect(bridge.callsOf("analyze_images").map((c) => c.args)).toEqual([{ path: "/pages" }]);
  });

  it("drops the unit list of a source the user has left", async () => {
    const first = deferred<unknown>();
    bridge.on("optimize_units", ({ path }) => (path === "/a" ? first.promise : [{ key: "b1" }]));
    const { st } = make();
    st.chooseOptimizeCandidate({ path: "/a" });
    st.chooseOptimizeCandidate({ path: "/b" });
    await flush();
    first.resolve([{ key: "a1" }]);
    await flush();
    expect(st.get().units).toEqual([{ key: "b1" }]);
  });
});

describe("threads", () => {
  it.each<[string, number | null, string | null, number]>([
    ["8 cores, nothing stored", 8, null, 4],
    ["8 cores, 12 stored", 8, "12", 7],
    ["1 core", 1, null, 1],
    ["a failed cpu_count", null, null, 1],
    ["a stored value that is not a number", 8, "lots", 4],
  ])("%s: jobs get the thread count that fits", async (_, cores, kept, want) => {
    script({ cores });
    if (kept !== null) localStorage.setItem("pagelin.optimize.threads", kept);
    const { st } = await ready();
    await st.runOptimize();
    expect(bridge.callsOf("optimize_images")[0].args?.threads).toBe(want);
    // The start value is not stored; setting the count is.
    expect(localStorage.getItem("pagelin.optimize.threads")).toBe(kept);
    st.setThreads(3);
    expect(localStorage.getItem("pagelin.optimize.threads")).toBe("3");
  });
});

describe("previews", () => {
  it("sends one request for rapid slider moves, and ignores a late answer to an older one", async () => {
    vi.useFakeTimers();
    const answers: ((v: unknown) => void)[] = [];
    bridge.on("preview_optimization", () => new Promise((res) => answers.push(res)));
    // No pages to recommend for: only the test moves the settings.
    bridge.reply("analyze_images", { files: 0, total_bytes: 0, average_bytes: 0, dimensions: [] });
    const { st } = make();
    st.chooseOptimizeCandidate({ path: SERIES });
    await vi.advanceTimersByTimeAsync(PREVIEW_SETTLE);
    expect(bridge.callsOf("preview_optimization")).toHaveLength(1);
    for (const q of [70, 60, 50, 40]) {
      st.setQuality(q);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(st.get().previewing).toBe(true);
    await vi.advanceTimersByTimeAsync(300);
    // Only the resting value was sampled, once.
    const sent = bridge.callsOf("preview_optimization").map((c) => c.args?.quality);
    expect(sent.filter((q) => q !== 80)).toEqual([40]);
    const last = answers.length - 1;
    answers[last]({ samples: [], input_bytes: 100, output_bytes: 40 });
    await vi.advanceTimersByTimeAsync(0);
    answers[0]({ samples: [], input_bytes: 100, output_bytes: 90 });
    await vi.advanceTimersByTimeAsync(0);
    expect(st.get()).toMatchObject({ preview: { output_bytes: 40 }, previewing: false });
  });

  it("leaves no preview and no message when the sample fails", async () => {
    vi.useFakeTimers();
    bridge.fail("preview_optimization", "Could not decode image: bad");
    const { st } = make();
    st.chooseOptimizeCandidate({ path: SERIES });
    await vi.advanceTimersByTimeAsync(PREVIEW_SETTLE);
    expect(st.get()).toMatchObject({ preview: null, previewing: false });
    await vi.advanceTimersByTimeAsync(0);
    expect(st.get().error).toBe("");
  });
});
const PREVIEW_SETTLE = 401;

describe("a run on the source", () => {
  it("sends the converted arguments", () => {
    const base = { path: "/p", format: "webp", grayscale: false };
    expect(optimizeArgs({ ...base, maxWidth: "abc", maxHeight: -5, quality: 0, threads: -2, only: [] })).toEqual({
      ...base,
      maxWidth: 0,
      maxHeight: 0,
      quality: 80,
      threads: 0,
      only: null,
    });
    expect(optimizeArgs({ ...base, maxWidth: 1200.4, maxHeight: 1e12, quality: 250, threads: 3, only: ["a"] })).toEqual(
      {
        ...base,
        maxWidth: 1200,
        maxHeight: 4294967295,
        quality: 100,
        threads: 3,
        only: ["a"],
      },
    );
  });

  it("toasts a stop and records no history or savings", async () => {
    bridge.reply("optimize_images", result({ cancelled: true, files: 2 }));
    const { st, toasts } = await ready();
    await st.runOptimize();
    expect(toasts).toEqual([["Optimize stopped · 2 done. Press Optimize to resume.", "info"]]);
    expect(st.get()).toMatchObject({ history: [], savings: {}, running: false, progress: null });
    expect(stored("history")).toBeNull();
  });

  it("counts pages kept as they were in an info toast and the activity log", async () => {
    bridge.reply("optimize_images", result({ files: 10, failed: 3, input_bytes: 1000, output_bytes: 600 }));
    const { st, toasts, log } = await ready();
    await st.runOptimize();
    expect(toasts).toEqual([
      ["Optimized 10 files · copies 40% smaller, originals kept · 3 pages kept as-is (couldn't decode).", "info"],
    ]);
    expect(log).toEqual([["optimize", "Berserk", "10 files · copies 40% smaller", result().output_dir]]);
    expect(stored("history")[0]).toMatchObject({ title: "Berserk", path: SERIES, files: 10, picked: 0 });
  });

  it("shows a failure in the banner, with nothing left running", async () => {
    bridge.fail("optimize_images", "No image files or CBZ/ZIP archives found.");
    const { st } = await ready();
    await st.runOptimize();
    expect(st.get()).toMatchObject({
      error: "No image files or CBZ/ZIP archives found.",
      running: false,
      result: null,
    });
  });

  it("waits behind another job with its label, and a stop pressed twice is harmless", async () => {
    const organize = deferred<void>();
    void enqueue("organize", "Organize · Vinland", () => organize.promise);
    const { st } = await ready();
    const run = st.runOptimize();
    await flush();
    expect(st.get().progress).toMatchObject({ label: "Waiting for Organize · Vinland to finish…", waiting: true });
    st.stopOptimize();
    st.stopOptimize();
    organize.resolve();
    await run;
    expect(bridge.callsOf("optimize_images")).toEqual([]);
    expect(st.get()).toMatchObject({ running: false, result: { cancelled: true } });
  });

  it("keeps savings of ticked units as parts until a whole run replaces them", async () => {
    const { st } = await ready();
    st.setPickedUnits(["b", "a"]);
    await st.runOptimize();
    expect(bridge.callsOf("optimize_images")[0].args?.only).toEqual(["a", "b"]);
    st.setPickedUnits(["c"]);
    bridge.reply("optimize_images", result({ input_bytes: 500, output_bytes: 100 }));
    await st.runOptimize();
    expect(stored("savings")[SERIES]).toMatchObject({
      input: 1500,
      output: 700,
      parts: { "a|b": { input: 1000, output: 600 }, c: { input: 500, output: 100 } },
    });
    expect(stored("history").map((r: OptimizeRun) => r.picked)).toEqual([1, 2]);
    st.setPickedUnits([]);
    await st.runOptimize();
    expect(stored("savings")[SERIES]).toEqual({ input: 500, output: 100, at: expect.any(Number) });
  });
});

describe("history and undo", () => {
  const run = (id: string, path: string, outputDir: string): OptimizeRun => ({
    id,
    title: id,
    path,
    outputDir,
    format: "webp",
    quality: 80,
    grayscale: false,
    files: 1,
    picked: 0,
    inputBytes: 10,
    outputBytes: 5,
    at: 1,
  });

  it("undoes every entry that shares the output folder, with their savings", async () => {
    const shared = "/lib/B/optimized cbz (webp)";
    localStorage.setItem(
      "pagelin.optimize.history",
      JSON.stringify([
        run("1", "/lib/B/volumes cbz", shared),
        run("2", "/lib/B/volumes", shared),
        run("3", "/lib/C", "/lib/C/optimized images (webp)"),
        run("4", "/lib/B/x", shared),
      ]),
    );
    const saving = { input: 10, output: 5, at: 1 };
    localStorage.setItem(
      "pagelin.optimize.savings",
      JSON.stringify({ "/lib/B/volumes cbz": saving, "/lib/B/volumes": saving, "/lib/B/x": saving, "/lib/C": saving }),
    );
    const { st, toasts, undone } = make();
    await st.undoOptimizeHistory(st.get().history[0]);
    expect(bridge.callsOf("undo_optimize").map((c) => c.args)).toEqual([{ outputDir: shared }]);
    expect(undone).toEqual([shared]);
    expect(stored("history").map((r: OptimizeRun) => r.id)).toEqual(["3"]);
    expect(Object.keys(stored("savings"))).toEqual(["/lib/C"]);
    expect(toasts).toEqual([["Optimized output removed.", "info"]]);
  });

  it("keeps everything when the undo fails", async () => {
    localStorage.setItem("pagelin.optimize.history", JSON.stringify([run("1", "/x", "/x/out")]));
    bridge.fail("undo_optimize", "Refusing to delete a folder that is not a Pagelin output: /x/out");
    const { st, undone } = make();
    await st.undoOptimizeHistory(st.get().history[0]);
    expect(st.get().error).toBe("Refusing to delete a folder that is not a Pagelin output: /x/out");
    expect(st.get().history).toHaveLength(1);
    expect(undone).toEqual([]);
  });

  it("undoes the last result and forgets it", async () => {
    const { st, undone } = await ready();
    await st.runOptimize();
    await st.undoLastOptimize();
    expect(st.get()).toMatchObject({ result: null, history: [], savings: {} });
    expect(undone).toEqual([result().output_dir]);
    expect(stored("history")).toEqual([]);
  });

  it("keeps 30 runs, and two runs finishing back to back keep both entries", async () => {
    localStorage.setItem(
      "pagelin.optimize.history",
      JSON.stringify(Array.from({ length: HISTORY_LIMIT }, (_, i) => run(`old${i}`, "/o", `/o/${i}`))),
    );
    const { st } = await ready();
    const a = deferred<OptimizeResult>();
    const b = deferred<OptimizeResult>();
    bridge.on("optimize_images", ({ path }) => (path === "/lib/A" ? a.promise : b.promise));
    const selected = st.runOptimizeSelected([
      { title: "A", path: "/lib/A" },
      { title: "B", path: "/lib/B" },
    ]);
    await flush();
    a.resolve(result({ output_dir: "/lib/A/out" }));
    await flush();
    b.resolve(result({ output_dir: "/lib/B/out" }));
    await selected;
    const ids = stored("history").map((r: OptimizeRun) => r.outputDir);
    expect(ids).toHaveLength(HISTORY_LIMIT);
    expect(ids.slice(0, 3)).toEqual(["/lib/B/out", "/lib/A/out", "/o/0"]);
    expect(ids).not.toContain("/o/28");
  });
});

describe("profiles", () => {
  it("refuses a copy of a stored profile, and a ninth pushes out the oldest", async () => {
    const names = ["p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"];
    const askConfirm = vi.fn(async (_req: ConfirmRequest) => `  ${names[askConfirm.mock.calls.length - 1]}  `);
    const { st, toasts, tick } = make({ askConfirm });
    for (let q = 1; q <= 9; q++) {
      tick(1);
      st.setQuality(q);
      await st.saveOptimizeProfile();
    }
    expect(stored("profiles").map((p: { name: string }) => p.name)).toEqual(names.slice(1).reverse());
    expect(askConfirm.mock.calls[0][0]).toMatchObject({
      eyebrow: "Save profile",
      title: "Name this profile",
      okLabel: "Save",
    });
    st.setQuality(9);
    await st.saveOptimizeProfile();
    expect(toasts.at(-1)).toEqual(["These settings are already saved as “p9”.", "info"]);
    expect(askConfirm).toHaveBeenCalledTimes(9);
    st.deleteOptimizeProfile(st.get().profiles[0].id);
    expect(stored("profiles")).toHaveLength(7);
  });

  it("stores nothing when the name is cancelled", async () => {
    const { st } = make({ askConfirm: async () => null });
    await st.saveOptimizeProfile();
    expect(stored("profiles")).toBeNull();
  });
});

describe("several series", () => {
  it("runs a selected series again on its folder when its volumes folder is gone", async () => {
    bridge.on("optimize_images", ({ path }) =>
      path === "/lib/A/volumes cbz"
        ? Promise.reject("Not a folder: /lib/A/volumes cbz")
        : path === "/lib/B"
          ? Promise.reject("Choose WebP or AVIF output")
          : result({ output_dir: `${path}/out` }),
    );
    const { st, toasts } = await ready();
    await st.runOptimizeSelected([
      { title: "A", path: "/lib/A", dir: "/lib/A/volumes cbz" },
      { title: "B", path: "/lib/B" },
    ]);
    expect(bridge.callsOf("optimize_images").map((c) => c.args?.path)).toEqual([
      "/lib/A/volumes cbz",
      "/lib/A",
      "/lib/B",
    ]);
    expect(toasts).toEqual([["Optimized 1 series.", "info"]]);
    expect(st.get().error).toBe(
      "1 series stopped with an error — press Optimize again to resume where it left off.\nB: Choose WebP or AVIF output",
    );
    expect(st.get()).toMatchObject({
      queue: { running: false },
      batch: { series: 1, cancelled: false, outputDirs: ["/lib/A/out"] },
    });
  });

  it("stops the queue after the running series, which ends cancelled", async () => {
    bridge.reply("organize_candidates", [
      { title: "A", path: "/in/A", chapters: 1, organized: false },
      { title: "B", path: "/in/B", chapters: 1, organized: false },
    ]);
    const first = deferred<OptimizeResult>();
    bridge.on("optimize_images", () => first.promise);
    const { st, toasts } = make({ pickFolder: async () => "/in" });
    await st.chooseOptimizeFolder();
    const all = st.runOptimizeAll();
    await flush();
    expect(st.get().queue).toEqual({ running: true, index: 1, total: 2, current: "A" });
    st.cancelQueue();
    first.resolve(result({ cancelled: true, files: 1 }));
    await all;
    expect(bridge.callsOf("optimize_images")).toHaveLength(1);
    expect(toasts).toEqual([["Optimized 1 series (cancelled).", "success"]]);
    expect(st.get().candidates.map((c) => c.optimized)).toEqual([true, false]);
  });
});

describe("stored values", () => {
  it("reads corrupt JSON under every key as absent", () => {
    for (const k of ["history", "savings", "sizes", "profiles", "threads"])
      localStorage.setItem(`pagelin.optimize.${k}`, "{[");
    localStorage.setItem(
      "pagelin.optimize.profiles",
      JSON.stringify([{ name: "  " }, 5, { name: "Kobo", quality: "70" }]),
    );
    const { st } = make();
    expect(st.get()).toMatchObject({ history: [], savings: {}, threads: 0 });
    expect(st.get().profiles).toMatchObject([{ name: "Kobo", quality: 70, format: "webp" }]);
  });

  it("keeps working in memory when storage is full", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    const { st } = await ready();
    await st.runOptimize();
    st.setThreads(2);
    expect(st.get()).toMatchObject({ history: [{ path: SERIES }], threads: 2, running: false });
  });
});

describe("series sizes", () => {
  it("takes stored sizes of unchanged series, measures the others one by one, and stops when the view is left", async () => {
    vi.useFakeTimers();
    localStorage.setItem(
      "pagelin.optimize.sizes",
      JSON.stringify({ "/lib/A": { sig: "5|2", bytes: 77, target: { dir: "/lib/A/volumes cbz", volumes: 3 } } }),
    );
    bridge.on("library_bytes", ({ root }) => (root === "/lib/C" ? Promise.reject("gone") : 1000));
    bridge.on("optimize_target", ({ path }) => ({ dir: path, volumes: 0 }));
    const { st } = make();
    const lib = [
      { title: "A", path: "/lib/A", mtime: 5, entries: 2 },
      { title: "B", path: "/lib/B", mtime: 6, entries: 1 },
      { title: "C", path: "/lib/C", mtime: 7, entries: 1 },
      { title: "D", path: "/lib/D", mtime: 8, entries: 1 },
    ];
    st.setLibrary(lib);
    expect(bridge.callsOf("library_bytes")).toEqual([]);
    st.setVisible(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(st.get().sizes["/lib/A"]).toMatchObject({ bytes: 77 });
    expect(bridge.callsOf("library_bytes").map((c) => c.args?.root)).toEqual(["/lib/B"]);
    await vi.advanceTimersByTimeAsync(30);
    st.setVisible(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(bridge.callsOf("library_bytes").map((c) => c.args?.root)).toEqual(["/lib/B", "/lib/C"]);
    expect(st.get().sizes["/lib/C"]).toEqual({ sig: "", bytes: 0, target: { dir: "/lib/C", volumes: 0 } });
    expect(stored("sizes")["/lib/B"]).toEqual({ sig: "6|1", bytes: 1000, target: { dir: "/lib/B", volumes: 0 } });
    expect(st.get().sizesLoading).toBe(false);
  });
});

describe("the view's arithmetic", () => {
  it("estimates from the sample, else from page areas and the format", () => {
    const a = {
      files: 2,
      total_bytes: 10_000,
      average_bytes: 5000,
      dimensions: [{ width: 3000, height: 4000, files: 2 }],
    };
    const s = { format: "webp", maxWidth: 1500, maxHeight: 0, quality: 50 };
    expect(estimateBytes(a, { samples: [], input_bytes: 400, output_bytes: 100 }, s)).toBe(2500);
    // Half the width keeps a quarter of the area; webp at q50 keeps 0.22 + 0.36.
    expect(estimateBytes(a, null, s)).toBe(Math.round(10_000 * 0.25 * 0.58));
    expect(estimateBytes(a, null, { ...s, format: "avif", maxWidth: 0, maxHeight: 1000 })).toBe(
      Math.round(10_000 * 0.0625 * (0.18 + 0.29)),
    );
    expect(estimateBytes({ ...a, dimensions: [] }, null, s)).toBeNull();
  });

  it("tells the time left once a second has passed and the count grew", () => {
    const steps: [number, { done: number; total: number } | null, string][] = [
      [0, { done: 0, total: 0 }, ""],
      [0, { done: 2, total: 10 }, ""],
      [500, { done: 4, total: 10 }, ""],
      [2000, { done: 6, total: 10 }, "2s"],
      [2500, { done: 6, total: 10 }, "3s"],
      [3000, { done: 1, total: 10 }, ""],
      [3000, { done: 1, total: 20 }, ""],
      [63_000, { done: 11, total: 20 }, "54s"],
      [64_000, { done: 20, total: 20 }, ""],
      [65_000, null, ""],
    ];
    let t: TimeLeft = { ref: null, text: "" };
    for (const [at, p, want] of steps) {
      t = nextTimeLeft(t, p, at);
      expect(t.text, `${at} ${JSON.stringify(p)}`).toBe(want);
    }
  });

  it("writes sizes, durations and savings", () => {
    const sizes: [unknown, string][] = [
      [0, "0 B"],
      [-3, "0 B"],
      [NaN, "0 B"],
      [1023, "1023 B"],
      [1536, "1.5 KB"],
      [5 * 1048576, "5.0 MB"],
      [3.25 * 1073741824, "3.3 GB"],
    ];
    for (const [n, want] of sizes) expect(formatSize(n), String(n)).toBe(want);
    const durations: [number, string][] = [
      [400, "<1s"],
      [42_000, "42s"],
      [307_000, "5m 07s"],
      [3_720_000, "1h 02m"],
    ];
    for (const [ms, want] of durations) expect(formatDuration(ms), String(ms)).toBe(want);
    expect(formatSaving(2048, 1024)).toBe("\u22121.0 KB (\u221250%)");
    expect([formatSaving(0, 0), formatSaving(100, 100), formatSaving(100, 120)]).toEqual(["", "", ""]);
  });
});
