// What the Tracking sheet's editors offer and what a status change brings with it.
import { today } from "./position";
import type {
  EntryChange,
  ListStatus,
  SiteDate,
  TrackerAdapter,
  TrackerEntry,
  TrackerMedia,
  TrackerUser,
} from "./types";

/** The score values offered, 0 to 100: the site's step, or the user's own on MangaBaka when coarser. */
export function scoreSteps(a: Pick<TrackerAdapter, "id" | "scoreStep">, user: TrackerUser | null): number[] {
  const own = a.id === "mangabaka" ? Number(user?.ratingSteps) : 0;
  const step = Math.max(a.scoreStep, Number.isFinite(own) && own > 0 && own <= 100 ? own : 0);
  return Array.from({ length: Math.floor(100 / step) + 1 }, (_, i) => i * step);
}

export const nearestStep = (score: number, steps: readonly number[]) =>
  steps.reduce((best, s) => (Math.abs(s - score) < Math.abs(best - score) ? s : best), steps[0] ?? 0);

export function scoreText(score: number): string {
  if (!score) return "No score";
  const tenth = score / 10;
  return `${Number.isInteger(tenth) ? tenth : tenth.toFixed(1)} / 10`;
}

/** A new status with its side effects: Finished today and the media's counts on completing, Started today
 *  on reading or completing, each only where the entry has none. */
export function statusChange(
  status: ListStatus,
  entry: TrackerEntry | null,
  media: Pick<TrackerMedia, "chapters" | "volumes">,
  now = new Date(),
): EntryChange {
  const change: EntryChange = { status };
  if (status === "completed") {
    if (!entry?.completedAt?.year) change.completedAt = today(now);
    if (media.chapters > (entry?.progress ?? 0)) change.progress = media.chapters;
    if (media.volumes > (entry?.volumes ?? 0)) change.volumes = media.volumes;
  }
  if ((status === "reading" || status === "completed") && !entry?.startedAt?.year) change.startedAt = today(now);
  return change;
}

/** A site's date as a date field's value; a missing month or day reads as the first. */
export const dateValue = (d: SiteDate | null) =>
  d?.year ? `${d.year}-${String(d.month ?? 1).padStart(2, "0")}-${String(d.day ?? 1).padStart(2, "0")}` : "";
/** A date field's value as a site's date; an emptied field clears it. */
export const dateOf = (v: string): SiteDate => {
  const [year, month, day] = v.split("-").map(Number);
  return { year: year || null, month: month || null, day: day || null };
};
