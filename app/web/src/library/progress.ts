// Reading progress per series, keyed by the series key, in local storage.
import { num } from "../store/narrow";
import { isRecord, readJson, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { logReading } from "./readingLog";
import { olderSeriesKey, seriesKey } from "./series";
import type { LibrarySeries } from "./types";
import { CHAPTER_LABELS_KEY, PROGRESS_KEY } from "../store/keys";

export interface ProgressRecord {
  read?: number;
  chapterIndex?: number;
  pageIndex?: number;
  chapterPages?: Record<string, number>;
  title?: string;
  updatedAt?: number;
  volOverrides?: Record<string, boolean>;
}

export type ProgressStore = Record<string, ProgressRecord>;

/** What the progress functions need of a series. */
export type ProgressSeries = Pick<LibrarySeries, "title"> &
  Partial<Pick<LibrarySeries, "id" | "path" | "read" | "chapters" | "lastChapterIndex" | "lastPageIndex">>;

export function readProgress(): ProgressStore {
  const v = readJson(PROGRESS_KEY);
  if (!isRecord(v)) return {};
  const out: ProgressStore = {};
  for (const [k, r] of Object.entries(v)) if (isRecord(r)) out[k] = r as ProgressRecord;
  return out;
}

export function writeProgress(store: ProgressStore): void {
  writeJson(PROGRESS_KEY, store);
}

export function writeProgressAndNotify(store: ProgressStore): void {
  writeProgress(store);
  emitWindowEvent("pagelin:progress-changed");
}

function titleFor(s: ProgressSeries, rec: ProgressRecord): string | undefined {
  return s.title || rec.title;
}

export function recordPage(s: ProgressSeries, c: number, p: number, n = 0): ProgressRecord | null {
  const key = seriesKey(s);
  if (!key) return null;
  const store = readProgress();
  const rec: ProgressRecord = { ...(store[key] ?? {}) };
  rec.chapterPages = { ...(isRecord(rec.chapterPages) ? rec.chapterPages : {}), [c]: p };
  const r = num(rec.read);
  const atEnd = n <= 0 || p + 2 >= n;
  let read = r;
  if (c === r) read = atEnd ? r + 1 : r;
  else if (c === r + 1 && rec.chapterIndex === r) read = atEnd ? c + 1 : c;
  rec.read = read;
  rec.chapterIndex = c;
  rec.pageIndex = p;
  rec.title = titleFor(s, rec);
  rec.updatedAt = Date.now();
  store[key] = rec;
  writeProgressAndNotify(store);
  if (read > r) logReading(rec.title ?? "", read - r);
  return rec;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

function readLabels(): Record<string, string[]> {
  const v = readJson(CHAPTER_LABELS_KEY);
  return isRecord(v) ? (v as Record<string, string[]>) : {};
}

/**
 * Keeps a series' stored progress on the entries it was made on when its chapter list changes (an entry
 * inserted, removed, or renamed by organise): each remembered page goes to the entry of its label, the last
 * position too, and the read count becomes the run of leading entries that were all read before. The labels
 * the series was last seen with are kept beside the progress (whose records stay as they were); a series
 * first seen now takes the list as it is. Returns the record when anything moved, after announcing
 * "pagelin:progress-moved".
 */
export function followChapters(s: ProgressSeries, labels: readonly string[]): ProgressRecord | null {
  const key = seriesKey(s);
  if (!key || labels.length === 0) return null;
  const known = readLabels();
  const kept = known[key];
  const before = Array.isArray(kept) ? kept.filter((l) => typeof l === "string") : null;
  if (before && sameList(before, labels)) return null;
  writeJson(CHAPTER_LABELS_KEY, { ...known, [key]: [...labels] });
  const store = readProgress();
  const old = store[key];
  if (!before || !old) return null;
  const rec: ProgressRecord = { ...old };
  // Old index → new index by label, each new entry taken once, in order.
  const taken = new Set<number>();
  const to = before.map((label) => {
    const j = labels.findIndex((l, k) => !taken.has(k) && l === label);
    if (j >= 0) taken.add(j);
    return j;
  });
  const pages: Record<string, number> = {};
  for (const [i, p] of Object.entries(isRecord(old.chapterPages) ? old.chapterPages : {})) {
    const j = to[Number(i)];
    if (j !== undefined && j >= 0 && typeof p === "number") pages[j] = p;
  }
  rec.chapterPages = pages;
  const wasRead = new Set(before.slice(0, num(old.read)));
  let read = 0;
  while (read < labels.length && wasRead.has(labels[read])) read++;
  rec.read = read;
  const at = to[num(old.chapterIndex)];
  if (at !== undefined && at >= 0) rec.chapterIndex = at;
  else {
    rec.chapterIndex = Math.min(read, labels.length - 1);
    rec.pageIndex = pages[rec.chapterIndex] ?? 0;
  }
  rec.updatedAt = Date.now();
  store[key] = rec;
  writeProgressAndNotify(store);
  emitWindowEvent("pagelin:progress-moved");
  return rec;
}

export function rememberedPage(s: ProgressSeries, chapter: number): number | null {
  const pages = chapterPages(s);
  const v = pages[chapter];
  return typeof v === "number" ? v : null;
}

export function chapterPages(s: ProgressSeries): Record<string, number> {
  const rec = readProgress()[seriesKey(s)];
  return rec && isRecord(rec.chapterPages) ? rec.chapterPages : {};
}

export function resumePosition(s: ProgressSeries): { chapterIndex: number; pageIndex: number } {
  const L = num(s.lastChapterIndex);
  const P = num(s.lastPageIndex);
  const R = num(s.read);
  const C = num(s.chapters);
  if (L + 1 < R && R < C) return { chapterIndex: R, pageIndex: rememberedPage(s, R) ?? 0 };
  return { chapterIndex: L, pageIndex: P };
}

function update(s: ProgressSeries, change: (rec: ProgressRecord) => void): void {
  const key = seriesKey(s);
  if (!key) return;
  const store = readProgress();
  const rec: ProgressRecord = { ...(store[key] ?? {}) };
  change(rec);
  rec.updatedAt = Date.now();
  store[key] = rec;
  writeProgressAndNotify(store);
}

export function setRead(s: ProgressSeries, n: number): void {
  update(s, (rec) => {
    rec.read = Math.max(0, n);
    delete rec.volOverrides;
    if (n === 0) {
      rec.chapterIndex = 0;
      rec.pageIndex = 0;
      rec.chapterPages = {};
    }
  });
}

export function raiseRead(s: ProgressSeries, n: number): boolean {
  const key = seriesKey(s);
  if (!key) return false;
  const wanted = Math.max(0, Math.floor(num(n)));
  const stored = num(readProgress()[key]?.read);
  if (wanted <= stored && wanted <= num(s.read)) return false;
  update(s, (rec) => {
    rec.read = Math.max(wanted, stored);
    rec.title = titleFor(s, rec);
  });
  return true;
}

export function setVolumeOverrides(s: ProgressSeries, overrides: Record<string, unknown>): void {
  const kept: Record<string, boolean> = {};
  for (const [k, v] of Object.entries(overrides ?? {})) if (typeof v === "boolean") kept[k] = v;
  update(s, (rec) => {
    if (Object.keys(kept).length) rec.volOverrides = kept;
    else delete rec.volOverrides;
  });
}

export function applyProgress<T extends ProgressSeries>(list: T[]): T[] {
  const store = readProgress();
  let moved = false;
  const out = list.map((s) => {
    const key = seriesKey(s);
    let rec = key ? store[key] : undefined;
    const older = olderSeriesKey(s);
    if (!rec && key && older && older !== key && store[older]) {
      rec = { ...store[older] };
      if (!rec.title) rec.title = s.title;
      store[key] = rec;
      delete store[older];
      moved = true;
    }
    if (!rec) return s;
    return {
      ...s,
      read: Math.max(num(s.read), num(rec.read)),
      lastChapterIndex: num(rec.chapterIndex),
      lastPageIndex: num(rec.pageIndex),
      volOverrides: rec.volOverrides ?? null,
    };
  });
  if (moved) writeProgress(store);
  return out;
}

export function mergeIncoming(incoming: unknown): boolean {
  if (!isRecord(incoming)) return false;
  const store = readProgress();
  let took = false;
  for (const [k, r] of Object.entries(incoming)) {
    if (!isRecord(r)) continue;
    const mine = store[k] ? num(store[k].updatedAt) : -1;
    if (num(r.updatedAt) > mine) {
      store[k] = r as ProgressRecord;
      took = true;
    }
  }
  if (took) writeProgress(store);
  return took;
}

export interface RecentReading {
  key: string;
  title: string;
  read: number;
  chapterIndex: number;
  updatedAt: number;
}

export function recentReading(): RecentReading[] {
  return Object.entries(readProgress())
    .filter(([k, r]) => k.startsWith("t:") && typeof r.title === "string" && r.title.trim() !== "" && num(r.read) > 0)
    .map(([key, r]) => ({
      key,
      title: r.title!,
      read: num(r.read),
      chapterIndex: num(r.chapterIndex),
      updatedAt: num(r.updatedAt),
    }))
    .sort((a, b) => b.updatedAt - a.updatedAt);
}
