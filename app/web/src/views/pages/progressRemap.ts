// Moves a series' reading progress along with the pages an edit, a cover change or an undo moved.
import type { ChapterMapEntry, RemapEntry } from "../../api/pageEdit";
import { readProgress, writeProgressAndNotify, type ProgressRecord } from "../../library/progress";
import { seriesKey } from "../../library/series";
import type { LibrarySeries } from "../../library/types";
import { num } from "../../store/narrow";

/** The record with its position, per-chapter pages and read count moved; null when nothing changes. */
export function remapRecord(
  rec: ProgressRecord,
  remap: readonly RemapEntry[] = [],
  chapterMap: readonly ChapterMapEntry[] = [],
): ProgressRecord | null {
  if (remap.length === 0 && chapterMap.length === 0) return null;
  const pages = new Map<string, [number, number]>();
  const remapped = new Set<number>();
  for (const [c, p, c2, p2] of remap) {
    pages.set(`${c}:${p}`, [c2, p2]);
    remapped.add(c);
  }
  const chapters = new Map(chapterMap.map(([a, b]) => [a, b]));
  const mapChapter = (c: number): number | undefined => (chapterMap.length === 0 ? c : chapters.get(c));

  const next: ProgressRecord = { ...rec };
  const c = num(rec.chapterIndex);
  const p = num(rec.pageIndex);
  const found = pages.get(`${c}:${p}`);
  const mc = mapChapter(c);
  if (found) [next.chapterIndex, next.pageIndex] = found;
  else if (mc !== undefined) {
    next.chapterIndex = mc;
    next.pageIndex = p;
  } else {
    next.chapterIndex = 0;
    next.pageIndex = 0;
  }

  if (rec.chapterPages && typeof rec.chapterPages === "object") {
    const out: Record<string, number> = {};
    for (const [k, page] of Object.entries(rec.chapterPages)) {
      const ch = Number(k);
      const to = mapChapter(ch);
      if (remapped.has(ch)) {
        const hit = pages.get(`${ch}:${page}`);
        if (hit && to !== undefined && hit[0] === to) out[to] = hit[1];
      } else if (to !== undefined) out[to] = page;
    }
    next.chapterPages = out;
  }

  if (chapterMap.length > 0) {
    const oldRead = num(rec.read);
    let top = -1;
    for (const [a, b] of chapterMap) if (a < oldRead) top = Math.max(top, b);
    next.read = top + 1;
  }
  return sameRecord(rec, next) ? null : next;
}

/** Same position, read count and per-chapter pages (a missing number counts as 0). */
function sameRecord(a: ProgressRecord, b: ProgressRecord): boolean {
  return (
    num(a.chapterIndex) === num(b.chapterIndex) &&
    num(a.pageIndex) === num(b.pageIndex) &&
    num(a.read) === num(b.read) &&
    JSON.stringify(a.chapterPages ?? null) === JSON.stringify(b.chapterPages ?? null)
  );
}

/** Remaps the stored record of a series; answers whether it changed (and was stored, with the event). */
export function remapSeriesProgress(
  series: Pick<LibrarySeries, "title" | "path" | "id">,
  remap: readonly RemapEntry[] = [],
  chapterMap: readonly ChapterMapEntry[] = [],
): boolean {
  if (remap.length === 0 && chapterMap.length === 0) return false;
  const key = seriesKey(series);
  if (!key) return false;
  const store = readProgress();
  const rec = store[key];
  if (!rec) return false;
  const next = remapRecord(rec, remap, chapterMap);
  if (!next) return false;
  store[key] = { ...next, updatedAt: Date.now() };
  writeProgressAndNotify(store);
  return true;
}
