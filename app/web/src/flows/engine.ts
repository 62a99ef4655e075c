// The one flow engine: runs a stored flow over its series, walking its graph once per series and calling
// the back end for each action; keeps the run record and its log, answers stop, pause and resume, takes an
// interrupted run up again at load, and fires the automatic triggers. The record and its storage are in
// engineRun, the steps in engineSteps, the walk over a graph or a block list in engineWalk.
import { removeKey, writeJson } from "../store/storage";
import { FLOWS_RUN_KEY } from "../store/keys";
import { hasBlocks, loadFlows, type Flow, type FlowTarget } from "./model";
import type { FlowServices, StepProgress } from "./services";
import {
  LOG_MEMORY,
  LOG_STORED,
  markProcessed,
  numberOr,
  readRun,
  text,
  type DownloadItem,
  type EngineInputs,
  type FlowRun,
  type LogLevel,
} from "./engineRun";
import { resolvePath, type SeriesContext } from "./engineSteps";
import { walkBlocks, walkGraph, WalkEnd, type WalkHost } from "./engineWalk";

export type {
  CatalogEntry,
  DownloadItem,
  DownloadRequest,
  EngineInputs,
  FlowRun,
  LogEntry,
  LogLevel,
  RunProgress,
  RunStatus,
} from "./engineRun";
export { libraryRelative, metadataDocument, sanitizeName } from "./engineSteps";
export { MAX_PASSES, MAX_VISITS } from "./engineWalk";

export class FlowEngine {
  private record: FlowRun | null = null;
  private stopFlag = false;
  private pauseFlag = false;
  private looping = false;
  private cancelHook: (() => void) | null = null;
  private endWait: (() => void) | null = null;
  private listeners = new Set<() => void>();
  private stored = { status: "", targetIndex: -1, logCount: -1 };
  private logCount = 0;
  private timers: ReturnType<typeof setTimeout>[] = [];
  private clock: ReturnType<typeof setInterval> | null = null;
  private firedKeys = new Set<string>();
  private seenDone: Set<string> | null = null;
  private ended: FlowRun | null = null;

  /** What the steps and the walk reach of the engine. */
  private readonly host: WalkHost;

  constructor(
    private readonly inputs: () => EngineInputs,
    private readonly services: FlowServices,
  ) {
    this.host = {
      services,
      inputs: () => this.inputs(),
      log: (line, level) => this.log(line, level),
      setProgress: (label, blockType) => this.setProgress(label, blockType),
      progress: (blockType) => this.progress(blockType),
      setCancel: (hook) => void (this.cancelHook = hook),
      stopped: () => this.stopFlag,
      sleep: (ms) => this.sleep(ms),
      checkpoint: () => this.checkpoint(),
      wait: (seconds, label) => this.wait(seconds, label),
    };
  }

  // ---- What the editor reads -------------------------------------------------------------------------

  get run(): FlowRun | null {
    return this.record;
  }

