// What the profile shares of the user's reading, built from local state: the series read now, the shared
// collections and the statistics; and, for the own view, the streak and the last 30 days.
import { idOf, type CatalogueSeries } from "../catalog/types";
import type { CollectionsData } from "../collections/model";
import type { RecentReading } from "../library/progress";
import { dayKey, type ReadingLog } from "../library/readingLog";
import { titleKeyOf } from "../library/titleKey";
import type { ActivityDay, ProfileSettings, ProfileStats, ReadingItem, SharedCollection } from "./types";

export const READING_CUTOFF_MS = 30 * 86_400_000;
export const READING_KEPT = 24;
export const COLLECTION_ITEMS_KEPT = 60;
export const GENRES_KEPT = 5;
export const ACTIVITY_TITLES_KEPT = 5;

export interface Snapshot {
  reading: ReadingItem[];
  collections: SharedCollection[];
  stats: ProfileStats;
}

export interface SnapshotInputs {
  /** The progress store's titled, started series, newest first (`recentReading()`). */
  progress: readonly RecentReading[];
  catalogue: readonly CatalogueSeries[];
  collections: CollectionsData;
  log: ReadingLog;
  now: number;
}

const chapterCount = (s: CatalogueSeries): number | undefined =>
  typeof s.chaps === "number" && Number.isFinite(s.chaps) && s.chaps > 0 ? s.chaps : undefined;

const dayChapters = (d: unknown): number => {
  const c = (d as { c?: unknown } | null)?.c;
  return typeof c === "number" && Number.isFinite(c) && c > 0 ? c : 0;
};

function byTitleKey(catalogue: readonly CatalogueSeries[]): Map<string, CatalogueSeries> {
  const m = new Map<string, CatalogueSeries>();
  for (const s of catalogue) {
    const k = titleKeyOf(s.title);
    if (k && !m.has(k)) m.set(k, s);
  }
  return m;
}

export function readingNow(i: SnapshotInputs): ReadingItem[] {
  const index = byTitleKey(i.catalogue);
  const status = i.collections.status;
  const out: ReadingItem[] = [];
  const listed = new Set<string>();
  for (const e of i.progress) {
    const series = index.get(titleKeyOf(e.title));
    const id = series ? idOf(series) : "";
    const st = id ? status[id] : undefined;
    if (st === "completed") continue;
    if (i.now - e.updatedAt > READING_CUTOFF_MS && st !== "reading") continue;
    if (series) {
      const item: ReadingItem = {
        ...(id ? { id } : {}),
        title: series.title || e.title,
        read: e.read,
        at: e.updatedAt,
      };
      const total = chapterCount(series);
      if (total !== undefined) item.total = total;
      out.push(item);
      if (id) listed.add(id);
    } else out.push({ title: e.title, read: e.read, at: e.updatedAt });
  }
  for (const s of i.catalogue) {
    const id = idOf(s);
    if (!id || status[id] !== "reading" || listed.has(id) || !s.title) continue;
    listed.add(id);
    const item: ReadingItem = { id, title: s.title, at: 0 };
    const total = chapterCount(s);
    if (total !== undefined) item.total = total;
    out.push(item);
  }
  return out.slice(0, READING_KEPT);
}

/** The given collections (all of them when `ids` is null), each with its first series the catalogue knows. */
export function sharedCollections(
  i: Pick<SnapshotInputs, "catalogue" | "collections">,
  ids: readonly string[] | null,
): SharedCollection[] {
  const byId = new Map<string, CatalogueSeries>();
  for (const s of i.catalogue) {
    const id = idOf(s);
    if (id && !byId.has(id)) byId.set(id, s);
  }
  const wanted = ids ? new Set(ids) : null;
  return i.collections.collections
    .filter((c) => !wanted || wanted.has(c.id))
    .map((c) => ({
      id: c.id,
      name: c.name,
      items: c.ids
        .filter((id) => byId.has(id))
        .slice(0, COLLECTION_ITEMS_KEPT)
        .map((id) => {
          const s = byId.get(id)!;
          const item: SharedCollection["items"][number] = { id, title: s.title ?? "" };
          const total = chapterCount(s);
          if (total !== undefined) item.total = total;
          return item;
        }),
    }));
}

const genresOf = (s: CatalogueSeries): string[] =>
  Array.isArray(s.genres)
    ? s.genres.filter((g): g is string => typeof g === "string" && g !== "")
    : typeof s.genre === "string" && s.genre
      ? [s.genre]
      : [];

export function readingStats(i: SnapshotInputs): ProfileStats {
  const statuses = Object.values(i.collections.status);
  const progressChapters = i.progress.reduce((sum, e) => sum + e.read, 0);
  const logChapters = Object.values(i.log).reduce((sum, d) => sum + dayChapters(d), 0);
  // Counted in first-appearance order, so a stable sort keeps ties in that order.
  const counts = new Map<string, number>();
  for (const s of i.catalogue) {
    const st = i.collections.status[idOf(s)];
    if (st !== "reading" && st !== "completed") continue;
    for (const g of genresOf(s)) counts.set(g, (counts.get(g) ?? 0) + 1);
  }
  return {
    completed: statuses.filter((s) => s === "completed").length,
    reading: statuses.filter((s) => s === "reading").length,
    chapters: Math.max(progressChapters, logChapters),
    series: i.progress.length,
    genres: [...counts.entries()]
      .sort((a, b) => b[1] - a[1])
      .slice(0, GENRES_KEPT)
      .map(([g]) => g),
  };
}

/** The snapshot the profile publishes: the collections named in the settings. */
export function buildSnapshot(i: SnapshotInputs, settings: ProfileSettings): Snapshot {
  return {
    reading: readingNow(i),
    collections: sharedCollections(i, settings.collections ?? []),
    stats: readingStats(i),
  };
}

const daysBefore = (now: number, n: number) => {
  const d = new Date(now);
  d.setDate(d.getDate() - n);
  return d;
};

/** Days in a row with chapters, counted from today, or from yesterday when today has none yet. */
export function readingStreak(log: ReadingLog, now: number): number {
  let back = dayChapters(log[dayKey(new Date(now))]) > 0 ? 0 : 1;
  let streak = 0;
  while (dayChapters(log[dayKey(daysBefore(now, back))]) > 0) {
    streak++;
    back++;
  }
  return streak;
}

/** The log's days on or after the date 30 days ago, newest first. */
export function recentActivity(log: ReadingLog, now: number): ActivityDay[] {
  const from = dayKey(daysBefore(now, 30));
  return Object.keys(log)
    .filter((k) => /^\d{4}-\d{2}-\d{2}$/.test(k) && k >= from)
    .sort((a, b) => (a < b ? 1 : -1))
    .map((date) => {
      const t = (log[date] as { t?: unknown } | null)?.t;
      return {
        date,
        chapters: dayChapters(log[date]),
        titles: (Array.isArray(t) ? t.filter((x): x is string => typeof x === "string") : []).slice(
          0,
          ACTIVITY_TITLES_KEPT,
        ),
      };
    });
}

/** What the own Profile view shows: every collection (so each can be toggled), the streak and the month. */
export interface OwnDisplay extends Snapshot {
  activity: ActivityDay[];
}

export function ownDisplay(i: SnapshotInputs): OwnDisplay {
  const activity = recentActivity(i.log, i.now);
  return {
    reading: readingNow(i),
    collections: sharedCollections(i, null),
    stats: {
      ...readingStats(i),
      streak: readingStreak(i.log, i.now),
      days_30: activity.filter((d) => d.chapters > 0).length,
    },
    activity,
  };
}
