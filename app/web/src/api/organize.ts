// The organize commands that answer at once: series candidates, chapter counts, plan completeness and
// undo. The volume exports and covers run as queued jobs (views/organize/organizeJobs). Outside the shell
// each answers its empty value.
import { call, callOr, outsideValue } from "../transport/command";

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

export const undoOrganize = (path: string, files: string[]) =>
  path ? call<number>("undo_organize", { path, files }, outsideValue(0)) : Promise.resolve(0);
