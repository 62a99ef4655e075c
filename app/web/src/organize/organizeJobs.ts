// The organize commands that run as jobs of the queue (kind "organize"): one at a time across the program,
// each listening to "organize:progress" for as long as its command runs.
import { validPlan, type CoversAdded, type JobProgress, type OrganizedVolume, type PlanVolume } from "../api/organize";
import { baseName, type WaitingProgress } from "../jobs/jobQueue";
import { runLongJob } from "../jobs/longJob";

export type OrganizeProgress = (p: JobProgress | WaitingProgress) => void;

const organizeJob = (cmd: string, path: string, args: Record<string, unknown>, onProgress?: OrganizeProgress) =>
  runLongJob<OrganizedVolume[], JobProgress>({
    kind: "organize",
    label: `Organize · ${baseName(path)}`,
    cmd,
    args: { path, ...args },
    event: "organize:progress",
    onProgress,
    outside: [],
  });

export function organizeSeries(
  path: string,
  perVolume: number,
  format: string,
  nameTemplate: string,
  onProgress?: OrganizeProgress,
): Promise<OrganizedVolume[]> {
  if (!path) return Promise.resolve([]);
  return organizeJob("organize_series", path, { perVolume, format, nameTemplate }, onProgress);
}

export function organizeByPlan(
  path: string,
  plan: PlanVolume[],
  format: string,
  nameTemplate: string,
  onProgress?: OrganizeProgress,
): Promise<OrganizedVolume[]> {
  if (!path || !validPlan(plan)) return Promise.resolve([]);
  return organizeJob("organize_by_plan", path, { plan, format, nameTemplate }, onProgress);
}

/** Covers progress is not shown; the job listens with an empty handler. */
export function addVolumeCovers(path: string, title: string): Promise<CoversAdded> {
  if (!path) return Promise.resolve({ added: 0, total: 0 });
  return runLongJob<CoversAdded, JobProgress>({
    kind: "organize",
    label: `Covers · ${baseName(path)}`,
    cmd: "add_volume_covers",
    args: { path, title },
    event: "organize:progress",
    onProgress: () => {},
    outside: { added: 0, total: 0 },
  });
}
