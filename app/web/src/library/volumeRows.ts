// A series as rows (its volumes, or its chapters when the volumes are only an estimate), how much of
// each row has been read, and the resume label.
import type { VolumePlanEntry } from "./types";
import { plural } from "../controls/format";

export interface ChapterRef {
  num: number;
  index: number;
}

export interface VolumeRow {
  n: string;
  startIndex: number;
  endIndex: number;
  count: number;
  chapters: ChapterRef[];
  done: boolean;
  wholeVolume: boolean;
  chapterUnit: boolean;
  knownChapters: boolean;
  bytes: number;
  range: string;
  incomplete: boolean;
  ofTotal: number;
  chLabel: string;
  /** "✓ Read", chapters read + "/" + count while partly read, count + " ch", or empty. */
  pill: string;
}

/** One volume of the back end's volume list. */
export interface ChapterCount {
  n: number;
  chapters: ChapterRef[];
  bytes?: number;
}

export interface RowOptions {
  wholeVolume?: boolean;
  chapterUnit?: boolean;
  knownChapters?: boolean;
  ofTotal?: number;
  bytes?: number;
}

const EPS = 1e-6;
const same = (a: number, b: number) => Math.abs(a - b) < EPS;
const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export const padNumber = (label: string | number): string => String(label).padStart(2, "0");

export function makeRow(
  label: string | number,
  chapters: ChapterRef[],
  read: number,
  opts: RowOptions = {},
): VolumeRow {
  const wholeVolume = !!opts.wholeVolume;
  const chapterUnit = !!opts.chapterUnit;
  const knownChapters = opts.knownChapters ?? (!wholeVolume && !chapterUnit);
  const count = chapters.length;
  const startIndex = count ? chapters[0].index : 0;
  const endIndex = count ? chapters[count - 1].index : startIndex;
  const done = count > 0 && endIndex < read;
  const ofTotal = opts.ofTotal ?? 0;
  const incomplete = knownChapters && ofTotal > count;
  const partial = !done && startIndex < read;
  const readIn = Math.max(0, Math.min(count, read - startIndex));
  let pill = "";
  if (done) pill = "✓ Read";
  else if (partial) pill = `${readIn}/${count}`;
  else if (knownChapters) pill = `${count} ch`;
  return {
    n: padNumber(label),
    startIndex,
    endIndex,
    count,
    chapters,
    done,
    wholeVolume,
    chapterUnit,
    knownChapters,
    bytes: opts.bytes ?? 0,
    range: knownChapters && count ? `Ch. ${chapters[0].num}–${chapters[count - 1].num}` : "",
    incomplete,
    ofTotal,
    chLabel: knownChapters
      ? incomplete
        ? `${count} of ${ofTotal} ${plural(ofTotal, "chapter")}`
        : `${count} ${plural(count, "chapter")}`
      : "",
    pill,
  };
}

/** What the rows are built from. */
export interface RowSource {
  chapters: number;
  vols: number;
  read: number;
  volumeArchives?: boolean;
  volumesEstimated?: boolean;
  volumePlan?: VolumePlanEntry[];
}

/** The chapter numbers, when they are known for exactly the series' chapters. */
function knownNumbers(numbers: readonly unknown[] | null | undefined, chapters: number): readonly unknown[] | null {
  return Array.isArray(numbers) && numbers.length === chapters ? numbers : null;
}

function planEntries(plan: unknown): VolumePlanEntry[] {
  if (!Array.isArray(plan)) return [];
  return plan
    .filter((v): v is VolumePlanEntry => !!v && finite((v as VolumePlanEntry).n))
    .map((v) => ({
      n: v.n,
      chapters: Array.isArray(v.chapters) ? v.chapters.filter(finite) : [],
    }));
}

function volumeList(list: unknown): ChapterCount[] | null {
  if (!Array.isArray(list)) return null;
  return list
    .filter((v): v is ChapterCount => !!v && finite((v as ChapterCount).n))
    .map((v) => ({
      n: v.n,
      bytes: finite(v.bytes) ? v.bytes : 0,
      chapters: (Array.isArray(v.chapters) ? v.chapters : []).filter((c) => c && finite(c.num) && finite(c.index)),
    }));
}

/**
 * The rows of a series. `volumes` is the back end's volume list (none when it has no volume structure or
 * the call failed); `numbers` are its chapter numbers, when asked.
 */
