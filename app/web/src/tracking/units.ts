// Chapter units: the chapter and volume numbers of each series' chapters, kept for at most 1500 series (the
// oldest dropped first), from the open series' volume grouping or from its files.
import { chapterNumbers } from "../api/library";
import { TRACKING_UNITS_KEY, OLD_TRACKING_UNITS_KEY } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";
import type { ChapterUnits, TrackedSeries } from "./types";

export const UNITS_CAP = 1500;
const MAX_INDEX = 20_000;

export function readAllUnits(): Record<string, ChapterUnits> {
  const v = readJson(TRACKING_UNITS_KEY) ?? readJson(OLD_TRACKING_UNITS_KEY);
  return isRecord(v) ? (v as Record<string, ChapterUnits>) : {};
}

export function writeAllUnits(all: Record<string, ChapterUnits>): void {
  const keys = Object.keys(all);
  if (keys.length > UNITS_CAP) {
    const at = (k: string) => (typeof all[k]?.at === "number" ? all[k].at : 0);
    for (const k of keys.sort((a, b) => at(a) - at(b)).slice(0, keys.length - UNITS_CAP)) delete all[k];
  }
  writeJson(TRACKING_UNITS_KEY, all);
}

const fin = (x: unknown): number | null => (typeof x === "number" && Number.isFinite(x) ? x : null);

/** `{n, v}` of a stored entry; none for a compact form of no chapters or anything else. */
export function unitsOf(u: unknown): { n: (number | null)[]; v: (number | null)[] } | null {
  if (!isRecord(u)) return null;
  if (Array.isArray(u.n)) return { n: u.n.map(fin), v: Array.isArray(u.v) ? u.v.map(fin) : [] };
  const seq = fin(u.seq);
  const len = fin(u.len);
  if (seq === null || !len || len < 0) return null;
  return { n: Array.from({ length: Math.min(len, MAX_INDEX + 1) }, (_, i) => seq + i), v: [] };
}

/** The open series' grouping: rows with a volume label, the flags, and their chapters. */
export interface UnitRow {
  n: string | number;
  chapterUnit: boolean;
  wholeVolume: boolean;
  chapters: { index: number; num: number }[];
}

/** Records the units of the open series' grouping; writes only when they differ from the stored ones. */
export function recordRowUnits(key: string, rows: readonly UnitRow[], now = Date.now()): void {
  if (!key) return;
  const n: (number | null)[] = [];
  const v: (number | null)[] = [];
  for (const r of rows) {
    const vol = r.chapterUnit ? null : fin(Number(r.n));
    for (const c of r.chapters) {
      if (!Number.isInteger(c.index) || c.index < 0 || c.index > MAX_INDEX) continue;
      n[c.index] = r.wholeVolume && r.chapters.length === 1 ? null : fin(c.num);
      v[c.index] = vol;
    }
  }
  for (let i = 0; i < n.length; i++) {
    n[i] ??= null;
    v[i] ??= null;
  }
  const all = readAllUnits();
  const had = unitsOf(all[key]);
  if (had && JSON.stringify(had.n) === JSON.stringify(n) && JSON.stringify(had.v) === JSON.stringify(v)) return;
  all[key] = { n, v, at: now };
  writeAllUnits(all);
}

/** Fills the units of series without any from their files, four at a time; answers how many were added. */
export async function recordFileUnits(
  series: readonly (TrackedSeries & { key: string })[],
  onProgress?: (p: { phase: "numbers"; done: number; total: number }) => void,
  numbers: (path: string) => Promise<unknown> = chapterNumbers,
): Promise<number> {
  const all = readAllUnits();
  const todo = series.filter((s) => s.path && !s.volumeArchives && !all[s.key]);
  let next = 0;
  let done = 0;
  let added = 0;
  const worker = async () => {
    while (next < todo.length) {
      const s = todo[next++];
      const got = await numbers(s.path!).catch(() => null);
      done++;
      onProgress?.({ phase: "numbers", done, total: todo.length });
      if (!Array.isArray(got) || got.length === 0 || got.every((x) => fin(x) === null)) continue;
      const list = got.map(fin);
      const first = list[0];
      const now = Date.now();
      all[s.key] =
        first !== null && list.every((x, i) => x === first + i)
          ? { seq: first, len: list.length, at: now }
          : { n: list, v: [], at: now };
      added++;
    }
  };
  await Promise.all(Array.from({ length: 4 }, worker));
  if (added > 0) writeAllUnits(all);
  return added;
}
