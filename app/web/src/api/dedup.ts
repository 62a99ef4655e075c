// Duplicate pages: the scan with its progress events, the deletion and the full-size page image.
import { call, callOr, outsideValue } from "../transport/command";
import { listenWhileAlive } from "../transport/events";
import { isDesktop } from "../transport/desktop";
import type { LongCommand } from "./longCommand";

export interface JobProgress {
  done: number;
  total: number;
  label: string;
}

export interface DuplicatePage {
  chapter_index: number;
  chapter_label: string;
  chapter_path: string;
  entry: string;
  name: string;
  thumb: string;
  in_archive: boolean;
  deletable: boolean;
}

export interface DuplicateGroup {
  id: number;
  kind: "exact" | "similar";
  chapters: number;
  pages: DuplicatePage[];
}

export interface DuplicateScan {
  groups: DuplicateGroup[];
  scanned_pages: number;
  chapters: number;
  cancelled: boolean;
}

export interface PageSel {
  chapterPath: string;
  entry: string;
  inArchive: boolean;
}

export interface DuplicateDeletion {
  deleted: number;
  repacked_archives: number;
  skipped: number;
  warnings: string[];
}

export interface ScanRequest {
  path: string;
  exact: boolean;
  similar: boolean;
  threshold: unknown;
  threads: unknown;
}

export const CANCELLED_SCAN: DuplicateScan = { groups: [], scanned_pages: 0, chapters: 0, cancelled: true };

/** The threshold sent: a number, 5 when that gives zero or not a number, within 0..64. */
export function scanThreshold(value: unknown): number {
  const n = Number(value);
  const v = !n || Number.isNaN(n) ? 5 : n;
  return Math.min(64, Math.max(0, v));
}

/** The stored thread count as sent: 0 when absent or not a number, never below 0. */
export function scanThreads(value: unknown): number {
  const n = value === null || value === undefined || value === "" ? NaN : Number(value);
  return Number.isNaN(n) ? 0 : Math.max(0, n);
}

/** One scan: listens to its progress first, so no event is missed, then invokes it. */
export function runDuplicateScan(req: ScanRequest, onProgress: (p: JobProgress) => void): Promise<DuplicateScan> {
  return new Promise<DuplicateScan>((resolve, reject) => {
    let stop: () => void = () => {};
    const run = () =>
      call<DuplicateScan>(
        "scan_series_duplicates",
        {
          path: req.path,
          exact: req.exact,
          similar: req.similar,
          threshold: scanThreshold(req.threshold),
          threads: scanThreads(req.threads),
        },
        outsideValue(CANCELLED_SCAN),
      )
        .then(resolve, reject)
        .finally(() => stop());
    // Outside the shell there is no listener, and the call answers at once.
    if (!isDesktop) run();
    else stop = listenWhileAlive<JobProgress>("dedup:progress", onProgress, run);
  });
}

/** A scan as the job queue runs it. */
export const duplicateScanCommand = (req: ScanRequest): LongCommand<DuplicateScan, JobProgress> => ({
  run: (onProgress) => runDuplicateScan(req, onProgress ?? (() => {})),
});

export const NO_DELETION: DuplicateDeletion = { deleted: 0, repacked_archives: 0, skipped: 0, warnings: [] };

export const deleteDuplicatePagesNow = (selections: PageSel[]): Promise<DuplicateDeletion> =>
  call<DuplicateDeletion>("delete_duplicate_pages", { selections }, outsideValue(NO_DELETION));

export const deleteDuplicatesCommand = (selections: PageSel[]): LongCommand<DuplicateDeletion, never> => ({
  run: () => deleteDuplicatePagesNow(selections),
});

/** The page at full size as a data URL; empty text when it cannot be read. */
export async function dedupPageImage(page: PageSel): Promise<string> {
  const url = await callOr<unknown>("dedup_page_image", { ...page }, "");
  return typeof url === "string" ? url : "";
}
