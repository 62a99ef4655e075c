// The phone's tool requests: taken every 3 s, kept as one job list the phone reads back, and carried out one
// at a time through the job queue. Queued and scheduled jobs outlive the window in local storage.
import type { TaskReq, TaskStatus } from "../api/remote";
import type { PlanVolume } from "../api/organize";
import type { DuplicateScan, PageSel } from "../api/dedup";
import {
  dedupOptionsOf,
  optimizeSettingsOf,
  paramsOf,
  perVolumeOf,
  runAtOf,
  selectionsOf,
  type DedupOptions,
  type OptimizeSettings,
} from "./taskParams";
import { errorText } from "../transport/errors";
import { titleKeyOf } from "../library/titleKey";
import { isRecord, readJson, writeJson } from "../store/storage";
import { REMOTE_TASKS_KEY } from "../store/keys";
import { counted } from "../controls/format";

export type JobStatus = "queued" | "scheduled" | "active" | "done" | "error" | "cancelled";

export interface RemoteJob {
  id: string;
  kind: string;
  series: string;
  params: unknown;
  title: string;
  path: string;
  status: JobStatus;
  /** Start time of a scheduled job in milliseconds since the epoch, else 0. */
  runAt: number;
  progress: number;
  message: string;
  result: unknown;
}

export const INTAKE_MS = 3000;
/** A start further ahead than this is scheduled; a nearer one is queued at once. */
export const SCHEDULE_AHEAD_MS = 5000;
export const FINISHED_KEPT = 20;

/** A report of the job queue: a waiting notice, or done of total with the job's label. */
export interface Progress {
  done: number;
  total: number;
  label?: string;
  waiting?: boolean;
}
export type OnProgress = (p: Progress) => void;
/** Installs the function that stops the job being carried out. */
export type SetCancel = (cancel: () => void) => void;

export interface LibraryRow {
  id: string;
  title: string;
  path?: string | null;
}

export interface CatalogueRow {
  id?: string | number;
  title: string;
  volumePlan?: PlanVolume[];
}

export interface FlowRow {
  id: string;
  name: string;
  targets: { title: string; catalogId: string | number | null; path: string }[];
}

export interface SourceRow {
  id: string | number;
  base_url?: unknown;
}

/** What the jobs are carried out with: the same operations the views use. */
export interface TaskTools {
  library(): LibraryRow[];
  catalogue(): CatalogueRow[];
  organizeDefaults(): { format: string; nameTemplate: string };
  /** Volumes written. */
  organize(path: string, plan: PlanVolume[] | null, perVolume: number, onProgress: OnProgress): Promise<number>;
  optimizeDefaults(): Partial<OptimizeSettings>;
  optimize(
    path: string,
    settings: OptimizeSettings,
    onProgress: OnProgress,
    setCancel: SetCancel,
  ): Promise<{ cancelled: boolean }>;
  dedup(path: string, o: DedupOptions, onProgress: OnProgress, setCancel: SetCancel): Promise<DuplicateScan>;
  dedupDelete(selections: PageSel[]): Promise<{ deleted?: number; count?: number }>;
  flows(): FlowRow[];
  flowBusy(): boolean;
  /** False when the runner refused to start. */
  startFlow(flow: FlowRow, targets: FlowRow["targets"], mode: "manual" | "auto"): boolean;
  /** The installed sources; throws when the source server does not answer. */
  sources(): Promise<SourceRow[]>;
  /** The source's address of the series, null when the source has no match. */
  findOnSource(source: SourceRow, series: CatalogueRow): Promise<{ url: string } | null>;
  logActivity(kind: string, title: string, detail: string): void;
}

export interface TaskDeps {
  take(): Promise<TaskReq[]>;
  push(items: TaskStatus[]): void;
  tools: TaskTools;
  now(): number;
}

