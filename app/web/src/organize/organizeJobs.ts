// The organize commands that run as jobs of the queue (kind "organize"): one at a time across the program,
// each listening to "organize:progress" for as long as its command runs.
import {
  addVolumeCoversCommand,
  organizeByPlanCommand,
  organizeSeriesCommand,
  validPlan,
  type CoversAdded,
  type JobProgress,
  type OrganizedVolume,
  type PlanVolume,
} from "../api/organize";
import type { LongCommand } from "../api/longCommand";
import { baseName, type WaitingProgress } from "../jobs/jobQueue";
import { runLongJob } from "../jobs/longJob";

export type OrganizeProgress = (p: JobProgress | WaitingProgress) => void;

const organizeJob = (
  path: string,
  command: LongCommand<OrganizedVolume[], JobProgress>,
  onProgress?: OrganizeProgress,
) => runLongJob({ kind: "organize", label: `Organize · ${baseName(path)}`, command, onProgress, outside: [] });

export function organizeSeries(
  path: string,
  perVolume: number,
  format: string,
  nameTemplate: string,
  onProgress?: OrganizeProgress,
): Promise<OrganizedVolume[]> {
  if (!path) return Promise.resolve([]);
  return organizeJob(path, organizeSeriesCommand({ path, perVolume, format, nameTemplate }), onProgress);
}

export function organizeByPlan(
  path: string,
  plan: PlanVolume[],
  format: string,
  nameTemplate: string,
  onProgress?: OrganizeProgress,
): Promise<OrganizedVolume[]> {
  if (!path || !validPlan(plan)) return Promise.resolve([]);
  return organizeJob(path, organizeByPlanCommand({ path, plan, format, nameTemplate }), onProgress);
}

/** Covers progress is not shown; the job listens with an empty handler. */
export function addVolumeCovers(path: string, title: string): Promise<CoversAdded> {
  if (!path) return Promise.resolve({ added: 0, total: 0 });
  return runLongJob({
    kind: "organize",
    label: `Covers · ${baseName(path)}`,
    command: addVolumeCoversCommand(path, title),
    onProgress: () => {},
    outside: { added: 0, total: 0 },
  });
}
