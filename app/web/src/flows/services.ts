// What the flow engine asks of the back end, as one record so tests can stand in for it. The organize,
// optimize and duplicate steps go through the job queue like the user's own jobs.
import { chapterCount, libraryBytes } from "../api/library";
import { cancelDedup, cancelOptimize } from "../api/jobs";
import { flowCopyPath, flowFreeSpace, flowMovePath, flowRenamePath, flowWriteMetadata } from "../api/flows";
import { CANCELLED_SCAN, NO_DELETION, deleteDuplicatesCommand, duplicateScanCommand } from "../api/dedup";
import type { LongCommand } from "../api/longCommand";
import { optimizeCommand } from "../api/optimize";
import { organizeByPlanCommand, organizeSeriesCommand, type PlanRequest } from "../api/organize";
import { cancelDownload, search as suwayomiSearch, sources as suwayomiSources } from "../sources/suwayomi";
import { runLongJob } from "../jobs/longJob";
import { baseName } from "../jobs/jobQueue";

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

/** The duplicate scan's thread setting of the Duplicates view; 0 lets the back end choose. */
export type ThreadSetting = () => number;

export function desktopServices(dedupThreads: ThreadSetting = () => 0): FlowServices {
  const progress = (on: (p: StepProgress) => void) => (p: unknown) => {
    const r = (p ?? {}) as Partial<StepProgress>;
    on({ label: String(r.label ?? ""), done: Number(r.done ?? 0), total: Number(r.total ?? 0) });
  };
  const organizeJob = (path: string, command: LongCommand<unknown[], unknown>, on: (p: StepProgress) => void) =>
    runLongJob({ kind: "organize", label: baseName(path), command, onProgress: progress(on), outside: [] });
  return {
    renamePath: flowRenamePath,
    movePath: flowMovePath,
    copyPath: flowCopyPath,
    freeSpace: flowFreeSpace,
    writeMetadata: flowWriteMetadata,
    chapterCount,
    libraryBytes,
    organizeByPlan: (args, on) => organizeJob(args.path, organizeByPlanCommand(args as PlanRequest), on),
    organizeSeries: (args, on) => organizeJob(args.path, organizeSeriesCommand(args), on),
    optimize: (a, on) =>
      runLongJob({
        kind: "optimize",
        label: baseName(a.path),
        command: optimizeCommand({ ...a, threads: 0, only: null }),
        onProgress: progress(on),
        outside: null,
      }),
    cancelOptimize,
    scanDuplicates: (a, on) =>
      runLongJob({
        kind: "dedup",
        label: baseName(a.path),
        command: duplicateScanCommand({ ...a, threads: dedupThreads() }),
        onProgress: progress(on),
        outside: CANCELLED_SCAN,
      }),
    deleteDuplicates: (selections) =>
      runLongJob({
        kind: "dedup_delete",
        label: "Delete duplicates",
        command: deleteDuplicatesCommand(selections),
        outside: NO_DELETION,
      }),
    cancelDedup,
    sources: suwayomiSources,
    search: suwayomiSearch,
    cancelDownload: async () => cancelDownload(),
  };
}
