// The library list of the Optimize page: each series with its cover, measured size and optimisation folder,
// filtered and sorted as the user chose.
import type { LibrarySeries } from "../../library/types";
import type { CoverMap } from "../../covers/useCoverMap";
import { coverChoice } from "../../covers/useCoverMap";
import type { Savings, Sizes } from "../../optimize/records";
import { readText, writeText } from "../../store/storage";
import { OPTIMIZE_KEYS } from "../../store/keys";

export type SortKey = "title" | "size" | "volumes";
export type SortDir = "asc" | "desc";

export interface LibraryRow {
  path: string;
  title: string;
  chapters: number;
  cover: string;
  coverFallback: string;
  /** Measured size; undefined until measured. */
  bytes: number | undefined;
  volumes: number;
  /** Where optimisation runs: the series' volumes folder, else the series folder. */
  dir: string;
}

export function libraryRows(source: readonly LibrarySeries[], covers: CoverMap, sizes: Sizes): LibraryRow[] {
  const rows: LibraryRow[] = [];
  for (const s of source) {
    if (!s.path) continue;
    const size = sizes[s.path];
    const { coverImage, coverFallback } = coverChoice(s, covers[s.path]);
    rows.push({
      path: s.path,
      title: s.title,
      chapters: s.chapters,
      cover: coverImage,
      coverFallback,
      bytes: size?.bytes,
      volumes: size?.target.volumes ?? 0,
      dir: size?.target.dir || s.path,
    });
  }
  return rows;
}

const collator = new Intl.Collator(undefined, { sensitivity: "base", numeric: true });

/** Rows whose title holds the search text, in the chosen order; while sizes load, only titles sort. */
export function shownRows(
  rows: readonly LibraryRow[],
  search: string,
  key: SortKey,
  dir: SortDir,
  sizesLoading: boolean,
): LibraryRow[] {
  const needle = search.trim().toLowerCase();
  const list = needle ? rows.filter((r) => r.title.toLowerCase().includes(needle)) : [...rows];
  const by = sizesLoading ? "title" : key;
  const byTitle = (a: LibraryRow, b: LibraryRow) => collator.compare(a.title, b.title);
  const value = (r: LibraryRow) => (by === "size" ? (r.bytes ?? 0) : r.volumes);
  list.sort(by === "title" ? byTitle : (a, b) => value(a) - value(b) || byTitle(a, b));
  return dir === "desc" ? list.reverse() : list;
}

/** The saving a row shows: the entry of its optimisation folder, else of its series folder. */
export const rowSaving = (savings: Savings, r: LibraryRow) => savings[r.dir] ?? savings[r.path];

export function readSort(): { key: SortKey; dir: SortDir } {
  const k = readText(OPTIMIZE_KEYS.sortKey);
  const d = readText(OPTIMIZE_KEYS.sortDir);
  return { key: k === "size" || k === "volumes" ? k : "title", dir: d === "desc" ? "desc" : "asc" };
}
export const storeSortKey = (k: SortKey) => writeText(OPTIMIZE_KEYS.sortKey, k);
export const storeSortDir = (d: SortDir) => writeText(OPTIMIZE_KEYS.sortDir, d);
