// The organize commands: series candidates, chapter counts, plan completeness and undo answer at once; the
// volume exports and covers are long commands the job queue runs (organize/organizeJobs). Outside the shell
// each answers its empty value.
import { call, callOr, outsideValue } from "../transport/command";
import { longCommand } from "./longCommand";

export interface OrganizeCandidate {
  title: string;
  path: string;
  chapters: number;
  organized: boolean;
}

export interface PlanVolume {
  n: number;
  chapters: number[];
}

export interface OrganizedVolume {
  n: string;
  range: string;
  chapters: number;
  file: string;
}

export interface VolumeCompleteness {
  n: number;
  expected: number;
  present: number;
  missing: number[];
}

export interface CoversAdded {
  added: number;
  total: number;
}

export interface JobProgress {
  done: number;
  total: number;
  label: string;
}

export const validPlan = (plan: unknown): plan is PlanVolume[] => Array.isArray(plan) && plan.length > 0;

export const organizeCandidates = (root: string) =>
  root ? call<OrganizeCandidate[]>("organize_candidates", { root }, outsideValue([])) : Promise.resolve([]);

export const chapterCount = (path: string) =>
  path ? call<number>("chapter_count", { path }, outsideValue(0)) : Promise.resolve(0);

/** A failing check answers an empty list: the series then counts as complete. */
export const planCompleteness = (path: string, plan: PlanVolume[]) =>
  path && validPlan(plan)
    ? callOr<VolumeCompleteness[]>("plan_completeness", { path, plan }, [])
    : Promise.resolve([] as VolumeCompleteness[]);

export interface SplitRequest {
  path: string;
  perVolume: number;
  format: string;
  nameTemplate: string;
}

export interface PlanRequest {
  path: string;
  plan: PlanVolume[];
  format: string;
  nameTemplate: string;
}

/** The long organize commands all report on "organize:progress". */
const organizeCommand = <T>(cmd: string, args: object) =>
  longCommand<T, JobProgress>(cmd, { ...args }, "organize:progress");

export const organizeSeriesCommand = (r: SplitRequest) => organizeCommand<OrganizedVolume[]>("organize_series", r);
export const organizeByPlanCommand = (r: PlanRequest) => organizeCommand<OrganizedVolume[]>("organize_by_plan", r);
export const addVolumeCoversCommand = (path: string, title: string) =>
  organizeCommand<CoversAdded>("add_volume_covers", { path, title });

export const undoOrganize = (path: string, files: string[]) =>
  path ? call<number>("undo_organize", { path, files }, outsideValue(0)) : Promise.resolve(0);