export function buildVolumeRows(s: RowSource, volumes: unknown, numbers: readonly unknown[] | null): VolumeRow[] {
  const chapters = Math.max(0, Math.floor(finite(s.chapters) ? s.chapters : 0));
  const read = finite(s.read) ? s.read : 0;
  const list = volumeList(volumes);
  const plan = planEntries(s.volumePlan);
  const known = knownNumbers(numbers, chapters);
  const numberAt = (i: number) => (known && finite(known[i]) ? (known[i] as number) : i + 1);

  if (!list && s.volumesEstimated && !s.volumeArchives) {
    const seen = new Map<number, number>();
    const rows: VolumeRow[] = [];
    for (let i = 0; i < chapters; i++) {
      const c = numberAt(i);
      const k = (seen.get(c) ?? 0) + 1;
      seen.set(c, k);
      rows.push(makeRow(k >= 2 ? `${c} (${k})` : String(c), [{ num: c, index: i }], read, { chapterUnit: true }));
    }
    return rows;
  }

  if (list) {
    return list
      .filter((v) => v.chapters.length > 0)
      .map((v) => {
        let chs = v.chapters.map((c) => ({ num: c.num, index: c.index }));
        const planned = plan.find((p) => same(p.n, v.n));
        if (planned && planned.chapters.length && !chs.some((c) => planned.chapters.some((p) => same(p, c.num))))
          chs = chs.map((c, i) => (i < planned.chapters.length ? { ...c, num: planned.chapters[i] } : c));
        return makeRow(String(v.n), chs, read, { bytes: v.bytes });
      });
  }

  // Whole volume archives: each row is one file, numbered by its own name (a gap stays a gap).
  if (s.volumeArchives) {
    const rows: VolumeRow[] = [];
    for (let i = 0; i < chapters; i++) {
      const v = numberAt(i);
      const planned = plan.find((p) => same(p.n, v));
      if (planned && planned.chapters.length)
        rows.push(
          makeRow(
            String(v),
            planned.chapters.map((num) => ({ num, index: i })),
            read,
            { wholeVolume: true, knownChapters: true },
          ),
        );
      else rows.push(makeRow(String(v), [{ num: v, index: i }], read, { wholeVolume: true, knownChapters: false }));
    }
    return rows;
  }

  if (plan.length > 0) {
    const used = new Set<number>();
    const rows: VolumeRow[] = [];
    for (const p of plan) {
      const nums = p.chapters.length ? p.chapters : [p.n];
      const chs: ChapterRef[] = [];
      for (const num of nums) {
        let index: number;
        if (known) {
          index = known.findIndex((k, i) => !used.has(i) && finite(k) && same(k, num));
          if (index < 0) continue;
          used.add(index);
        } else {
          index = Math.max(0, Math.floor(num || 1) - 1);
        }
        if (chapters > 0 && index >= chapters) continue;
        chs.push({ num, index });
      }
      if (chs.length) rows.push(makeRow(String(p.n), chs, read, { ofTotal: p.chapters.length }));
    }
    return rows;
  }

  // An even split; volumes left without chapters (more volumes than chapters) give no row.
  const vols = chapters > 0 ? Math.max(1, Math.floor(finite(s.vols) ? s.vols : 0)) : 0;
  const per = Math.ceil(chapters / Math.max(1, vols));
  const rows: VolumeRow[] = [];
  for (let a = 1; a <= vols; a++) {
    const chs: ChapterRef[] = [];
    for (let i = (a - 1) * per; i < Math.min(a * per, chapters); i++) chs.push({ num: numberAt(i), index: i });
    if (chs.length) rows.push(makeRow(String(a), chs, read));
  }
  return rows;
}

export const isChapterUnit = (rows: VolumeRow[]): boolean => !!rows[0]?.chapterUnit;
export const labelPrefix = (rows: VolumeRow[]): string => (isChapterUnit(rows) ? "CH" : "VOL");

export type Overrides = Record<string, boolean> | null | undefined;

/** Chapter index → page count, from the reader's chapter list. */
export type PageCounts = Record<number, number>;

export interface ReadContext {
  read: number;
  overrides: Overrides;
  pageCounts: PageCounts | null;
  /** Chapter index → remembered page. */
  remembered: Record<string, number>;
}

/** The chapter indices a row covers. */
export function rowIndices(rows: VolumeRow[], i: number): number[] {
  const row = rows[i];
  if (row.chapters.length) return row.chapters.map((c) => c.index);
  const next = rows[i + 1];
  if (!next) return [row.startIndex];
  const out: number[] = [];
  for (let k = row.startIndex; k < next.startIndex; k++) out.push(k);
  return out.length ? out : [row.startIndex];
}

