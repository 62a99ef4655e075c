// The phone's remote jobs: intake, scheduling, the one-at-a-time runner, cancels, the stored waiting jobs,
// the control loop and the tools list.
import { describe, expect, it, vi } from "vitest";
import type { DownloadControl, TaskReq, TaskStatus } from "../src/api/remote";
import type { DuplicateScan } from "../src/api/dedup";
import {
  RemoteTasks,
  pruneFinished,
  scheduledMessage,
  sourceLink,
  taskStatus,
  type OnProgress,
  type RemoteJob,
  type TaskTools,
} from "../src/remote/tasks";
import { dedupOptionsOf, optimizeSettingsOf, perVolumeOf, runAtOf } from "../src/remote/taskParams";
import { controlLoop } from "../src/remote/controls";
import { orderedSources, savedSources } from "../src/remote/tools";
import { REMOTE_TASKS_KEY, PHONE_LINK_SOURCES_KEY } from "../src/store/keys";
import { deferred, flush } from "./fakeBridge";

const NOW = Date.UTC(2026, 11, 18, 10, 0, 0);
const LIBRARY = [
  { id: "s1", title: "Blue Harbor", path: "/lib/Blue Harbor" },
  { id: "s2", title: "Café Ōkami", path: "/lib/Cafe Okami" },
  { id: "s3", title: "No Folder", path: "" },
];
const SCAN: DuplicateScan = { groups: [], scanned_pages: 10, chapters: 2, cancelled: false };

function tools(over: Partial<TaskTools> = {}): TaskTools {
  return {
    library: () => LIBRARY,
    catalogue: () => [],
    organizeDefaults: () => ({ format: "cbz", nameTemplate: "{series} - Vol.{volume2}" }),
    organize: vi.fn(async () => 2),
    optimizeDefaults: () => ({}),
    optimize: vi.fn(async () => ({ cancelled: false })),
    dedup: vi.fn(async () => SCAN),
    dedupDelete: vi.fn(async () => ({ deleted: 3 })),
    flows: () => [{ id: "f1", name: "Nightly", targets: [{ title: "A", catalogId: null, path: "/lib/A" }] }],
    flowBusy: () => false,
    startFlow: vi.fn(() => true),
    sources: vi.fn(async () => []),
    findOnSource: vi.fn(async () => null),
    logActivity: vi.fn(),
    ...over,
  };
}

const task = (id: string, kind: string, more: Partial<TaskReq> = {}): TaskReq => ({
  id,
  kind,
  series: "s1",
  title: "",
  params: null,
  at: 0,
  ...more,
});

/** A runner whose takes the test hands out; `board` is the last tasks board pushed. */
function setup(t: TaskTools = tools(), now = () => NOW) {
  const takes: unknown[][] = [];
  let board: TaskStatus[] = [];
  const take = vi.fn(async () => (takes.shift() ?? []) as TaskReq[]);
  const tasks = new RemoteTasks({ take, push: (items) => (board = items), tools: t, now });
  const intake = async (...list: unknown[]) => {
    takes.push(list);
    void tasks.cycle();
    await flush();
  };
  return { tasks, take, intake, board: () => board, job: (id: string) => board.find((b) => b.id === id) };
}

