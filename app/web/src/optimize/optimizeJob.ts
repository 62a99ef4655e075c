// The optimisation run as a job of the shared queue: it waits behind other long jobs, reports progress while
// it runs, and resolves cancelled when it is dropped before its turn.
import {
  CANCELLED_RESULT,
  optimizeCommand,
  type JobProgress,
  type OptimizeResult,
  type RunOptions,
} from "../api/optimize";
import { baseName, stopAllOfKind, type WaitingProgress } from "../jobs/jobQueue";
import { runLongJob } from "../jobs/longJob";

export type OptimizeProgress = JobProgress | WaitingProgress;

export interface RunJobOptions extends RunOptions {
  onProgress?: (p: OptimizeProgress) => void;
}

/** "Optimize · <last folder name>". */
export const optimizeJobLabel = (path: string) => `Optimize · ${baseName(path)}`;

/** Runs an optimisation through the job queue; waits behind other jobs and resolves cancelled when dropped. */
export function optimizeImages(o: RunJobOptions): Promise<OptimizeResult> {
  return runLongJob({
    kind: "optimize",
    label: optimizeJobLabel(o.path),
    command: optimizeCommand(o),
    onProgress: o.onProgress,
    cancelled: { ...CANCELLED_RESULT, volumes: [] },
    outside: { ...CANCELLED_RESULT, volumes: [] },
  });
}

/** Drops every queued optimisation and stops the running one through the canceller the job queue holds for
 *  the kind. */
export const stopOptimizeJobs = () => stopAllOfKind("optimize");
