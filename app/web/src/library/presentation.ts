// How the library view lays out and orders the series: the stored defaults and the order the root applies.
import { compareTitles } from "../controls/format";
import { readText, writeText } from "../shell/storage";

export const VIEW_MODE_KEY = "pagelin.library.view";
export const SORT_KEY = "pagelin.library.sort";

/** The stored text as it is ("grid" when missing): a value no choice matches highlights none. */
export const readViewMode = (): string => readText(VIEW_MODE_KEY) ?? "grid";
export const readSort = (): string => readText(SORT_KEY) ?? "title";
export const writeViewMode = (mode: string) => writeText(VIEW_MODE_KEY, mode);
export const writeSort = (sort: string) => writeText(SORT_KEY, sort);

interface Sortable {
  title?: unknown;
  read?: unknown;
  chapters?: unknown;
}

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);
const byTitle = (a: Sortable, b: Sortable) => compareTitles(a.title ?? "", b.title ?? "");

/** The library list in the order of `sort`; unknown sorts order by title. */
export function sortLibrary<T extends Sortable>(list: readonly T[], sort: string, reversed: boolean): T[] {
  const key = sort === "progress" ? "read" : sort === "chapters" ? "chapters" : null;
  const ordered = [...list].sort((a, b) => (key ? count(b[key]) - count(a[key]) : 0) || byTitle(a, b));
  if (!reversed) return ordered;
  if (sort !== "chapters") return ordered.reverse();
  const withChapters = ordered.filter((s) => count(s.chapters) > 0);
  return [...withChapters.reverse(), ...ordered.filter((s) => count(s.chapters) <= 0)];
}