describe("task intake", () => {
  it.each<[string, Partial<TaskReq>, Partial<TaskStatus>]>([
    ["a series found by id", { series: "s1" }, { status: "done", title: "Blue Harbor" }],
    ["else by the title's key", { series: "gone", title: "cafe okami" }, { status: "done", title: "cafe okami" }],
    [
      "a series not in the library",
      { series: "gone", title: "" },
      { status: "error", message: "Series not found on your PC", title: "gone" },
    ],
    [
      "a series without a folder",
      { series: "s3", title: "No Folder" },
      { status: "error", message: "Series not found on your PC" },
    ],
  ])("%s", async (_, req, expected) => {
    const s = setup();
    await s.intake(task("t", "organize", req));
    expect(s.job("t")).toMatchObject(expected);
  });

  it("skips tasks without an id, a second task with a known id and entries that are not tasks", async () => {
    const t = tools();
    const s = setup(t);
    await s.intake(task("", "organize"), "text", null, [1], task("a", "organize"), task("a", "dedup"));
    expect(s.board().map((b) => [b.id, b.kind])).toEqual([["a", "organize"]]);
    await s.intake(task("a", "organize"));
    expect(t.organize).toHaveBeenCalledTimes(1);
  });

  it("schedules a start more than 5 s ahead, queues a nearer, past or unreadable one", async () => {
    const gate = deferred<number>();
    const s = setup(tools({ organize: vi.fn(() => gate.promise) }));
    await s.intake(
      task("busy", "organize"),
      task("far", "organize", { params: { runAt: NOW + 10_000 } }),
      task("near", "organize", { params: { runAt: NOW + 4000 } }),
      task("past", "organize", { params: { runAt: -5 } }),
      task("text", "organize", { params: { runAt: String(NOW + 10_000) } }),
      task("huge", "organize", { params: { runAt: 1e300 } }),
    );
    expect(s.board().map((b) => [b.id, b.status, b.run_at])).toEqual([
      ["busy", "active", 0],
      ["far", "scheduled", NOW + 10_000],
      ["near", "queued", 0],
      ["past", "queued", 0],
      ["text", "queued", 0],
      ["huge", "queued", 0],
    ]);
    expect(s.job("far")!.message).toBe(scheduledMessage(NOW + 10_000));
    expect(scheduledMessage(new Date(2026, 11, 18, 9, 5).getTime())).toMatch(/^Scheduled · \S+ 09:05$/);
    gate.resolve(1);
  });

  it("keeps the 20 newest finished jobs after an intake", async () => {
    const s = setup();
    await s.intake(...Array.from({ length: 21 }, (_, i) => task(`g${i}`, "organize", { series: "gone" })));
    expect(s.board()).toHaveLength(20);
    expect(s.job("g0")).toBeUndefined();
    const jobs = (ids: string[]) => ids.map((id) => ({ id, status: id[0] === "q" ? "queued" : "done" }) as RemoteJob);
    expect(pruneFinished(jobs(["d1", "q1", "d2", "d3"]), 2).map((j) => j.id)).toEqual(["q1", "d2", "d3"]);
  });

  it("takes a thousand tasks in one go, each id once, and starts only the first", async () => {
    const t = tools({ organize: vi.fn(() => new Promise<number>(() => {})) });
    const s = setup(t);
    const list = Array.from({ length: 1000 }, (_, i) => task(`n${i}`, "organize"));
    await s.intake(...list, ...list.slice(0, 10));
    expect(s.board()).toHaveLength(1000);
    expect(s.board().filter((b) => b.status === "queued")).toHaveLength(999);
    expect(t.organize).toHaveBeenCalledTimes(1);
    expect(JSON.parse(localStorage.getItem(REMOTE_TASKS_KEY)!)).toHaveLength(999);
  });

  it("never overlaps takes: a take that does not answer holds the next takes back, due jobs still start", async () => {
    const hung = deferred<TaskReq[]>();
    let now = NOW;
    const t = tools();
    const take = vi.fn(() => hung.promise);
    localStorage.setItem(
      REMOTE_TASKS_KEY,
      JSON.stringify([{ id: "later", kind: "organize", path: "/lib/x", status: "scheduled", runAt: NOW + 9000 }]),
    );
    const tasks = new RemoteTasks({ take, push: () => {}, tools: t, now: () => now });
    tasks.load();
    void tasks.cycle();
    void tasks.cycle();
    now += 10_000;
    void tasks.cycle();
    await flush();
    expect(take).toHaveBeenCalledTimes(1);
    expect(t.organize).toHaveBeenCalledTimes(1);
  });
});

