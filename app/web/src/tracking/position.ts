// What the user has read here, and what to send a site for it: never lowering the site's progress, never
// touching a completed entry.
import { num } from "../store/narrow";
import type { EntryPatch, SiteDate, TrackedSeries, TrackerEntry, TrackerMedia } from "./types";
import { unitsOf } from "./units";

export interface LocalPosition {
  chapters: number;
  volumes: number;
  /** True when the file count stands in for the chapter number. */
  estimated: boolean;
}

function planChapters(series: TrackedSeries, upTo: number): number {
  let most = 0;
  for (const row of series.volumePlan ?? [])
    if (num(row.n) <= upTo) for (const c of row.chapters ?? []) most = Math.max(most, num(c));
  return most;
}

export function localPosition(series: TrackedSeries, storedRead: number, units: unknown): LocalPosition {
  const o = Math.max(num(series.read), num(storedRead));
  if (o <= 0) return { chapters: 0, volumes: 0, estimated: false };
  const u = unitsOf(units);
  if (u) {
    let chapters = 0;
    for (let i = 0; i < Math.min(o, u.n.length); i++) chapters = Math.max(chapters, u.n[i] ?? 0);
    const lastIndex = new Map<number, number>();
    u.v.forEach((vol, i) => vol !== null && lastIndex.set(vol, i));
    let volumes = 0;
    for (const [vol, last] of lastIndex) if (last < o) volumes = Math.max(volumes, vol);
    if (chapters === 0 && volumes > 0) chapters = planChapters(series, volumes);
    return { chapters: Math.floor(chapters), volumes: Math.floor(volumes), estimated: false };
  }
  if (series.volumeArchives) return { chapters: planChapters(series, o), volumes: o, estimated: false };
  return { chapters: o, volumes: 0, estimated: true };
}

export function today(now = new Date()): SiteDate {
  return { year: now.getFullYear(), month: now.getMonth() + 1, day: now.getDate() };
}

/** The patch to send, or null when there is nothing to send. */
export function buildPatch(
  local: LocalPosition,
  media: Pick<TrackerMedia, "status" | "chapters" | "volumes">,
  entry: TrackerEntry | null,
  allowVolumes: boolean,
  now = new Date(),
): EntryPatch | null {
  const localVolumes = allowVolumes ? local.volumes : 0;
  if ((local.chapters === 0 && localVolumes === 0) || entry?.status === "completed") return null;
  const chapters = Math.max(num(entry?.progress), local.chapters);
  const volumes = Math.max(num(entry?.volumes), localVolumes);
  const complete =
    media.status === "finished" &&
    ((num(media.chapters) > 0 && chapters >= media.chapters) || (num(media.volumes) > 0 && volumes >= media.volumes));
  if (entry && !complete && chapters === num(entry.progress) && volumes === num(entry.volumes)) return null;
  const patch: EntryPatch = { progress: chapters, status: "reading" };
  if (allowVolumes) patch.volumes = volumes;
  if (complete) {
    patch.status = "completed";
    patch.completedAt = today(now);
    if (num(media.chapters) > 0) patch.progress = Math.max(patch.progress, media.chapters);
    if (allowVolumes && num(media.volumes) > 0) patch.volumes = Math.max(volumes, media.volumes);
  } else if (entry?.status === "rereading") patch.status = "rereading";
  if (!entry?.startedAt?.year) patch.startedAt = today(now);
  return patch;
}