  get busy(): boolean {
    const s = this.record?.status;
    return s === "running" || s === "waiting" || s === "resuming";
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // ---- Life ------------------------------------------------------------------------------------------

  /** At load: take a stored run up again, or fire the start-up trigger; then watch the clock. */
  load(): void {
    const stored = readRun();
    if (stored) {
      if (stored.status === "running") stored.status = "resuming";
      this.record = stored;
      this.logCount = stored.log.length;
    }
    if (stored && (stored.status === "resuming" || stored.status === "waiting")) {
      this.pauseFlag = false;
      this.stopFlag = false;
      stored.status = "running";
      stored.nextResumeAt = 0;
      this.changed();
      void this.loop();
    } else {
      this.later(800, () => this.fireFirst((f) => f.triggers.some((t) => t.type === "on_startup")));
    }
    this.clock = setInterval(() => this.tick(), 30_000);
  }

  dispose(): void {
    for (const t of this.timers) clearTimeout(t);
    this.timers = [];
    if (this.clock) clearInterval(this.clock);
    this.clock = null;
  }

  // ---- Operations ------------------------------------------------------------------------------------

  start(flow: Flow, targets: FlowTarget[] = [], mode: "manual" | "auto" = "manual"): boolean {
    const toast = this.inputs().onToast;
    if (!hasBlocks(flow)) {
      toast("The flow has no blocks.", "error");
      return false;
    }
    let list = targets.length > 0 ? targets : flow.targets;
    if (list.length === 0) {
      toast("Pick at least one series.", "error");
      return false;
    }
    if ((flow.maxTargets ?? 0) > 0) list = list.slice(0, flow.maxTargets);
    if (this.looping) {
      toast("A flow is already running.", "error");
      return false;
    }
    this.stopFlag = false;
    this.pauseFlag = false;
    this.record = {
      flowId: flow.id,
      flowName: flow.name,
      mode,
      graph: structuredClone(flow.graph),
      targets: list.map((t) => ({ ...t })),
      betweenSeriesWaitSec: Math.max(0, numberOr(flow.betweenSeriesWaitSec, 0)),
      targetIndex: 0,
      status: "running",
      nextResumeAt: 0,
      progress: null,
      log: [],
      startedAt: Date.now(),
    };
    this.logCount = 0;
    this.looping = true; // taken now, so a trigger in the same turn cannot start a second run
    this.changed();
    this.later(0, () => void this.loop(true));
    return true;
  }

  stop(): void {
    this.stopFlag = true;
    this.endWait?.();
    try {
      this.cancelHook?.();
    } catch {
      /* the job may be gone already */
    }
    this.services.cancelDownload().catch(() => {});
    const r = this.record;
    if (r) {
      const ended = r.status === "done" || r.status === "stopped";
      r.status = "stopped";
      r.progress = null;
      r.nextResumeAt = 0;
      if (!ended) this.reportEnd(r);
    }
    this.changed();
  }

  private reportEnd(r: FlowRun): void {
    if (this.ended === r) return;
    this.ended = r;
    this.inputs().onRunEnd?.(r);
  }

  pause(): void {
    this.pauseFlag = true;
    this.endWait?.();
    if (this.record) this.record.status = "paused";
    this.changed();
  }

  resume(): void {
    const r = this.record;
    if (!r) return;
    this.pauseFlag = false;
    this.stopFlag = false;
    r.status = "running";
    this.changed();
    this.later(0, () => void this.loop());
  }

  clearRun(): void {
    this.stopFlag = true;
    this.endWait?.();
    this.record = null;
    this.stored = { status: "", targetIndex: -1, logCount: -1 };
    removeKey(FLOWS_RUN_KEY);
    this.emit();
  }

  /** The downloads queue changed: new finished downloads fire the `on_new_download` trigger. */
  downloadsChanged(items: DownloadItem[]): void {
    const done = new Set(items.filter((i) => i.status === "done").map((i) => String(i.id)));
    const before = this.seenDone;
    this.seenDone = done;
    if (!before) return;
    const fresh = [...done].some((id) => !before.has(id));
    if (fresh && !this.looping) this.fireFirst((f) => f.triggers.some((t) => t.type === "on_new_download"));
  }

  /** One look at the clock for the `at_time` triggers. */
  tick(now = new Date()): void {
    if (this.looping) return;
    const two = (n: number) => String(n).padStart(2, "0");
    const time = `${two(now.getHours())}:${two(now.getMinutes())}`;
    const date = `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
    for (const flow of loadFlows()) {
      if (!flow.enabled) continue;
      const trigger = flow.triggers.find((t) => t.type === "at_time");
      if (!trigger || (trigger.time || "03:00") !== time) continue;
      const key = `${flow.id}@${date} ${time}`;
      if (this.firedKeys.has(key)) continue;
      this.firedKeys.add(key);
      if (hasBlocks(flow) && flow.targets.length > 0) {
        this.start(flow, flow.targets, "auto");
        return;
      }
    }
  }

  // ---- The run loop ----------------------------------------------------------------------------------

  private async loop(owned = false): Promise<void> {
    if (this.looping && !owned) return; // the loop that runs goes on by itself
    this.looping = true;
    try {
      for (;;) {
        const r = this.record;
        if (!r || this.stopFlag) return;
        if (r.targetIndex >= r.targets.length) {
          r.status = "done";
          r.progress = null;
          r.finishedAt = Date.now();
          this.reportEnd(r);
          this.changed();
          const finished = r.flowId;
          this.later(500, () =>
            this.fireFirst((f) => f.triggers.some((t) => t.type === "after_flow" && String(t.flowId) === finished)),
          );
          return;
        }
        const target = r.targets[r.targetIndex];
        r.status = "running";
        r.progress = null;
        this.log(`▶ ${target.title}`, "title");
        const ctx: SeriesContext = { target, path: resolvePath(this.host, target), flags: {} };
        try {
          if (r.graph) await walkGraph(this.host, r.graph, ctx);
          else await walkBlocks(this.host, r.blocks ?? [], ctx);
          markProcessed(target.title);
          this.log("  ✔ Series completed", "ok");
        } catch (e) {
          if (e instanceof WalkEnd && e.kind === "stop") {
            this.log("  ■ Flow stopped", "warn");
            r.status = "stopped";
            r.progress = null;
            this.reportEnd(r);
            this.changed();
            return;
          }
          if (!(e instanceof WalkEnd)) {
            const message = e instanceof Error ? e.message : text(e) || "Unknown error";
            this.log(`  ✗ ${message}`, "error");
            r.failed = (r.failed ?? 0) + 1;
            this.inputs().onToast(`Flow: ${message}`, "error");
          }
        }
        const last = r.targetIndex >= r.targets.length - 1;
        if (r.betweenSeriesWaitSec > 0 && !last && !this.stopFlag) {
          await this.wait(r.betweenSeriesWaitSec, `Next series in ${r.betweenSeriesWaitSec}s…`);
        }
        if (this.stopFlag) return;
        r.targetIndex += 1;
        r.nextResumeAt = 0;
        r.progress = null;
        r.status = this.pauseFlag ? "paused" : "running";
        this.changed();
      }
    } finally {
      this.looping = false;
      this.stored.status = ""; // store once more whatever changed
      this.changed();
    }
  }

  /** Before each node: a stop ends the walk, a pause holds it. */
  private async checkpoint(): Promise<void> {
    if (this.stopFlag) throw new WalkEnd("stop");
    while (this.pauseFlag && !this.stopFlag) await this.sleep(300);
    if (this.stopFlag) throw new WalkEnd("stop");
  }

  // ---- Record, storage, time -------------------------------------------------------------------------

  private progress(blockType: string) {
    return (p: StepProgress) => {
      if (!this.record) return;
      this.record.progress = { label: p.label, done: p.done, total: p.total, blockType };
      this.emit();
    };
  }

  private setProgress(label: string, blockType: string, done = 0, total = 1): void {
    if (!this.record) return;
    this.record.progress = { label, done, total, blockType };
    this.emit();
  }

  private log(line: string, level: LogLevel): void {
    const r = this.record;
    if (!r) return;
    r.log.push({ at: Date.now(), text: line, level });
    if (r.log.length > LOG_MEMORY) r.log.splice(0, r.log.length - LOG_MEMORY);
    this.logCount++;
    this.changed();
  }

  /** Stores the record when its status, series or log moved on, and tells the listeners. */
  private changed(): void {
    const r = this.record;
    if (r) {
      const s = this.stored;
      if (s.status !== r.status || s.targetIndex !== r.targetIndex || s.logCount !== this.logCount) {
        this.stored = { status: r.status, targetIndex: r.targetIndex, logCount: this.logCount };
        writeJson(FLOWS_RUN_KEY, { ...r, progress: null, log: r.log.slice(-LOG_STORED) });
      }
    }
    this.emit();
  }

  private emit(): void {
    for (const l of [...this.listeners]) {
      try {
        l();
      } catch {
        /* a listener's fault is its own */
      }
    }
  }

  /** A wait that stop and pause cut short; what remains of it is dropped. */
  private async wait(seconds: number, label: string): Promise<void> {
    const r = this.record;
    if (!r) return;
    r.status = "waiting";
    r.nextResumeAt = Date.now() + seconds * 1000;
    r.progress = { label, done: 0, total: 1 };
    this.changed();
    await new Promise<void>((resolve) => {
      const timer = setTimeout(done, seconds * 1000);
      function done() {
        clearTimeout(timer);
        resolve();
      }
      this.endWait = done;
    });
    this.endWait = null;
    if (this.stopFlag || !this.record) return;
    r.status = this.pauseFlag ? "paused" : "running";
    r.nextResumeAt = 0;
    r.progress = null;
    this.changed();
  }

  private sleep(ms: number): Promise<void> {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  private later(ms: number, fn: () => void): void {
    const t = setTimeout(() => {
      this.timers = this.timers.filter((x) => x !== t);
      fn();
    }, ms);
    this.timers.push(t);
  }

  /** Starts the first enabled, runnable stored flow that `wants`, unless a run is going. */
  private fireFirst(wants: (f: Flow) => boolean): void {
    if (this.looping) return;
    const flow = loadFlows().find((f) => f.enabled && wants(f) && hasBlocks(f) && f.targets.length > 0);
    if (flow) this.start(flow, flow.targets, "auto");
  }
}