const FINISHED: ReadonlySet<string> = new Set(["done", "error", "cancelled"]);
const WAITING: ReadonlySet<string> = new Set(["queued", "scheduled"]);
const text = (v: unknown) => (typeof v === "string" ? v : "");
const clamp01 = (n: number) => Math.min(1, Math.max(0, n));
/** The link a source gives for its match: the match's own address, else the source's base with the path. */
export function sourceLink(source: SourceRow, url: unknown): string {
  const u = text(url).trim();
  if (!u) return "";
  if (/^https?:\/\//i.test(u)) return u;
  const base = text(source.base_url).trim().replace(/\/+$/, "");
  if (!base) return "";
  return u.startsWith("/") ? base + u : `${base}/${u}`;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** "Scheduled · Fri 14:05", in local time. */
export function scheduledMessage(runAt: number): string {
  const d = new Date(runAt);
  return `Scheduled · ${d.toLocaleDateString(undefined, { weekday: "short" })} ${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** A runner entry as the phone's tasks board has it. */
export function taskStatus(j: RemoteJob): TaskStatus {
  const progress = typeof j.progress === "number" && !Number.isNaN(j.progress) ? clamp01(j.progress) : 0;
  return {
    id: j.id,
    kind: j.kind,
    title: j.title || "",
    status: j.status || "",
    progress,
    message: j.message || "",
    result: j.result ?? null,
    run_at: typeof j.runAt === "number" && Number.isFinite(j.runAt) ? j.runAt : 0,
  };
}

/** One stored job, or null for an entry that is not one. Only waiting jobs are ever stored. */
function storedJob(v: unknown): RemoteJob | null {
  if (!isRecord(v) || typeof v.id !== "string" || !v.id.trim() || typeof v.kind !== "string") return null;
  if (!WAITING.has(v.status as string)) return null;
  const runAt = typeof v.runAt === "number" && Number.isFinite(v.runAt) ? v.runAt : 0;
  return {
    id: v.id,
    kind: v.kind,
    series: text(v.series),
    params: v.params ?? {},
    title: text(v.title),
    path: text(v.path),
    status: v.status as JobStatus,
    runAt,
    progress: 0,
    message: text(v.message) || (v.status === "scheduled" ? scheduledMessage(runAt) : "Queued"),
    result: null,
  };
}

export function readStoredJobs(): RemoteJob[] {
  const v = readJson(REMOTE_TASKS_KEY);
  return Array.isArray(v) ? v.map(storedJob).filter((j) => j !== null) : [];
}

/** Removes the oldest finished jobs, in list order, until at most `kept` are left. */
export function pruneFinished(jobs: RemoteJob[], kept = FINISHED_KEPT): RemoteJob[] {
  let extra = jobs.filter((j) => FINISHED.has(j.status)).length - kept;
  if (extra <= 0) return jobs;
  return jobs.filter((j) => !(FINISHED.has(j.status) && extra-- > 0));
}

/** The thing that failed a job: its message is the job's. */
class JobFailure extends Error {}

export class RemoteTasks {
  private jobs: RemoteJob[] = [];
  private current: RemoteJob | null = null;
  private cancelHook: (() => void) | null = null;
  private taking = false;

  constructor(private readonly deps: TaskDeps) {}

  list(): readonly RemoteJob[] {
    return this.jobs;
  }

  /** Before the first cycle: the jobs left waiting by the last run. */
  load(): void {
    for (const j of readStoredJobs()) if (!this.has(j.id)) this.jobs.push(j);
  }

  /** One intake cycle. A take still out skips this one's take (a take empties the server's queue, so two
   *  must never run at once); due jobs start all the same. */
  async cycle(): Promise<void> {
    if (!this.taking) {
      this.taking = true;
      let tasks: unknown;
      try {
        tasks = await this.deps.take();
      } catch {
        tasks = [];
      } finally {
        this.taking = false;
      }
      if (Array.isArray(tasks) && tasks.length > 0) {
        for (const t of tasks) this.accept(t);
        this.jobs = pruneFinished(this.jobs);
        this.publish();
      }
    }
    await this.run();
  }

  /** A "cancel" order from the phone; false when no job of the list can take it. */
  cancel(id: string): boolean {
    const job = this.jobs.find((j) => j.id === id);
    if (!job) return false;
    if (job.status === "active") {
      // The hook belongs to the runner's job; a link look-up beside it has none.
      if (job !== this.current || !this.cancelHook) return false;
      try {
        this.cancelHook();
      } catch {
        /* the job ends as its run decides */
      }
      job.message = "Cancelling…";
    } else if (WAITING.has(job.status)) {
      job.status = "cancelled";
      job.message = "Cancelled";
    } else return false;
    this.publish();
    return true;
  }

  private has(id: string): boolean {
    return this.jobs.some((j) => j.id === id);
  }

  private publish(): void {
    this.deps.push(this.jobs.map(taskStatus));
    writeJson(
      REMOTE_TASKS_KEY,
      this.jobs.filter((j) => WAITING.has(j.status)).map((j) => ({ ...j, result: null })),
    );
  }

  private accept(t: unknown): void {
    if (!isRecord(t) || typeof t.id !== "string" || !t.id || this.has(t.id)) return;
    const job: RemoteJob = {
      id: t.id,
      kind: text(t.kind),
      series: text(t.series),
      params: t.params ?? {},
      title: text(t.title),
      path: "",
      status: "queued",
      runAt: 0,
      progress: 0,
      message: "Queued",
      result: null,
    };
    if (job.kind === "source_link") {
      this.jobs.push({ ...job, status: "active", message: "Looking it up" });
      void this.lookUpLink(this.jobs[this.jobs.length - 1]);
      return;
    }
    if (job.kind !== "dedup_delete" && !(job.kind === "flow" && !job.series)) {
      const found = this.findSeries(job.series, job.title);
      if (!found) {
        this.jobs.push({
          ...job,
          status: "error",
          message: "Series not found on your PC",
          title: job.title || job.series,
        });
        return;
      }
      job.path = found.path ?? "";
      job.title ||= found.title;
    }
    const runAt = runAtOf(paramsOf(job));
    if (runAt > this.deps.now() + SCHEDULE_AHEAD_MS) {
      job.status = "scheduled";
      job.runAt = runAt;
      job.message = scheduledMessage(runAt);
    }
    this.jobs.push(job);
  }

  private findSeries(id: string, title: string): LibraryRow | undefined {
    const withFolder = this.deps.tools.library().filter((s) => !!s.path);
    const key = titleKeyOf(title);
    return (
      withFolder.find((s) => String(s.id) === id) ??
      (key ? withFolder.find((s) => titleKeyOf(s.title) === key) : undefined)
    );
  }

  /** The runner: due jobs join the queue, then the first queued job runs unless one is running. */
  private async run(): Promise<void> {
    const now = this.deps.now();
    let due = false;
    for (const j of this.jobs)
      if (j.status === "scheduled" && j.runAt <= now) {
        j.status = "queued";
        j.message = "Queued";
        due = true;
      }
    if (due) this.publish();
    if (this.current) return;
    const job = this.jobs.find((j) => j.status === "queued");
    if (!job) return;
    this.current = job;
    Object.assign(job, { status: "active", progress: 0, message: "Starting…" });
    this.publish();
    try {
      await this.carryOut(job);
    } catch (e) {
      if (job.status !== "error") Object.assign(job, { status: "error", message: errorText(e) || "Failed" });
    } finally {
      this.cancelHook = null;
      this.current = null;
      this.publish();
    }
    await this.run();
  }

  private report(job: RemoteJob): OnProgress {
    return (p) => {
      if (job.status !== "active") return;
      if (p.waiting) job.message = p.label ?? "";
      else if (p.total > 0) {
        job.progress = clamp01(p.done / p.total);
        job.message = p.label ? `${p.label} · ${p.done}/${p.total}` : `${p.done}/${p.total}`;
      } else return;
      this.publish();
    };
  }

  private finish(job: RemoteJob, kind: string, title: string, end: Partial<RemoteJob> & { message: string }): void {
    Object.assign(job, { status: "done", progress: 1 }, end);
    this.deps.tools.logActivity(kind, title, end.message);
  }

  private async carryOut(job: RemoteJob): Promise<void> {
    const tools = this.deps.tools;
    const params = paramsOf(job);
    const onProgress = this.report(job);
    const setCancel: SetCancel = (cancel) => {
      if (this.current === job) this.cancelHook = cancel;
    };
    const title = job.title || "Library";
    switch (job.kind) {
      case "organize": {
        const key = titleKeyOf(job.title);
        const entry = tools
          .catalogue()
          .find((c) => (c.id !== undefined && String(c.id) === job.series) || (!!key && titleKeyOf(c.title) === key));
        const plan = entry?.volumePlan?.length ? entry.volumePlan : null;
        const n = await tools.organize(job.path, plan, perVolumeOf(params), onProgress);
        return this.finish(job, "organize", title, { message: `${counted(n, "volume")} organized` });
      }
      case "optimize": {
        const settings = optimizeSettingsOf(params, tools.optimizeDefaults());
        const r = await tools.optimize(job.path, settings, onProgress, setCancel);
        // A stopped run is not reported as a success.
        if (r.cancelled) return void Object.assign(job, { status: "cancelled", progress: 1, message: "Cancelled" });
        return this.finish(job, "optimize", title, { message: "Images optimized" });
      }
      case "dedup": {
        const scan = await tools.dedup(job.path, dedupOptionsOf(params), onProgress, setCancel);
        if (scan.cancelled)
          return void Object.assign(job, { status: "cancelled", progress: 1, message: "Cancelled", result: scan });
        const n = scan.groups.length;
        const message = n === 0 ? "No duplicates found" : `${counted(n, "duplicate group")} found`;
        return this.finish(job, "dedup", title, { message, result: scan });
      }
      case "dedup_delete": {
        const selections = selectionsOf(params);
        const r = await tools.dedupDelete(selections);
        const n =
          typeof r?.deleted === "number" ? r.deleted : typeof r?.count === "number" ? r.count : selections.length;
        return this.finish(job, "dedup", title, { message: `${counted(n, "duplicate page")} deleted` });
      }
      case "flow": {
        const flow = tools.flows().find((f) => params.flowId !== undefined && String(f.id) === String(params.flowId));
        if (!flow) throw new JobFailure("That flow no longer exists on your PC");
        if (tools.flowBusy()) throw new JobFailure("Another flow is already running");
        const targets = job.path ? [{ title: job.title, catalogId: null, path: job.path }] : flow.targets;
        if (targets.length === 0) throw new JobFailure("The flow has no series — add some on your PC or pick one");
        if (!tools.startFlow(flow, targets, job.path ? "manual" : "auto")) throw new JobFailure("");
        const name = flow.name || "Flow";
        return this.finish(job, "flow", name, {
          message: `Flow “${name}” started on ${targets.length} series`,
        });
      }
      default:
        Object.assign(job, { status: "error", message: "Unknown job" });
    }
  }

  private async lookUpLink(job: RemoteJob): Promise<void> {
    const tools = this.deps.tools;
    const params = paramsOf(job);
    const series = tools.catalogue().find((c) => c.id !== undefined && String(c.id) === job.series) ?? {
      id: job.series,
      title: job.title,
    };
    let sources: SourceRow[] = [];
    try {
      const answer = await tools.sources();
      sources = Array.isArray(answer) ? answer.filter((s): s is SourceRow => isRecord(s) && s.id !== undefined) : [];
    } catch {
      /* no source server: nothing installed */
    }
    const wanted = params.sourceId;
    const source =
      wanted === undefined || wanted === null ? undefined : sources.find((s) => String(s.id) === String(wanted));
    try {
      const match = source && series.title ? await tools.findOnSource(source, series) : null;
      const link = source && match ? sourceLink(source, match.url) : "";
      if (link) Object.assign(job, { status: "done", progress: 1, message: "", result: { url: link } });
      else
        Object.assign(job, { status: "error", message: source ? "Not found on this source" : "Source not installed" });
    } catch {
      Object.assign(job, { status: "error", message: "Not found on this source" });
    }
    this.publish();
  }
}
