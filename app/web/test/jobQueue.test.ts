// One job at a time, first come first served, cancellation, and keep-awake while the queue holds a job.
import { beforeEach, describe, expect, it, vi } from "vitest";
import {
  baseName,
  cancelJob,
  enqueue,
  formatElapsed,
  hasJobs,
  jobSnapshot,
  kindName,
  stopAllOfKind,
  subscribeJobs,
  whenIdle,
} from "../src/jobs/jobQueue";
import { setKeepAwakeSetting } from "../src/jobs/keepAwake";
import { longCommand } from "../src/api/longCommand";
import { runLongJob } from "../src/jobs/longJob";
import { bridge, deferred, flush } from "./fakeBridge";

const CANCELLED_OPTIMIZE = {
  output_dir: "",
  files: 0,
  images: 0,
  skipped: 0,
  failed: 0,
  cancelled: true,
  input_bytes: 0,
  output_bytes: 0,
  volumes: [],
};

beforeEach(() => {
  bridge.reset();
  bridge.reply("set_keep_awake", null).reply("cancel_optimize", null).reply("cancel_dedup", null);
});

const keepAwakeCalls = () => bridge.callsOf("set_keep_awake").map((c) => c.args?.on);

/** A job whose end the test decides. */
function controlled<T>(log: string[], name: string, value: T) {
  const d = deferred<void>();
  return {
    run: async () => {
      log.push(`start ${name}`);
      await d.promise;
      log.push(`end ${name}`);
      return value;
    },
    finish: () => d.resolve(),
    fail: (e: unknown) => d.reject(e),
  };
}

describe("the job queue", () => {
  it("runs organize A, optimize B, organize C in order and tells B what it waits for", async () => {
    const log: string[] = [];
    const a = controlled(log, "A", "a");
    const b = controlled(log, "B", "b");
    const c = controlled(log, "C", "c");
    const waits: string[] = [];
    const pa = enqueue("organize", "Organize · A", a.run);
    const pb = enqueue("optimize", "Optimize · B", b.run, { onWait: (h) => waits.push(h) });
    const pc = enqueue("organize", "Organize · C", c.run);
    await flush();
    expect(log).toEqual(["start A"]);
    expect(waits).toEqual(["Organize · A"]);
    a.finish();
    await flush();
    expect(log).toEqual(["start A", "end A", "start B"]);
    b.finish();
    await flush();
    c.finish();
    expect(await Promise.all([pa, pb, pc])).toEqual(["a", "b", "c"]);
    expect(log).toEqual(["start A", "end A", "start B", "end B", "start C", "end C"]);
    expect(hasJobs()).toBe(false);
  });

  it("gives a waiting job's progress the waiting record first", async () => {
    const gate = deferred<void>();
    bridge.on("organize_series", async () => {
      await gate.promise;
      return [];
    });
    bridge.reply("optimize_images", { cancelled: false });
    const progress = vi.fn();
    const first = runLongJob({
      kind: "organize",
      label: "Organize · One Piece",
      command: longCommand("organize_series", {}, "organize:progress"),
      outside: [],
    });
    const second = runLongJob({
      kind: "optimize",
      label: "Optimize · Berserk",
      command: longCommand("optimize_images", {}, "optimize:progress"),
      onProgress: progress,
      cancelled: CANCELLED_OPTIMIZE,
      outside: null,
    });
    expect(progress).toHaveBeenCalledWith({
      done: 0,
      total: 0,
      label: "Waiting for Organize · One Piece to finish…",
      waiting: true,
    });
    gate.resolve();
    expect(await first).toEqual([]);
    expect(await second).toEqual({ cancelled: false });
  });

  it("resolves a removed waiting optimisation as cancelled without calling the back end", async () => {
    const log: string[] = [];
    const a = controlled(log, "A", "a");
    enqueue("organize", "Organize · A", a.run);
    const b = runLongJob({
      kind: "optimize",
      label: "Optimize · B",
      command: longCommand("optimize_images", {}, "optimize:progress"),
      cancelled: CANCELLED_OPTIMIZE,
      outside: null,
    });
    const waiting = jobSnapshot()[1];
    expect(waiting).toMatchObject({ label: "Optimize · B", running: false, canCancel: true });
    cancelJob(waiting.id);
    expect(jobSnapshot().map((j) => j.label)).toEqual(["Organize · A"]);
    a.finish();
    expect(await b).toEqual(CANCELLED_OPTIMIZE);
    expect(bridge.callsOf("optimize_images")).toEqual([]);
  });

  it("stops all optimisation: the waiting ones never start, the running one ends when the back end stops", async () => {
    const running = deferred<unknown>();
    bridge.on("optimize_images", () => running.promise);
    bridge.on("cancel_optimize", () => {
      running.resolve(CANCELLED_OPTIMIZE);
      return null;
    });
    const job = () =>
      runLongJob({
        kind: "optimize",
        label: "Optimize · x",
        command: longCommand("optimize_images", {}, "optimize:progress"),
        cancelled: CANCELLED_OPTIMIZE,
        outside: null,
      });
    const jobs = [job(), job(), job()];
    await flush();
    expect(jobSnapshot()[0]).toMatchObject({ running: true, canCancel: true });
    stopAllOfKind("optimize");
    expect(await Promise.all(jobs)).toEqual([CANCELLED_OPTIMIZE, CANCELLED_OPTIMIZE, CANCELLED_OPTIMIZE]);
    expect(bridge.callsOf("optimize_images")).toHaveLength(1);
    expect(bridge.callsOf("cancel_optimize")).toHaveLength(1);
  });

  it("keeps going after a failing job, whose caller sees the error", async () => {
    const failing = enqueue("page_edit", "Saving page edits", () => Promise.reject("The archive changed on disk."));
    const next = enqueue("page_edit", "Undoing page edits", async () => "undone");
    await expect(failing).rejects.toBe("The archive changed on disk.");
    expect(await next).toBe("undone");
  });

  it("runs a job without a cancelled result even after its kind was cancelled", async () => {
    const log: string[] = [];
    const a = controlled(log, "A", "a");
    enqueue("organize", "Organize · A", a.run);
    const b = enqueue("organize", "Organize · B", async () => "ran");
    stopAllOfKind("organize");
    a.finish();
    expect(await b).toBe("ran");
  });

  it("stopping a running job without a stop function changes nothing", async () => {
    const log: string[] = [];
    const a = controlled(log, "A", "a");
    const p = enqueue("organize", "Organize · A", a.run);
    await flush();
    expect(jobSnapshot()[0]).toMatchObject({ running: true, canCancel: false });
    cancelJob(jobSnapshot()[0].id);
    expect(jobSnapshot()).toHaveLength(1);
    a.finish();
    expect(await p).toBe("a");
  });

  it("keeps the machine awake from the first queued job until the last settles", async () => {
    const log: string[] = [];
    const a = controlled(log, "A", 1);
    const b = controlled(log, "B", 2);
    const pa = enqueue("organize", "A", a.run);
    const pb = enqueue("organize", "B", b.run);
    await flush();
    expect(keepAwakeCalls()).toEqual([true]);
    a.finish();
    await pa;
    await flush();
    expect(keepAwakeCalls()).toEqual([true]);
    b.finish();
    await pb;
    await flush();
    expect(keepAwakeCalls()).toEqual([true, false]);
  });

  it("runs when-idle callbacks now on an empty queue, else when it empties; errors are swallowed", async () => {
    const now = vi.fn();
    whenIdle(now);
    expect(now).toHaveBeenCalledTimes(1);
    const log: string[] = [];
    const a = controlled(log, "A", 1);
    const p = enqueue("dedup", "Duplicate scan · x", a.run);
    const later = vi.fn();
    const withdrawn = vi.fn();
    whenIdle(() => {
      throw new Error("boom");
    });
    whenIdle(later);
    whenIdle(withdrawn)();
    a.finish();
    await p;
    await flush();
    expect(later).toHaveBeenCalledTimes(1);
    expect(withdrawn).not.toHaveBeenCalled();
  });

  it("tells subscribers, and survives one that throws", async () => {
    const seen: number[] = [];
    subscribeJobs(() => {
      throw new Error("bad view");
    });
    subscribeJobs((s) => seen.push(s.length));
    await enqueue("organize", "A", async () => 1);
    await flush();
    expect(seen).toEqual([1, 1, 0]);
  });

  it("names jobs and elapsed times as the queue rows show them", () => {
    expect(baseName("C:\\Manga\\One Piece\\")).toBe("One Piece");
    expect(baseName("/lib/Berserk")).toBe("Berserk");
    expect(baseName("//")).toBe("//");
    expect([5_000, 65_000, 3_725_000].map(formatElapsed)).toEqual(["5s", "1m 5s", "1h 2m"]);
    expect(["optimize", "organize", "dedup", "dedup_delete", "page_edit"].map((k) => kindName(k as never))).toEqual([
      "Optimize",
      "Organize",
      "Duplicates",
      "Duplicates",
      "page_edit",
    ]);
  });
});