describe("task runner", () => {
  it("runs one job at a time; waiting notices and progress become the message", async () => {
    const gates = [deferred<number>(), deferred<number>()];
    const reports: OnProgress[] = [];
    const organize = vi.fn((_p: string, _plan: unknown, _n: number, onProgress: OnProgress) => {
      reports.push(onProgress);
      return gates[reports.length - 1].promise;
    });
    const t = tools({ organize });
    const s = setup(t);
    await s.intake(task("a", "organize"), task("b", "organize", { series: "s2" }));
    expect(s.job("a")).toMatchObject({ status: "active", message: "Starting…" });
    expect(s.job("b")).toMatchObject({ status: "queued", message: "Queued" });
    reports[0]({ done: 0, total: 0, label: "Waiting for Optimize · X to finish…", waiting: true });
    expect(s.job("a")!.message).toBe("Waiting for Optimize · X to finish…");
    reports[0]({ done: 3, total: 4, label: "Vol. 01" });
    expect(s.job("a")).toMatchObject({ progress: 0.75, message: "Vol. 01 · 3/4" });
    reports[0]({ done: 1, total: 2 });
    expect(s.job("a")!.message).toBe("1/2");
    gates[0].resolve(1);
    await flush();
    expect(s.job("a")).toMatchObject({ status: "done", progress: 1, message: "1 volume organized" });
    expect(s.job("b")!.status).toBe("active");
    gates[1].resolve(2);
    await flush();
    expect(s.job("b")!.message).toBe("2 volumes organized");
    expect(t.logActivity).toHaveBeenCalledWith("organize", "Blue Harbor", "1 volume organized");
    expect(organize.mock.calls.map((c) => c.slice(0, 3))).toEqual([
      ["/lib/Blue Harbor", null, 8],
      ["/lib/Cafe Okami", null, 8],
    ]);
  });

  it.each<[string, string, Partial<TaskReq>, Partial<TaskTools>, Partial<TaskStatus>, unknown[] | null]>([
    [
      "a dedup job hands its scan to the phone",
      "dedup",
      {},
      {
        dedup: vi.fn(async () => ({
          ...SCAN,
          groups: [{ id: 1, kind: "exact", chapters: 2, pages: [] }],
        })) as TaskTools["dedup"],
      },
      { status: "done", message: "1 duplicate group found" },
      ["dedup", "Blue Harbor", "1 duplicate group found"],
    ],
    ["a clean scan", "dedup", {}, {}, { status: "done", message: "No duplicates found" }, null],
    [
      "a stopped scan is cancelled",
      "dedup",
      {},
      { dedup: vi.fn(async () => ({ ...SCAN, cancelled: true })) },
      { status: "cancelled", message: "Cancelled" },
      null,
    ],
    [
      "a stopped optimisation is not reported as done",
      "optimize",
      {},
      { optimize: vi.fn(async () => ({ cancelled: true })) },
      { status: "cancelled", message: "Cancelled" },
      null,
    ],
    ["an optimisation", "optimize", {}, {}, { status: "done", message: "Images optimized" }, null],
    [
      "a deletion logs as dedup under Library",
      "dedup_delete",
      { series: "", params: { selections: "all" } },
      {},
      { status: "done", message: "3 duplicate pages deleted" },
      ["dedup", "Library", "3 duplicate pages deleted"],
    ],
    [
      "a deletion without a count counts the selections",
      "dedup_delete",
      { params: { selections: [{ chapterPath: "/c", entry: "1.png", inArchive: false }, { bad: 1 }] } },
      { dedupDelete: vi.fn(async () => ({})) },
      { message: "1 duplicate page deleted" },
      null,
    ],
    [
      "a flow on the task's series",
      "flow",
      { params: { flowId: "f1" } },
      {},
      { status: "done", message: "Flow “Nightly” started on 1 series" },
      ["flow", "Nightly", "Flow “Nightly” started on 1 series"],
    ],
    [
      "a flow that was deleted",
      "flow",
      { series: "", params: { flowId: "nope" } },
      {},
      { status: "error", message: "That flow no longer exists on your PC" },
      null,
    ],
    [
      "a flow while another runs",
      "flow",
      { series: "", params: { flowId: "f1" } },
      { flowBusy: () => true },
      { status: "error", message: "Another flow is already running" },
      null,
    ],
    [
      "a flow without series",
      "flow",
      { series: "", params: { flowId: "f1" } },
      { flows: () => [{ id: "f1", name: "", targets: [] }] },
      { status: "error", message: "The flow has no series — add some on your PC or pick one" },
      null,
    ],
    [
      "a failure's own sentence",
      "organize",
      {},
      { organize: vi.fn(async () => Promise.reject(new Error("Disk full"))) },
      { status: "error", message: "Disk full" },
      null,
    ],
    [
      "a failure without a sentence",
      "organize",
      {},
      { organize: vi.fn(async () => Promise.reject(new Error(""))) },
      { status: "error", message: "Failed" },
      null,
    ],
    ["a kind this desktop does not know", "tool", {}, {}, { status: "error", message: "Unknown job" }, null],
  ])("%s", async (_, kind, req, over, expected, logged) => {
    const t = tools(over);
    const s = setup(t);
    await s.intake(task("j", kind, req));
    await vi.waitFor(() => expect(s.job("j")!.status).not.toBe("active"));
    expect(s.job("j")).toMatchObject(expected);
    if (logged) expect(t.logActivity).toHaveBeenCalledWith(...logged);
    if (kind === "dedup") expect(s.job("j")!.result).toMatchObject({ scanned_pages: 10 });
  });

  it("starts a flow on its own series in manual mode, on its saved ones in auto mode", async () => {
    const t = tools();
    const s = setup(t);
    await s.intake(
      task("m", "flow", { params: { flowId: "f1" } }),
      task("a", "flow", { series: "", params: { flowId: "f1" } }),
    );
    await vi.waitFor(() => expect(t.startFlow).toHaveBeenCalledTimes(2));
    expect(vi.mocked(t.startFlow).mock.calls.map(([, targets, mode]) => [targets.map((x) => x.path), mode])).toEqual([
      [["/lib/Blue Harbor"], "manual"],
      [["/lib/A"], "auto"],
    ]);
  });
});

