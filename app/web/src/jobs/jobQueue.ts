// Long disk-heavy jobs run one at a time, first come first served, and keep the machine awake meanwhile.
import { useSyncExternalStore } from "react";
import { cancelDedup, cancelOptimize } from "../api/jobs";
import { setKeepAwakeReason } from "./keepAwake";
import { moduleState } from "../store/moduleState";

export type JobKind = "organize" | "optimize" | "dedup" | "dedup_delete" | "page_edit";

interface JobRecord {
  id: number;
  kind: JobKind;
  label: string;
  running: boolean;
  queuedAt: number;
  startedAt: number;
  canSkip: boolean;
  skipped: boolean;
}

/** What views receive: skipped jobs are left out; `canCancel` says whether the row offers a button. */
export type JobSnapshot = Omit<JobRecord, "canSkip" | "skipped"> & { canCancel: boolean };

export interface EnqueueOptions<T> {
  /** Told the label of the job at the head of the queue when this one has to wait. */
  onWait?: (headLabel: string) => void;
  /** The result of a job cancelled before it started; without it the job always runs. */
  onCancelled?: () => T;
}

export interface WaitingProgress {
  done: 0;
  total: 0;
  label: string;
  waiting: true;
}

/** The progress record a waiting job's view shows first. */
export const waitingProgress = (headLabel: string): WaitingProgress => ({
  done: 0,
  total: 0,
  label: `Waiting for ${headLabel} to finish…`,
  waiting: true,
});

let nextId!: number;
let jobs!: JobRecord[];
let tail!: Promise<unknown>;
const generations = new Map<JobKind, number>();
const stops = new Map<JobKind, () => void>();
const subscribers = new Set<(s: JobSnapshot[]) => void>();
const idleCallbacks = new Set<() => void>();
let snapshot!: JobSnapshot[];
moduleState(() => {
  nextId = 1;
  jobs = [];
  tail = Promise.resolve();
  generations.clear();
  subscribers.clear();
  idleCallbacks.clear();
  snapshot = [];
  stops.clear();
  registerStop("optimize", cancelOptimize);
  registerStop("dedup", cancelDedup);
});

function swallow(fn: () => void): void {
  try {
    fn();
  } catch {
    /* errors of callbacks are theirs */
  }
}

function makeSnapshot(): JobSnapshot[] {
  return jobs
    .filter((j) => !j.skipped)
    .map(({ canSkip, skipped: _skipped, ...j }) => ({ ...j, canCancel: j.running ? stops.has(j.kind) : canSkip }));
}

function notify(): void {
  setKeepAwakeReason("jobs", jobs.length > 0);
  snapshot = makeSnapshot();
  for (const s of [...subscribers]) swallow(() => s(snapshot));
}

export function enqueue<T>(
  kind: JobKind,
  label: string,
  job: () => Promise<T>,
  options: EnqueueOptions<T> = {},
): Promise<T> {
  const generation = generations.get(kind) ?? 0;
  const { onWait, onCancelled } = options;
  if (jobs.length > 0 && onWait) {
    const head = jobs[0].label;
    swallow(() => onWait(head));
  }
  const rec: JobRecord = {
    id: nextId++,
    kind,
    label,
    running: false,
    queuedAt: Date.now(),
    startedAt: 0,
    canSkip: !!onCancelled,
    skipped: false,
  };
  jobs.push(rec);
  notify();

  const chain: Promise<T> = tail.then(async () => {
    if (onCancelled && ((generations.get(kind) ?? 0) !== generation || rec.skipped)) return onCancelled();
    rec.running = true;
    rec.startedAt = Date.now();
    notify();
    return job();
  });
  const settle = () => {
    jobs = jobs.filter((j) => j !== rec);
    notify();
    if (jobs.length === 0) {
      const cbs = [...idleCallbacks];
      idleCallbacks.clear();
      for (const cb of cbs) swallow(cb);
    }
  };
  tail = chain.then(settle, settle);
  return chain;
}

/** The id of the job most recently handed to the queue (0 before any): read right after `enqueue` to be able
 *  to cancel that one job. */
export const lastQueuedJob = (): number => nextId - 1;

export function cancelJob(id: number): void {
  const rec = jobs.find((j) => j.id === id);
  if (!rec) return;
  if (rec.running) {
    const stop = stops.get(rec.kind);
    if (stop) swallow(stop);
    return;
  }
  if (rec.canSkip && !rec.skipped) {
    rec.skipped = true;
    notify();
  }
}

export function bumpGeneration(kind: JobKind): void {
  generations.set(kind, (generations.get(kind) ?? 0) + 1);
}

export function registerStop(kind: JobKind, fn: () => void): void {
  stops.set(kind, fn);
}

/** The features' "cancel" buttons: waiting jobs of the kind resolve as cancelled, the running one stops. */
export function stopAllOfKind(kind: JobKind): void {
  bumpGeneration(kind);
  const stop = stops.get(kind);
  if (stop) swallow(stop);
}

export function subscribeJobs(cb: (s: JobSnapshot[]) => void): () => void {
  subscribers.add(cb);
  return () => subscribers.delete(cb);
}

export const jobSnapshot = (): JobSnapshot[] => snapshot;
export const useJobQueue = (): JobSnapshot[] => useSyncExternalStore(subscribeJobs, jobSnapshot);
export const activeJobKinds = (): Set<JobKind> => new Set(jobs.map((j) => j.kind));
export const hasJobs = (): boolean => jobs.length > 0;

/** Runs `cb` now when the queue is empty, else once it next becomes empty; returns a withdraw function. */
export function whenIdle(cb: () => void): () => void {
  if (jobs.length === 0) {
    swallow(cb);
    return () => {};
  }
  idleCallbacks.add(cb);
  return () => idleCallbacks.delete(cb);
}

/** The last non-empty segment of a series path split at slashes and backslashes. */
export function baseName(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== "");
  return parts.length ? parts[parts.length - 1] : path;
}

/** Elapsed time of a running job as the queue rows show it. */
export function formatElapsed(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s}s`;
  if (s < 3600) return `${Math.floor(s / 60)}m ${s % 60}s`;
  return `${Math.floor(s / 3600)}h ${Math.floor((s % 3600) / 60)}m`;
}

/** Display name of a kind in the queue rows. */
export function kindName(kind: JobKind): string {
  switch (kind) {
    case "optimize":
      return "Optimize";
    case "organize":
      return "Organize";
    case "dedup":
    case "dedup_delete":
      return "Duplicates";
    default:
      return kind;
  }
}