/** What a chapter with no readable page says wherever it shows. */
export const UNREADABLE_TEXT = "Can't be read: the file is damaged or cut short.";

/** The chapters of a row that opened with no readable page (a damaged or cut-short file). */
export function unreadableChapters(rows: VolumeRow[], i: number, pageCounts: PageCounts | null): number[] {
  if (!pageCounts) return [];
  return rowIndices(rows, i).filter((index) => pageCounts[index] === 0);
}

/** How much of a row has been read, 0 … 1, or null when it cannot be told. */
export function readFraction(rows: VolumeRow[], i: number, ctx: ReadContext): number | null {
  const o = ctx.overrides?.[rows[i].n];
  if (typeof o === "boolean") return o ? 1 : 0;
  if (!ctx.pageCounts) return null;
  let s = 0;
  let furthest: number | null = null;
  let pagesRead = 0;
  for (const index of rowIndices(rows, i)) {
    const N = ctx.pageCounts[index] ?? 0;
    const g = ctx.remembered[index];
    if (finite(g)) furthest = g + 2 >= N ? s + N : s + g + 1;
    if (index < ctx.read) pagesRead += N;
    s += N;
  }
  if (furthest === null || s === 0) return null;
  return Math.min(1, Math.max(furthest, pagesRead) / s);
}

export function isRowRead(rows: VolumeRow[], i: number, ctx: ReadContext): boolean {
  const o = ctx.overrides?.[rows[i].n];
  if (typeof o === "boolean") return o;
  const f = readFraction(rows, i, ctx);
  return f !== null ? f === 1 : rows[i].done;
}

/** The row holding the resume chapter: the greatest start index at or before it, else the first row. */
export function currentRowIndex(rows: VolumeRow[], chapter: number): number {
  let best = -1;
  rows.forEach((r, i) => {
    if (r.startIndex <= chapter && (best < 0 || r.startIndex >= rows[best].startIndex)) best = i;
  });
  return best < 0 ? 0 : best;
}

export function resumeLabel(rows: VolumeRow[], read: number, chapter: number): string {
  if (!(read > 0) || rows.length === 0) return "";
  const row = rows[currentRowIndex(rows, chapter)];
  const ch = row.chapters.find((c) => c.index === chapter);
  if (row.chapterUnit) return `Ch. ${ch ? ch.num : row.n}`;
  return `Vol. ${padNumber(row.n)}` + (ch ? ` · Ch. ${ch.num}` : "");
}

export interface ChapterItem {
  num: number | string;
  index: number;
  whole: boolean;
}

export interface ChapterGroup {
  row: VolumeRow;
  items: ChapterItem[];
}

/** The Chapters tab: every index once, in index order, grouped by row in the order the groups first appear. */
export function chapterGroups(rows: VolumeRow[]): ChapterGroup[] {
  const items: { item: ChapterItem; row: VolumeRow }[] = [];
  const seen = new Set<number>();
  for (const row of rows) {
    const list: ChapterItem[] = row.chapters.length
      ? row.chapters.map((c) => ({ num: c.num, index: c.index, whole: false }))
      : [{ num: row.n, index: row.startIndex, whole: true }];
    for (const item of list) {
      if (seen.has(item.index)) continue;
      seen.add(item.index);
      items.push({ item, row });
    }
  }
  items.sort((a, b) => a.item.index - b.item.index);
  const groups: ChapterGroup[] = [];
  const byRow = new Map<VolumeRow, ChapterGroup>();
  for (const { item, row } of items) {
    let g = byRow.get(row);
    if (!g) {
      g = { row, items: [] };
      byRow.set(row, g);
      groups.push(g);
    }
    g.items.push(item);
  }
  return groups;
}

/** The state a chapter button shows. */
export function chapterState(
  index: number,
  read: number,
  resume: number,
  page: number | null,
  pages: number | null,
): string {
  if (read > 0 && index === resume) return "continue here";
  if (index < read) return "read";
  if (page !== null && pages) return `page ${page + 1} of ${pages}`;
  if (page !== null) return "started";
  return "unread";
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

/** Sizes of rows and of the series on disk. */
export function formatSize(bytes: number): string {
  if (!finite(bytes) || bytes <= 0) return "";
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  if (bytes >= MIB) return `${Math.round(bytes / MIB)} MB`;
  return `${Math.max(1, Math.round(bytes / KIB))} KB`;
}