describe("params", () => {
  it.each<[unknown, number]>([
    [undefined, 8],
    [0, 8],
    [-3, 8],
    ["8", 8],
    [Number.NaN, 8],
    [12, 12],
    [2.7, 2],
    [1e308, 0xffffffff],
  ])("perVolume %s reads %s", (perVolume, expected) => expect(perVolumeOf({ perVolume })).toBe(expected));

  it("optimize settings: each from the params, else the view's, else the plain defaults", () => {
    expect(optimizeSettingsOf({}, null)).toEqual({
      format: "webp",
      maxWidth: 0,
      maxHeight: 0,
      quality: 80,
      threads: 0,
      grayscale: false,
    });
    expect(
      optimizeSettingsOf(
        { format: "png", maxWidth: 1200, quality: "90", grayscale: true, threads: -1 },
        { format: "avif", maxHeight: 1600, quality: 70, threads: 4, grayscale: false },
      ),
    ).toEqual({ format: "avif", maxWidth: 1200, maxHeight: 1600, quality: 70, threads: 4, grayscale: true });
  });

  it("dedup options: both kinds unless false, threshold 5 when absent", () => {
    expect(dedupOptionsOf({})).toEqual({ exact: true, similar: true, threshold: 5 });
    expect(dedupOptionsOf({ exact: false, similar: 0, threshold: 99 })).toEqual({
      exact: false,
      similar: true,
      threshold: 64,
    });
  });

  it("params that are null, a list or text read as none given", async () => {
    const t = tools();
    const s = setup(t);
    await s.intake(task("a", "organize", { params: [1] }), task("b", "organize", { params: "x", series: "s2" }));
    await vi.waitFor(() => expect(t.organize).toHaveBeenCalledTimes(2));
    expect(vi.mocked(t.organize).mock.calls.map((c) => c[2])).toEqual([8, 8]);
    expect(runAtOf({ runAt: null })).toBe(0);
  });

  it("the tasks board clamps progress and fills missing fields", () => {
    const job = { id: "x", kind: "dedup", runAt: undefined, progress: 1.7 } as unknown as RemoteJob;
    expect(taskStatus(job)).toEqual({
      id: "x",
      kind: "dedup",
      title: "",
      status: "",
      progress: 1,
      message: "",
      result: null,
      run_at: 0,
    });
    expect(taskStatus({ ...job, progress: "half" as unknown as number }).progress).toBe(0);
  });
});

