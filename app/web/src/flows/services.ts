// What the flow engine asks of the back end, as one record so tests can stand in for it. The organize,
// optimize and duplicate steps go through the job queue like the user's own jobs.
import { chapterCount, libraryBytes } from "../api/library";
import { cancelDedup, cancelOptimize } from "../api/jobs";
import { flowCopyPath, flowFreeSpace, flowMovePath, flowRenamePath, flowWriteMetadata } from "../api/flows";
import { runLongJob } from "../jobs/longJob";
import { baseName } from "../jobs/jobQueue";
import { call, outsideValue, send } from "../transport/command";

export interface StepProgress {
  label: string;
  done: number;
  total: number;
}

export interface DuplicatePage {
  chapter_path: string;
  entry: string;
  in_archive: boolean;
  deletable?: boolean;
}

export interface DuplicateGroup {
  kind?: string; // "exact" or "similar"
  pages: DuplicatePage[];
}

export interface FlowServices {
  renamePath(path: string, newName: string): Promise<string>;
  movePath(path: string, destDir: string): Promise<string>;
  copyPath(path: string, destDir: string): Promise<string>;
  freeSpace(path: string): Promise<number>;
  writeMetadata(seriesPath: string, document: unknown): Promise<void>;
  chapterCount(path: string): Promise<number>;
  libraryBytes(root: string): Promise<number>;
  organizeByPlan(
    args: { path: string; plan: unknown[]; format: string; nameTemplate: string },
    onProgress: (p: StepProgress) => void,
  ): Promise<unknown[]>;
  organizeSeries(
    args: { path: string; perVolume: number; format: string; nameTemplate: string },
    onProgress: (p: StepProgress) => void,
  ): Promise<unknown[]>;
  optimize(
    args: {
      path: string;
      format: string;
      maxWidth: number;
      maxHeight: number;
      quality: number;
      grayscale: boolean;
    },
    onProgress: (p: StepProgress) => void,
  ): Promise<unknown>;
  cancelOptimize(): void;
  scanDuplicates(
    args: { path: string; exact: boolean; similar: boolean; threshold: number },
    onProgress: (p: StepProgress) => void,
  ): Promise<{ groups: DuplicateGroup[] }>;
  deleteDuplicates(
    selections: { chapterPath: string; entry: string; inArchive: boolean }[],
  ): Promise<{ deleted?: number }>;
  cancelDedup(): void;
  sources(): Promise<{ id: string | number }[]>;
  search(sourceId: string, query: string): Promise<{ id: string | number; title: string }[]>;
  cancelDownload(): Promise<void>;
}

const nonNegative = (n: number) => (Number.isFinite(n) ? Math.max(0, Math.floor(n)) : 0);

/** The duplicate scan's thread setting of the Duplicates view; 0 lets the back end choose. */
export type ThreadSetting = () => number;

export function desktopServices(dedupThreads: ThreadSetting = () => 0): FlowServices {
  const progress = (on: (p: StepProgress) => void) => (p: unknown) => {
    const r = (p ?? {}) as Partial<StepProgress>;
    on({ label: String(r.label ?? ""), done: Number(r.done ?? 0), total: Number(r.total ?? 0) });
  };
  return {
    renamePath: flowRenamePath,
    movePath: flowMovePath,
    copyPath: flowCopyPath,
    freeSpace: flowFreeSpace,
    writeMetadata: flowWriteMetadata,
    chapterCount,
    libraryBytes,
    organizeByPlan: (args, on) =>
      runLongJob<unknown[], unknown>({
        kind: "organize",
        label: baseName(args.path),
        cmd: "organize_by_plan",
        args,
        event: "organize:progress",
        onProgress: progress(on),
        outside: [],
      }),
    organizeSeries: (args, on) =>
      runLongJob<unknown[], unknown>({
        kind: "organize",
        label: baseName(args.path),
        cmd: "organize_series",
        args,
        event: "organize:progress",
        onProgress: progress(on),
        outside: [],
      }),
    optimize: (a, on) =>
      runLongJob<unknown, unknown>({
        kind: "optimize",
        label: baseName(a.path),
        cmd: "optimize_images",
        args: {
          path: a.path,
          format: a.format,
          maxWidth: nonNegative(a.maxWidth),
          maxHeight: nonNegative(a.maxHeight),
          quality: Math.min(100, Math.max(1, Number.isFinite(a.quality) ? Math.round(a.quality) : 80)),
          grayscale: a.grayscale,
          threads: 0,
          only: null,
        },
        event: "optimize:progress",
        onProgress: progress(on),
        outside: null,
      }),
    cancelOptimize,
    scanDuplicates: (a, on) =>
      runLongJob({
        kind: "dedup",
        label: baseName(a.path),
        cmd: "scan_series_duplicates",
        args: {
          path: a.path,
          exact: a.exact,
          similar: a.similar,
          threshold: Math.min(64, Math.max(0, Number.isFinite(a.threshold) ? Math.round(a.threshold) : 5)),
          threads: nonNegative(dedupThreads()),
        },
        event: "dedup:progress",
        onProgress: progress(on),
        outside: { groups: [] },
      }),
    deleteDuplicates: (selections) =>
      runLongJob({
        kind: "dedup_delete",
        label: "Delete duplicates",
        cmd: "delete_duplicate_pages",
        args: { selections },
        event: null,
        outside: { deleted: 0 },
      }),
    cancelDedup,
    sources: () => call<{ id: string | number }[]>("suwayomi_sources", {}, outsideValue([])),
    search: (sourceId, query) =>
      call<{ id: string | number; title: string }[]>("suwayomi_search", { sourceId, query }, outsideValue([])),
    cancelDownload: async () => send("suwayomi_cancel_download"),
  };
}
