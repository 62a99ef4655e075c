// New chapters of an ongoing series: what to queue (whole volumes once complete, else the newest chapters
// loose), queueing it, and the automatic check that does so for the library's and the followed series.
import type { PlanEntry } from "./model";

export interface NewDownloads {
  complete: PlanEntry[];
  loose: PlanEntry[];
}

/** Only chapters after the newest one owned count; gaps in older volumes are left alone. */
export function planNewDownloads(
  plan: PlanEntry[],
  available: number[],
  ownedVolumes: number[],
  ownedChapters: number[],
  inLibrary: boolean,
  completeOnly: boolean,
): NewDownloads {
  const avail = new Set(available);
  const owned = new Set(ownedChapters);
  const ownedVols = new Set(ownedVolumes);
  const newest = inLibrary && ownedChapters.length > 0 ? Math.max(...ownedChapters) : -Infinity;
  const newer = (c: number) => c > newest;
  // A volume whose chapters are all owned already has nothing new: only one with a newer chapter counts.
  const complete = plan.filter(
    (v) =>
      !ownedVols.has(v.n) &&
      v.chapters.some((c) => newer(c) && !owned.has(c)) &&
      v.chapters.every((c) => newer(c) || owned.has(c)) &&
      v.chapters.every((c) => avail.has(c)),
  );
  if (completeOnly) return { complete, loose: [] };
  const wanted = (c: number) => avail.has(c) && !owned.has(c) && newer(c);
  const done = new Set(complete.map((v) => v.n));
  const loose: PlanEntry[] = plan
    .filter((v) => !ownedVols.has(v.n) && !done.has(v.n))
    .map((v) => ({ n: v.n, chapters: v.chapters.filter(wanted) }));
  const top = plan.length > 0 ? Math.max(...plan.flatMap((v) => v.chapters), -Infinity) : -Infinity;
  const beyond = [...avail].filter((c) => c > top && wanted(c)).sort((a, b) => a - b);
  if (beyond.length > 0)
    loose.push({ n: plan.length > 0 ? Math.max(...plan.map((v) => v.n)) + 1 : 1, chapters: beyond });
  return {
    complete,
    loose: loose.filter((v) => v.chapters.length > 0).map((v) => ({ ...v, count: v.chapters.length })),
  };
}

/** The signature whose change makes a series due for a check. */
export function seriesSignature(s: {
  chaptersUpdatedAt?: string;
  chaps?: number | null;
  volumePlan?: PlanEntry[];
}): string {
  const plan = (s.volumePlan ?? []).filter((v) => v.chapters?.length > 0);
  return [s.chaptersUpdatedAt ?? "", s.chaps ?? 0, plan.length, plan.reduce((n, v) => n + v.chapters.length, 0)].join(
    "|",
  );
}