describe("cancel", () => {
  it("stops the running job through its hook, even one that never settles, and drops waiting ones", async () => {
    const stop = vi.fn();
    const never = new Promise<{ cancelled: boolean }>(() => {});
    const t = tools({
      optimize: vi.fn((_p, _s, _r, setCancel) => {
        setCancel(stop);
        return never;
      }),
    });
    const s = setup(t);
    await s.intake(
      task("run", "optimize"),
      task("wait", "organize"),
      task("later", "organize", { params: { runAt: NOW + 60_000 } }),
    );
    expect(s.tasks.cancel("run")).toBe(true);
    expect(stop).toHaveBeenCalledTimes(1);
    expect(s.job("run")).toMatchObject({ status: "active", message: "Cancelling…" });
    expect(s.tasks.cancel("wait")).toBe(true);
    expect(s.tasks.cancel("later")).toBe(true);
    expect(s.job("wait")).toMatchObject({ status: "cancelled", message: "Cancelled" });
    expect(s.job("later")).toMatchObject({ status: "cancelled", message: "Cancelled" });
    expect(s.tasks.cancel("nobody")).toBe(false);
    expect(s.tasks.cancel("wait")).toBe(false);
    expect(JSON.parse(localStorage.getItem(REMOTE_TASKS_KEY)!)).toEqual([]);
  });

  it("a link look-up running beside a job does not take that job's hook", async () => {
    const stop = vi.fn();
    const lookUp = deferred<never[]>();
    const t = tools({
      optimize: vi.fn((_p, _s, _r, setCancel) => (setCancel(stop), new Promise<{ cancelled: boolean }>(() => {}))),
      sources: vi.fn(() => lookUp.promise),
    });
    const s = setup(t);
    await s.intake(task("run", "optimize"), task("link", "source_link", { params: { sourceId: 7 } }));
    expect(s.job("link")).toMatchObject({ status: "active", message: "Looking it up" });
    expect(s.tasks.cancel("link")).toBe(false);
    expect(stop).not.toHaveBeenCalled();
    lookUp.resolve([]);
    await flush();
    expect(s.job("link")).toMatchObject({ status: "error", message: "Source not installed" });
  });
});

describe("stored jobs", () => {
  it("keeps queued and scheduled jobs, and a reload runs them, the scheduled one when due", async () => {
    const gate = deferred<number>();
    const first = setup(tools({ organize: vi.fn(() => gate.promise) }));
    await first.intake(
      task("busy", "organize"),
      task("q", "organize", { series: "s2" }),
      task("s", "organize", { params: { runAt: NOW + 10_000 } }),
    );
    const stored = JSON.parse(localStorage.getItem(REMOTE_TASKS_KEY)!) as RemoteJob[];
    expect(stored.map((j) => [j.id, j.status, j.result])).toEqual([
      ["q", "queued", null],
      ["s", "scheduled", null],
    ]);

    let now = NOW;
    const t = tools();
    const again = setup(t, () => now);
    again.tasks.load();
    await again.intake();
    expect(vi.mocked(t.organize).mock.calls.map((c) => c[0])).toEqual(["/lib/Cafe Okami"]);
    expect(again.job("s")!.status).toBe("scheduled");
    now += 10_000;
    await again.intake();
    expect(vi.mocked(t.organize).mock.calls.map((c) => c[0])).toEqual(["/lib/Cafe Okami", "/lib/Blue Harbor"]);
    expect(again.job("s")).toMatchObject({ status: "done", run_at: NOW + 10_000 });
  });

  it.each([
    ["not JSON", "{oops"],
    ["not a list", '{"id":"x"}'],
    [
      "misshapen entries",
      JSON.stringify([
        null,
        "x",
        { id: "", kind: "organize", status: "queued" },
        { id: "done", kind: "organize", status: "done" },
        { id: 5, kind: "organize", status: "queued" },
        { id: "ok", kind: "organize", status: "queued", path: 3 },
        { id: "ok", kind: "dedup", status: "queued" },
      ]),
    ],
  ])("stored jobs %s: bad entries are left out one by one", (_, raw) => {
    localStorage.setItem(REMOTE_TASKS_KEY, raw);
    const tasks = new RemoteTasks({ take: async () => [], push: () => {}, tools: tools(), now: () => NOW });
    tasks.load();
    expect(tasks.list().map((j) => [j.id, j.kind, j.path])).toEqual(
      raw.includes('"ok"') ? [["ok", "organize", ""]] : [],
    );
  });
});

