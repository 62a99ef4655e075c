// The one flow engine: runs a stored flow over its series, walking its graph once per series and calling
// the back end for each action; keeps the run record and its log, answers stop, pause and resume, takes an
// interrupted run up again at load, and fires the automatic triggers.
import { FLOWS_PROCESSED_KEY, FLOWS_RUN_KEY } from "../store/keys";
import { nonEmpty } from "../store/narrow";
import { isRecord, readJson, removeKey, writeJson } from "../store/storage";
import { titleKeyOf } from "../library/titleKey";
import {
  blockDef,
  hasBlocks,
  loadFlows,
  loadOptimizeProfiles,
  nodeLabel,
  START_ID,
  type Flow,
  type FlowGraph,
  type FlowTarget,
  type ListBlock,
  type Params,
} from "./model";
import type { DuplicateGroup, DuplicatePage, FlowServices, StepProgress } from "./services";

export type RunStatus = "running" | "waiting" | "paused" | "stopped" | "done" | "resuming";
export type LogLevel = "title" | "info" | "ok" | "warn" | "error";

export interface LogEntry {
  at: number;
  text: string;
  level: LogLevel;
}

export interface RunProgress {
  label: string;
  done: number;
  total: number;
  blockType?: string;
}

export interface FlowRun {
  flowId: string;
  flowName: string;
  mode: "manual" | "auto";
  graph?: FlowGraph;
  blocks?: ListBlock[];
  targets: FlowTarget[];
  betweenSeriesWaitSec: number;
  targetIndex: number;
  status: RunStatus;
  nextResumeAt: number;
  progress: RunProgress | null;
  log: LogEntry[];
  startedAt: number;
  finishedAt?: number;
  /** Series whose walk ended in an error. */
  failed?: number;
}

export interface DownloadItem {
  id: string;
  status: string;
  error?: string;
  result?: { series_path?: string } | null;
}

export interface CatalogEntry {
  id: string | number;
  title: string;
  titleRomaji?: string;
  altTitles?: string[];
  author?: string;
  description?: string;
  genres?: string[];
  tags?: string[];
  status?: string;
  chaps?: number | null;
  chapters?: number | null;
  vols?: number | null;
  volumePlan?: unknown[];
  coverImage?: string;
}

export interface DownloadRequest {
  series: CatalogEntry;
  mangaId: string | number;
  seriesTitle: string;
  matchTitle: string;
  libraryRoot: string;
  format: string;
  nameTemplate: string | null;
}

/** What the root hands the engine; read when needed, so always current. */
export interface EngineInputs {
  downloads: { items: DownloadItem[]; enqueue: (request: DownloadRequest) => string };
  catalog: CatalogEntry[];
  library: { title: string; path?: string; catalogId?: string | number | null }[];
  preferredSources: string[];
  orgDefaults: { orgFormat?: string; orgNameTemplate?: string };
  downloadRoot: string;
  onToast: (message: string, kind: "info" | "success" | "error") => void;
  /** A run ended, done or stopped: once per run, for the activity log. */
  onRunEnd?: (run: FlowRun) => void;
}

export const MAX_VISITS = 20000;
export const MAX_PASSES = 1000;
const LOG_MEMORY = 200;
const LOG_STORED = 60;

/** The walk ended on purpose: by a stop (the run ends) or a skip (the next series). */
class WalkEnd {
  constructor(readonly kind: "stop" | "skip") {}
}

const text = (v: unknown): string => (typeof v === "string" ? v : v == null ? "" : String(v));
const numberOr = (v: unknown, fallback: number): number => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
};
const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));
const emptyValue = (v: unknown) => v == null || v === "" || v === 0 || v === false;

