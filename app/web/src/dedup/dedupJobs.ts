// The duplicate scan and deletion as jobs of the queue: one disk-heavy job at a time.
import {
  CANCELLED_SCAN,
  deleteDuplicatePagesNow,
  runDuplicateScan,
  type DuplicateDeletion,
  type DuplicateScan,
  type JobProgress,
  type PageSel,
  type ScanRequest,
} from "../api/dedup";
import { baseName, enqueue, stopAllOfKind, waitingProgress, type WaitingProgress } from "../jobs/jobQueue";

/** Waits behind other jobs (reporting the waiting record), then scans; a skipped scan answers cancelled. */
export function scanSeriesDuplicates(
  req: ScanRequest,
  onProgress: (p: JobProgress | WaitingProgress) => void,
): Promise<DuplicateScan> {
  return enqueue("dedup", `Duplicate scan · ${baseName(req.path)}`, () => runDuplicateScan(req, onProgress), {
    onWait: (head) => onProgress(waitingProgress(head)),
    onCancelled: () => CANCELLED_SCAN,
  });
}

/** Stops the running scan and every queued one. */
export const stopDuplicateScan = (): void => stopAllOfKind("dedup");

/** Not skippable once queued: the user confirmed it. */
export const deleteDuplicatePages = (selections: PageSel[]): Promise<DuplicateDeletion> =>
  enqueue("dedup_delete", "Deleting duplicate pages", () => deleteDuplicatePagesNow(selections));