describe("source links", () => {
  it.each<[string, unknown, string]>([
    ["an absolute address stays", "HTTPS://src.test/m/1", "HTTPS://src.test/m/1"],
    ["a path joins the base", "/manga/1", "https://src.test/base/manga/1"],
    ["a bare path gets its slash", "manga/1", "https://src.test/base/manga/1"],
    ["nothing gives nothing", "  ", ""],
  ])("%s", (_, url, expected) =>
    expect(sourceLink({ id: 1, base_url: " https://src.test/base/ " }, url)).toBe(expected),
  );

  it("a match ends the job with its address; no match on an installed source is an error", async () => {
    const found = setup(
      tools({
        sources: vi.fn(async () => [{ id: "7", base_url: "https://src.test" }]),
        findOnSource: vi.fn(async () => ({ url: "/m/1" })),
      }),
    );
    await found.intake(task("l", "source_link", { title: "Blue Harbor", params: { sourceId: 7 } }));
    expect(found.job("l")).toMatchObject({ status: "done", progress: 1, result: { url: "https://src.test/m/1" } });
    const none = setup(tools({ sources: vi.fn(async () => [{ id: "7" }]) }));
    await none.intake(task("l", "source_link", { title: "Blue Harbor", params: { sourceId: "7" } }));
    expect(none.job("l")).toMatchObject({ status: "error", message: "Not found on this source" });
  });
});

describe("control loop", () => {
  it("cancels remote jobs, lets a feature claim its own orders, skips bad entries and never overlaps", async () => {
    const hung = deferred<DownloadControl[]>();
    const takes = [
      hung.promise,
      Promise.resolve([
        { id: "j1", action: "cancel" },
        { id: "d1", action: "pause" },
        null,
        { id: 3, action: "cancel" },
        { id: "j2", action: "cancel" },
      ] as unknown as DownloadControl[]),
    ];
    const take = vi.fn(() => takes.shift()!);
    const claimed: string[] = [];
    const cancelJob = vi.fn(() => true);
    const loop = controlLoop(take, () => [(c) => c.id.startsWith("d") && (claimed.push(c.id), true)], cancelJob);
    void loop.cycle();
    void loop.cycle();
    expect(take).toHaveBeenCalledTimes(1);
    hung.resolve([]);
    await flush();
    await loop.cycle();
    expect(claimed).toEqual(["d1"]);
    expect(cancelJob.mock.calls).toEqual([["j1"], ["j2"]]);
  });
});

describe("tools list", () => {
  it("orders the sources as the user prefers and labels them", () => {
    const list = [
      { id: 1, name: "One" },
      { id: "2", displayName: "Two (EN)", name: "Two", iconUrl: "data:image/png;base64,AA" },
      { id: 3, linkLabel: "Three", iconUrl: "/api/icon/3" },
      { name: "no id" },
      "junk",
    ];
    expect(orderedSources(list, ["3", "2"])).toEqual([
      { id: "3", label: "Three", icon: "" },
      { id: "2", label: "Two (EN)", icon: "data:image/png;base64,AA" },
      { id: "1", label: "One", icon: "" },
    ]);
    expect(orderedSources([{ id: 4 }], "x")).toEqual([{ id: "4", label: "Source", icon: "" }]);
  });

  it.each([
    ["not JSON", "[{", []],
    [
      "misshapen",
      JSON.stringify([{ id: 1, label: "x" }, { id: "a", label: "A", icon: 5 }, null]),
      [{ id: "a", label: "A", icon: "" }],
    ],
  ])("the saved sources %s", (_, raw, expected) => {
    localStorage.setItem(PHONE_LINK_SOURCES_KEY, raw as string);
    expect(savedSources()).toEqual(expected);
  });
});