/** Characters no folder name may hold on any system the library may be shared with. */
export function sanitizeName(template: string, title: string): string {
  return template
    .split("{title}")
    .join(title)
    .replace(/[\\/:*?"<>|]/g, "")
    .trim();
}

/** The metadata file's document, keys in their fixed order. */
export function metadataDocument(
  entry: Partial<CatalogEntry>,
  targetTitle: string,
  now: Date,
): Record<string, unknown> {
  const pick = (v: unknown) => (emptyValue(v) ? null : v);
  return {
    title: pick(entry.title) ?? targetTitle,
    author: pick(entry.author),
    description: pick(entry.description),
    genres: nonEmpty(entry.genres) ?? nonEmpty(entry.tags) ?? [],
    status: pick(entry.status),
    chapters: entry.chaps ?? entry.chapters ?? null,
    volumes: Array.isArray(entry.volumePlan) ? entry.volumePlan.length : (entry.vols ?? null),
    coverImage: pick(entry.coverImage),
    source: "pagelin-catalog",
    savedAt: now.toISOString(),
  };
}

/** A path as the log shows it: from the series folder on, below its library; else as it is. */
export function libraryRelative(path: string, seriesPath: string): string {
  const series = seriesPath.replace(/[\\/]+$/, "");
  const root = series.slice(0, Math.max(series.lastIndexOf("/"), series.lastIndexOf("\\")));
  if (!root) return path;
  return path.startsWith(`${root}/`) || path.startsWith(`${root}\\`) ? path.slice(root.length + 1) : path;
}

interface SeriesContext {
  target: FlowTarget;
  path: string;
  flags: { lastDownloadOk?: boolean };
}

function readRun(): FlowRun | null {
  const raw = readJson(FLOWS_RUN_KEY);
  if (!isRecord(raw) || typeof raw.flowId !== "string" || !Array.isArray(raw.targets)) return null;
  const graph = isRecord(raw.graph) && Array.isArray(raw.graph.nodes) ? (raw.graph as unknown as FlowGraph) : undefined;
  const blocks = Array.isArray(raw.blocks) ? (raw.blocks as ListBlock[]) : undefined;
  const statuses: RunStatus[] = ["running", "waiting", "paused", "stopped", "done", "resuming"];
  return {
    flowId: raw.flowId,
    flowName: text(raw.flowName),
    mode: raw.mode === "auto" ? "auto" : "manual",
    graph,
    blocks,
    targets: raw.targets.filter((t): t is FlowTarget => isRecord(t) && typeof t.title === "string"),
    betweenSeriesWaitSec: Math.max(0, numberOr(raw.betweenSeriesWaitSec, 0)),
    targetIndex: Math.max(0, Math.floor(numberOr(raw.targetIndex, 0))),
    status: statuses.includes(raw.status as RunStatus) ? (raw.status as RunStatus) : "stopped",
    nextResumeAt: numberOr(raw.nextResumeAt, 0),
    progress: null,
    log: Array.isArray(raw.log) ? (raw.log as LogEntry[]).filter((e) => isRecord(e) && typeof e.text === "string") : [],
    startedAt: numberOr(raw.startedAt, 0),
    ...(typeof raw.finishedAt === "number" ? { finishedAt: raw.finishedAt } : {}),
    ...(typeof raw.failed === "number" ? { failed: raw.failed } : {}),
  };
}

function readProcessed(): Set<string> {
  const raw = readJson(FLOWS_PROCESSED_KEY);
  return new Set(Array.isArray(raw) ? raw.filter((k): k is string => typeof k === "string") : []);
}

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

  constructor(
    private readonly inputs: () => EngineInputs,
    private readonly services: FlowServices,
  ) {}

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
        const ctx: SeriesContext = { target, path: this.resolvePath(target), flags: {} };
        try {
          if (r.graph) await this.walkGraph(r.graph, ctx);
          else await this.walkBlocks(r.blocks ?? [], ctx);
          this.markProcessed(target.title);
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

  private resolvePath(target: FlowTarget): string {
    const lib = this.inputs().library;
    if (target.path && lib.some((s) => s.path === target.path)) return target.path;
    if (target.catalogId != null) {
      const hit = lib.find((s) => s.catalogId != null && String(s.catalogId) === String(target.catalogId) && s.path);
      if (hit?.path) return hit.path;
    }
    const key = titleKeyOf(target.title);
    return lib.find((s) => titleKeyOf(s.title) === key)?.path ?? "";
  }

  private catalogEntry(target: FlowTarget): CatalogEntry | undefined {
    const key = titleKeyOf(target.title);
    return this.inputs().catalog.find(
      (e) => (target.catalogId != null && String(target.catalogId) === String(e.id)) || titleKeyOf(e.title) === key,
    );
  }

  // ---- Walking ---------------------------------------------------------------------------------------

  /** Before each node: a stop ends the walk, a pause holds it. */
  private async checkpoint(): Promise<void> {
    if (this.stopFlag) throw new WalkEnd("stop");
    while (this.pauseFlag && !this.stopFlag) await this.sleep(300);
    if (this.stopFlag) throw new WalkEnd("stop");
  }

  private async walkGraph(graph: FlowGraph, ctx: SeriesContext): Promise<void> {
    const nodes = new Map(graph.nodes.map((n) => [n.id, n]));
    const named = (id: string, handle: string) =>
      graph.edges.find((e) => e.source === id && (e.sourceHandle ?? null) === handle);
    const single = (id: string) => graph.edges.find((e) => e.source === id);
    const repeats = new Map<string, number>();
    const untils = new Map<string, number>();
    let current: string | undefined = START_ID;
    for (let visits = 0; current !== undefined && visits < MAX_VISITS; visits++) {
      await this.checkpoint();
      const node = nodes.get(current);
      if (!node) return;
      const type = node.data.blockType;
      const params: Params = node.data.params ?? {};
      const label = nodeLabel(node);
      if (type === "start") {
        current = single(node.id)?.target;
      } else if (node.data.group === "condition") {
        const holds = await this.evaluate(type, params, ctx);
        this.log(`  ${holds ? "✓" : "◦"} ${label} → ${holds ? "true" : "false"}`, holds ? "ok" : "warn");
        const edge = named(node.id, holds ? "true" : "false");
        // A failed test with nothing wired after it is the node's "When the test fails" choice: ending the
        // walk as completed would mark the series processed although the test kept it out.
        if (!edge && !holds) throw new WalkEnd(params.onFail === "stop" ? "stop" : "skip");
        current = edge?.target;
      } else if (type === "stop") {
        this.log("  ■ Stop flow", "warn");
        throw new WalkEnd("stop");
      } else if (type === "wait") {
        const seconds = Math.max(0, numberOr(params.seconds, 0));
        await this.wait(seconds, `Waiting ${seconds}s…`);
        this.log(`  ✓ Wait ${seconds}s`, "ok");
        current = single(node.id)?.target;
      } else if (type === "repeat") {
        const times = clamp(numberOr(params.times, 0), 0, MAX_PASSES);
        const count = repeats.get(node.id) ?? 0;
        if (count < times) {
          repeats.set(node.id, count + 1);
          this.log(`  ↻ Repeat ${count + 1}/${times}`, "info");
          current = named(node.id, "loop")?.target;
        } else {
          repeats.set(node.id, 0);
          current = named(node.id, "done")?.target;
        }
      } else if (type === "repeat_until") {
        const count = untils.get(node.id);
        if (count === undefined) {
          untils.set(node.id, 0);
          current = named(node.id, "loop")?.target;
        } else {
          const rounds = count + 1;
          const test = text(params.test) || "download_ok";
          const met = await this.evaluate(test, { value: params.value ?? 0 }, ctx);
          if (met || rounds >= MAX_PASSES) {
            untils.delete(node.id);
            this.log(`  ↻ Repeat-until: ${met ? "condition met" : "safety limit"} (${rounds})`, met ? "ok" : "warn");
            current = named(node.id, "done")?.target;
          } else {
            untils.set(node.id, rounds);
            current = named(node.id, "loop")?.target;
          }
        }
      } else if (node.data.group === "control") {
        current = single(node.id)?.target;
      } else {
        await this.act(type, params, label, ctx);
        current = single(node.id)?.target;
      }
    }
  }

  private async walkBlocks(blocks: ListBlock[], ctx: SeriesContext): Promise<void> {
    const conditionTypes = ["folder_exists", "count_gt", "size_gt", "download_ok", "already_processed"];
    for (const b of blocks) {
      await this.checkpoint();
      const params = b.params ?? {};
      const label = blockDef(b.type)?.label ?? b.type;
      if (b.group === "condition" || conditionTypes.includes(b.type)) {
        if (await this.evaluate(b.type, params, ctx)) this.log(`  ✓ ${label}`, "ok");
        else {
          const stop = params.onFail === "stop";
          this.log(`  ✗ ${label} — not met → ${stop ? "stop flow" : "skip series"}`, "warn");
          throw new WalkEnd(stop ? "stop" : "skip");
        }
      } else if (b.type === "wait") {
        const seconds = Math.max(0, numberOr(params.seconds, 0));
        await this.wait(seconds, `Waiting ${seconds}s…`);
        this.log(`  ✓ Wait ${seconds}s`, "ok");
      } else if (b.type === "stop") {
        this.log("  ■ Stop flow", "warn");
        throw new WalkEnd("stop");
      } else if (b.type === "repeat") {
        const times = clamp(numberOr(params.times, 0), 0, MAX_PASSES);
        for (let pass = 1; pass <= times; pass++) {
          this.log(`  ↻ Repeat ${pass}/${times}`, "info");
          await this.walkBlocks(b.children ?? [], ctx);
        }
      } else if (b.type === "repeat_until") {
        let met = false;
        for (let round = 1; round <= MAX_PASSES && !met; round++) {
          await this.walkBlocks(b.children ?? [], ctx);
          met = await this.evaluate(text(params.test) || "download_ok", { value: params.value ?? 0 }, ctx);
          if (met) this.log(`  ↻ Repeat-until: condition met (${round})`, "ok");
        }
        if (!met) this.log("  ↻ Repeat-until: safety limit", "warn");
      } else if (b.group !== "control") {
        await this.act(b.type, params, label, ctx);
      }
    }
  }

  private async evaluate(type: string, params: Params, ctx: SeriesContext): Promise<boolean> {
    const value = numberOr(params.value, 0);
    const orZero = async (p: Promise<number>) => {
      try {
        const n = await p;
        return typeof n === "number" && Number.isFinite(n) ? n : 0;
      } catch {
        return 0;
      }
    };
    switch (type) {
      case "folder_exists":
        return ctx.path !== "";
      case "download_ok":
        return ctx.flags.lastDownloadOk === true;
      case "already_processed": {
        const seen = readProcessed().has(titleKeyOf(ctx.target.title));
        return params.negate === true ? !seen : seen;
      }
      case "count_gt":
        return ctx.path !== "" && (await orZero(this.services.chapterCount(ctx.path))) > value;
      case "size_gt":
        return ctx.path !== "" && (await orZero(this.services.libraryBytes(ctx.path))) > value * 1024 * 1024;
      case "space_lt": {
        const where = ctx.path || this.inputs().downloadRoot;
        return (await orZero(this.services.freeSpace(where))) < value * 1024 * 1024 * 1024;
      }
      default:
        return true;
    }
  }

  // ---- Actions ---------------------------------------------------------------------------------------

  private async act(type: string, params: Params, label: string, ctx: SeriesContext): Promise<void> {
    this.cancelHook = null;
    const result = await this.runAction(type, params, ctx);
    this.log(`  ✓ ${label}${result ? ` — ${result}` : ""}`, "ok");
  }

  private progress(blockType: string) {
    return (p: StepProgress) => {
      if (!this.record) return;
      this.record.progress = { label: p.label, done: p.done, total: p.total, blockType };
      this.emit();
    };
  }

  private async runAction(type: string, params: Params, ctx: SeriesContext): Promise<string> {
    if (type === "download") return this.download(ctx);
    if (!ctx.path) throw new Error("The series isn't on disk yet (missing a download step?).");
    const { orgDefaults } = this.inputs();
    const defaultFormat = orgDefaults.orgFormat || "cbz";
    const defaultTemplate = orgDefaults.orgNameTemplate || "";
    const report = this.progress(type);
    switch (type) {
      case "optimize": {
        const profiles = loadOptimizeProfiles();
        const profile = profiles.find((p) => p.id === params.profileId) ?? profiles[0];
        if (!profile) throw new Error("No Optimize profile saved. Create one in Optimize.");
        this.cancelHook = () => this.services.cancelOptimize();
        await this.services.optimize(
          {
            path: ctx.path,
            format: profile.format || "webp",
            maxWidth: profile.width,
            maxHeight: profile.height,
            quality: profile.quality,
            grayscale: profile.grayscale,
          },
          report,
        );
        return `optimized (${profile.name || profile.format})`;
      }
      case "dedup":
        return this.dedup(params, ctx, report);
      case "organize": {
        const entry = this.catalogEntry(ctx.target);
        const plan = Array.isArray(entry?.volumePlan) && entry.volumePlan.length > 0 ? entry.volumePlan : null;
        const format = text(params.format) || defaultFormat;
        const nameTemplate = text(params.nameTemplate) || defaultTemplate;
        const volumes = plan
          ? await this.services.organizeByPlan({ path: ctx.path, plan, format, nameTemplate }, report)
          : await this.services.organizeSeries({ path: ctx.path, perVolume: 8, format, nameTemplate }, report);
        return `${volumes.length} volume(s) organized`;
      }
      case "create_cbz": {
        const volumes = await this.services.organizeSeries(
          { path: ctx.path, perVolume: 100000, format: defaultFormat, nameTemplate: defaultTemplate },
          report,
        );
        return `${volumes.length} CBZ created`;
      }
      case "rename": {
        const name = sanitizeName(text(params.template) || "{title}", ctx.target.title);
        if (!name) throw new Error("The resulting name is empty.");
        ctx.path = await this.services.renamePath(ctx.path, name);
        return `renamed → ${name}`;
      }
      case "move": {
        const dest = text(params.dest);
        if (!dest) throw new Error("Missing destination folder.");
        ctx.path = await this.services.movePath(ctx.path, dest);
        return `moved to ${dest}`;
      }
      case "copy": {
        const dest = text(params.dest);
        if (!dest) throw new Error("Missing destination folder.");
        await this.services.copyPath(ctx.path, dest);
        return `copied to ${dest}`;
      }
      case "metadata": {
        const entry = this.catalogEntry(ctx.target) ?? {};
        await this.services.writeMetadata(ctx.path, metadataDocument(entry, ctx.target.title, new Date()));
        return "metadata.json saved";
      }
      default:
        // A step this version does not know (a newer or damaged flow) must not pass for done.
        throw new Error(`Unknown step “${type || "?"}”.`);
    }
  }

  // Unattended, only byte-identical copies are deleted: look-alikes (pages of one layout whose lettering
  // differs hash alike) are listed in the log for a person to judge in Duplicates.
  private async dedup(params: Params, ctx: SeriesContext, report: (p: StepProgress) => void): Promise<string> {
    this.cancelHook = () => this.services.cancelDedup();
    const exact = params.exact !== false;
    const similar = params.similar !== false;
    const scan = async (modes: { exact: boolean; similar: boolean }) => {
      const found = await this.services.scanDuplicates(
        { path: ctx.path, ...modes, threshold: numberOr(params.threshold, 5) },
        report,
      );
      return Array.isArray(found?.groups) ? found.groups : [];
    };
    const short = (path: string) => libraryRelative(path, ctx.path);
    const where = (p: DuplicatePage) => (p.in_archive ? `${short(p.chapter_path)} › ${p.entry}` : short(p.entry));
    const list = (groups: DuplicateGroup[]) =>
      groups.forEach((g, i) => {
        const pages = Array.isArray(g.pages) ? g.pages : [];
        this.log(
          `    ≈ ${g.kind === "exact" ? "exact" : "similar"} group ${i + 1}: ${pages.map(where).join(", ")}`,
          "info",
        );
      });
    if (params.del !== true) {
      const groups = await scan({ exact, similar });
      if (groups.length === 0) return "no duplicates";
      list(groups);
      return `${groups.length} duplicate group(s) (report only)`;
    }

    const results: string[] = [];
    if (exact) {
      const groups = (await scan({ exact: true, similar: false })).filter((g) => g.kind === "exact");
      const selections: { chapterPath: string; entry: string; inArchive: boolean }[] = [];
      const chosen: { group: number; sel: (typeof selections)[number] }[] = [];
      groups.forEach((g, i) => {
        const pages = (Array.isArray(g.pages) ? g.pages : []).filter((p) => p.deletable !== false);
        for (const p of pages.slice(1)) {
          const sel = { chapterPath: p.chapter_path, entry: p.entry, inArchive: p.in_archive };
          selections.push(sel);
          chosen.push({ group: i + 1, sel });
        }
      });
      if (selections.length > 0) {
        const answer = await this.services.deleteDuplicates(selections);
        // Every page removed is on record, with the group that kept its twin, so a run can be reviewed.
        for (const { group, sel } of chosen)
          this.log(
            `    − group ${group}: ${sel.inArchive ? `${short(sel.chapterPath)} › ${sel.entry}` : short(sel.entry)}`,
            "info",
          );
        const deleted = typeof answer?.deleted === "number" ? answer.deleted : selections.length;
        results.push(`${deleted} exact duplicate page(s) deleted`);
      } else if (groups.length > 0) {
        results.push(`${groups.length} exact group(s), nothing deletable`);
      }
    }
    if (similar) {
      const groups = (await scan({ exact: false, similar: true })).filter((g) => g.kind !== "exact");
      list(groups);
      if (groups.length > 0) results.push(`${groups.length} similar group(s) listed, none deleted`);
    }
    return results.length > 0 ? results.join(" · ") : "no duplicates";
  }

  private async download(ctx: SeriesContext): Promise<string> {
    try {
      const entry = this.catalogEntry(ctx.target);
      if (!entry) throw new Error(`"${ctx.target.title}" isn't in the catalog — can't resolve the source.`);
      this.setProgress("Searching sources…", "download");
      const sources = await this.services.sources().catch(() => []);
      if (sources.length === 0) throw new Error("No sources installed in Suwayomi.");
      const preferred = this.inputs().preferredSources.map(String);
      const rank = (id: unknown) => {
        const i = preferred.indexOf(String(id));
        return i < 0 ? preferred.length : i;
      };
      const ordered = sources.map((s, i) => ({ s, i })).sort((a, b) => rank(a.s.id) - rank(b.s.id) || a.i - b.i);
      let match: { id: string | number; title: string } | null = null;
      const key = titleKeyOf(entry.title);
      for (const { s } of ordered) {
        const found = await this.services.search(String(s.id), entry.title).catch(() => []);
        if (found.length > 0) {
          match = found.find((m) => titleKeyOf(m.title) === key) ?? found[0];
          break;
        }
      }
      if (!match) throw new Error(`Couldn't find "${entry.title}" in your sources.`);
      const { downloads, downloadRoot, orgDefaults } = this.inputs();
      const itemId = downloads.enqueue({
        series: entry,
        mangaId: match.id,
        matchTitle: match.title,
        seriesTitle: entry.title,
        libraryRoot: downloadRoot,
        format: orgDefaults.orgFormat || "cbz",
        nameTemplate: orgDefaults.orgNameTemplate || null,
      });
      this.setProgress("Queued for download…", "download");
      for (;;) {
        if (this.stopFlag) throw new Error("cancelado");
        const item = this.inputs().downloads.items.find((i) => String(i.id) === String(itemId));
        if (item?.status === "done") {
          ctx.flags.lastDownloadOk = true;
          if (!ctx.path) ctx.path = text(item.result?.series_path);
          return "downloaded";
        }
        if (item?.status === "error") throw new Error(item.error || "descarga falló");
        if (item?.status === "cancelled" || item?.status === "paused") throw new Error("descarga cancelada");
        await this.sleep(600);
      }
    } catch (e) {
      ctx.flags.lastDownloadOk = false;
      throw e;
    }
  }

  // ---- Record, storage, time -------------------------------------------------------------------------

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

  private markProcessed(title: string): void {
    const set = readProcessed();
    set.add(titleKeyOf(title));
    writeJson(FLOWS_PROCESSED_KEY, [...set]);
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