describe("keep-awake reasons", () => {
  it("sends nothing while the setting is off, and at once when it changes during a job", async () => {
    setKeepAwakeSetting(false);
    const log: string[] = [];
    const a = controlled(log, "A", 1);
    const p = enqueue("organize", "A", a.run);
    await flush();
    expect(keepAwakeCalls()).toEqual([]);
    setKeepAwakeSetting(true);
    await flush();
    expect(keepAwakeCalls()).toEqual([true]);
    setKeepAwakeSetting(false);
    await flush();
    expect(keepAwakeCalls()).toEqual([true, false]);
    expect(localStorage.getItem("pagelin.system.keepAwake")).toBe("0");
    a.finish();
    await p;
    await flush();
    expect(keepAwakeCalls()).toEqual([true, false]);
  });

  it("keeps awake while any reason remains", async () => {
    const { setKeepAwakeReason } = await import("../src/jobs/keepAwake");
    setKeepAwakeReason("jobs", true);
    setKeepAwakeReason("downloads", true);
    setKeepAwakeReason("jobs", false);
    await flush();
    expect(keepAwakeCalls()).toEqual([true]);
    setKeepAwakeReason("downloads", false);
    await flush();
    expect(keepAwakeCalls()).toEqual([true, false]);
  });

  it('reads any stored value but "0" as on', async () => {
    const { setKeepAwakeReason } = await import("../src/jobs/keepAwake");
    localStorage.setItem("pagelin.system.keepAwake", "yes");
    setKeepAwakeReason("translate", true);
    await flush();
    expect(keepAwakeCalls()).toEqual([true]);
  });
});
