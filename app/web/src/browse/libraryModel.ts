// What the library shows, derived from the library list: scope, the excluded split, counts and options,
// filters, sorts and the continue-reading list. Plain functions of plain records.
import { compareTitles } from "../controls/format";
import { titleKeyOf } from "../library/titleKey";
import { num } from "../store/narrow";

export type ReadingFilter = "all" | "progress" | "unread" | "completed" | "excluded";
export type SortKey = "title" | "progress" | "chapters";
export type ViewMode = "grid" | "list" | "list2";

export interface ModelSeries {
  id: string;
  title?: string;
  path?: string;
  rootPath?: string;
  read?: number;
  chapters?: number;
  status?: string;
  author?: string;
  genre?: string;
  genres?: unknown;
  altTitles?: unknown;
}

/** The title key that makes copies of one series under several folders one card. */
export function titleKey(s: ModelSeries): string {
  return titleKeyOf(s.title) || s.id;
}

export function scopeOf<T extends ModelSeries>(list: T[], selectedRoot: string | null): T[] {
  if (selectedRoot) return list.filter((s) => s.rootPath === selectedRoot);
  const best = new Map<string, T>();
  for (const s of list) {
    const k = titleKey(s);
    const had = best.get(k);
    if (!had || num(s.chapters) > num(had.chapters)) best.set(k, s);
  }
  // Each key keeps the place where it first appeared (Map keeps insertion order).
  return [...best.values()];
}

export function splitExcluded<T extends ModelSeries>(scope: T[], excluded: ReadonlySet<string>) {
  const included: T[] = [];
  const out: T[] = [];
  for (const s of scope) (s.path && excluded.has(s.path) ? out : included).push(s);
  return { included, excluded: out };
}

export const isReading = (s: ModelSeries) => num(s.read) > 0 && num(s.read) < num(s.chapters);
export const isUnread = (s: ModelSeries) => num(s.read) === 0;
export const isFinished = (s: ModelSeries) => num(s.read) >= num(s.chapters);

export function genresOf(s: ModelSeries): string[] {
  const list = Array.isArray(s.genres) && s.genres.length > 0 ? s.genres : [s.genre];
  return [...new Set(list.filter((g): g is string => typeof g === "string" && g !== ""))];
}

export interface Option {
  value: string;
  count: number;
}

export interface Counts {
  all: number;
  progress: number;
  unread: number;
  completed: number;
  excluded: number;
  statusOptions: Option[];
  genreOptions: Option[];
}

export function countsOf(included: ModelSeries[], excludedCount: number): Counts {
  const status = new Map<string, number>();
  const genre = new Map<string, number>();
  let progress = 0;
  let unread = 0;
  let completed = 0;
  for (const s of included) {
    if (isReading(s)) progress++;
    if (isUnread(s)) unread++;
    if (isFinished(s)) completed++;
    if (s.status) status.set(s.status, (status.get(s.status) ?? 0) + 1);
    for (const g of genresOf(s)) genre.set(g, (genre.get(g) ?? 0) + 1);
  }
  const opts = (m: Map<string, number>) => [...m].map(([value, count]) => ({ value, count }));
  return {
    all: included.length,
    progress,
    unread,
    completed,
    excluded: excludedCount,
    // A stable sort keeps first-appearance order among equal counts.
    statusOptions: opts(status).sort((a, b) => b.count - a.count),
    genreOptions: opts(genre).sort((a, b) => a.value.localeCompare(b.value)),
  };
}

export interface Filters {
  reading: ReadingFilter;
  status: string;
  genre: string;
  query: string;
}

export function matchesQuery(s: ModelSeries, query: string): boolean {
  const q = query.toLowerCase();
  const hay = [s.title, s.author, s.genre, ...(Array.isArray(s.altTitles) ? s.altTitles : [])];
  return hay.some((h) => typeof h === "string" && h.toLowerCase().includes(q));
}

export function filterSeries<T extends ModelSeries>(included: T[], excluded: T[], f: Filters): T[] {
  const readingOk =
    f.reading === "progress"
      ? isReading
      : f.reading === "unread"
        ? isUnread
        : f.reading === "completed"
          ? isFinished
          : null;
  const q = f.query.trim() ? f.query : "";
  return (f.reading === "excluded" ? excluded : included).filter(
    (s) =>
      (!readingOk || readingOk(s)) &&
      (f.status === "all" || (s.status ?? "") === f.status) &&
      (f.genre === "all" || genresOf(s).includes(f.genre)) &&
      (!q || matchesQuery(s, q)),
  );
}

export function sortSeries<T extends ModelSeries>(list: T[], sort: string, reversed: boolean): T[] {
  const byTitle = (a: T, b: T) => compareTitles(a.title ?? "", b.title ?? "");
  const out = [...list];
  if (sort === "progress") out.sort((a, b) => num(b.read) - num(a.read) || byTitle(a, b));
  else if (sort === "chapters") out.sort((a, b) => num(b.chapters) - num(a.chapters) || byTitle(a, b));
  else out.sort(byTitle);
  if (!reversed) return out;
  if (sort === "chapters") {
    const some = out.filter((s) => num(s.chapters) > 0).reverse();
    return [...some, ...out.filter((s) => !(num(s.chapters) > 0))];
  }
  return out.reverse();
}

export const SORT_LABELS: Record<SortKey, [string, string]> = {
  title: ["A–Z", "Z–A"],
  progress: ["Reading progress", "Least read"],
  chapters: ["Most chapters", "Fewest chapters"],
};

export const sortLabels = (sort: string): [string, string] => SORT_LABELS[sort as SortKey] ?? SORT_LABELS.title;

/** Series being read, most chapters read first (ties in scope order), at most 8. */
export function continueReading<T extends ModelSeries>(included: T[]): T[] {
  return included
    .filter(isReading)
    .sort((a, b) => num(b.read) - num(a.read))
    .slice(0, 8);
}

export const readViewMode = (v: string | null): ViewMode => (v === "list" || v === "list2" ? v : "grid");
/** The stored sort as written: an unknown value (say "recent") orders by title yet matches no choice. */
export const readSortKey = (v: string | null): string => v ?? "title";

export function readExcluded(v: unknown): Set<string> {
  return new Set(Array.isArray(v) ? v.filter((p): p is string => typeof p === "string") : []);
}
