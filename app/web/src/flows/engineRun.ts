// A flow run's record as it is kept and stored: its status, series, progress and log; the stored run read
// back at load, and the series a flow has processed.
import { FLOWS_PROCESSED_KEY, FLOWS_RUN_KEY } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";
import { titleKeyOf } from "../library/titleKey";
import type { FlowGraph, FlowTarget, ListBlock } from "./model";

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

export const LOG_MEMORY = 200;
export const LOG_STORED = 60;

export const text = (v: unknown): string => (typeof v === "string" ? v : v == null ? "" : String(v));
export const numberOr = (v: unknown, fallback: number): number => {
  const n = typeof v === "number" ? v : typeof v === "string" && v.trim() !== "" ? Number(v) : NaN;
  return Number.isFinite(n) ? n : fallback;
};
export const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));
export const emptyValue = (v: unknown) => v == null || v === "" || v === 0 || v === false;

export function readRun(): FlowRun | null {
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

export function readProcessed(): Set<string> {
  const raw = readJson(FLOWS_PROCESSED_KEY);
  return new Set(Array.isArray(raw) ? raw.filter((k): k is string => typeof k === "string") : []);
}

export function markProcessed(title: string): void {
  const set = readProcessed();
  set.add(titleKeyOf(title));
  writeJson(FLOWS_PROCESSED_KEY, [...set]);
}
