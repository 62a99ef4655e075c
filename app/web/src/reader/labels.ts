// The texts and positions the reader's chrome shows, computed from the controller's state.
import { volumeBounds } from "./controller";
import { withParam } from "./url";
import type { ChapterInfo, ReaderPageResult, ReaderSeries, VolumeOption } from "./types";

export const pad2 = (n: number) => String(n).padStart(2, "0");

export function pageLabel(r: ReaderPageResult, next: ReaderPageResult | null): string {
  return next
    ? `Pages ${r.page_index + 1}-${next.page_index + 1} / ${r.total_pages}`
    : `Page ${r.page_index + 1} / ${r.total_pages}`;
}

export const pageTag = (page: number) => `Page ${pad2(page + 1)}`;

export const progressWidth = (r: ReaderPageResult) =>
  `${Math.round(((r.page_index + 1) / Math.max(1, r.total_pages)) * 100)}%`;

/** The chapter line while no page is loaded: "Ch.3 — Vol.1". */
export function fallbackChapter(s: ReaderSeries): string {
  const chapters = s.chapters ?? 0;
  const c = Math.min((s.read ?? 0) + 1, chapters);
  const m = Math.max(1, Math.ceil(chapters / (s.vols || 1)));
  return `Ch.${c} — Vol.${Math.floor((c - 1) / m) + 1}`;
}

/** A neighbour chapter's label without its volume prefix ("Vol. 2 · Ch. 9" → "Ch. 9"). */
export function neighbourLabel(label: string | undefined): string | undefined {
  if (label === undefined) return undefined;
  if (!/^vol\s/i.test(label)) return label;
  const dot = label.indexOf("·");
  return dot < 0 ? label : label.slice(dot + 1).trimStart();
}

export const volumeLabel = (n: number) => `VOL.${pad2(n)}`;

const ARCHIVE_EXT = /\.(cbz|zip|cbr|rar|7z|cb7)$/i;

/**
 * The chapters as the series view names them ("CH.01", "VOL.01" when each archive is a volume) rather than
 * by their file names; a chapter inside a volume archive keeps "Vol 1 · Ch. 3", one without a number its name without the archive's extension.
 * A number that repeats is told apart as the series view does ("CH.01 (2)").
 */
export function chapterNames(chapters: readonly ChapterInfo[], wholeVolumes: boolean): Map<number, string> {
  const seen = new Map<number, number>();
  const names = new Map<number, string>();
  for (const c of chapters) {
    const n = c.number;
    if (/^vol\s/i.test(c.label)) {
      names.set(c.index, c.label);
      continue;
    }
    if (typeof n !== "number" || !Number.isFinite(n)) {
      names.set(c.index, c.label.replace(ARCHIVE_EXT, "") || c.label);
      continue;
    }
    const k = (seen.get(n) ?? 0) + 1;
    seen.set(n, k);
    names.set(c.index, `${wholeVolumes ? "VOL" : "CH"}.${pad2(n)}${k >= 2 ? ` (${k})` : ""}`);
  }
  return names;
}

/** The last volume starting at or before the chapter, else the first, else none. */
export function currentVolume(volumes: VolumeOption[], chapter: number): VolumeOption | undefined {
  let found: VolumeOption | undefined;
  for (const v of volumes) if (v.startIndex <= chapter && (!found || v.startIndex >= found.startIndex)) found = v;
  return found ?? volumes[0];
}

/** The neighbours of the current volume among the volume numbers in ascending order. */
export function neighbourVolumes(volumes: VolumeOption[], current: VolumeOption | undefined) {
  const ns = [...new Set(volumes.map((v) => v.n))].sort((a, b) => a - b);
  const i = current ? ns.indexOf(current.n) : -1;
  return { prev: i > 0 ? ns[i - 1] : undefined, next: i >= 0 && i + 1 < ns.length ? ns[i + 1] : undefined };
}

/** The pages of the whole current volume, for the book and the volume-wide counter. */
export interface VolumePages {
  pages: string[];
  /** Index in `pages` of each chapter's first page, by chapter index. */
  offsets: Map<number, number>;
  chapters: ChapterInfo[];
  total: number;
  current: number;
}

export function volumePages(
  r: ReaderPageResult | null,
  chapters: ChapterInfo[],
  volumes: VolumeOption[],
): VolumePages | null {
  if (!r || volumes.length === 0 || chapters.length !== r.total_chapters) return null;
  const { start, end } = volumeBounds(volumes, r.chapter_index, r.total_chapters);
  const pages: string[] = [];
  const offsets = new Map<number, number>();
  const inVolume: ChapterInfo[] = [];
  for (let c = start; c < end; c++) {
    const info = chapters[c];
    if (!info) continue;
    offsets.set(c, pages.length);
    inVolume.push(info);
    const base = withParam(r.src, "c", c);
    for (let p = 0; p < info.page_count; p++) pages.push(withParam(base, "pg", p));
  }
  if (pages.length === 0) return null;
  return {
    pages,
    offsets,
    chapters: inVolume,
    total: pages.length,
    current: (offsets.get(r.chapter_index) ?? 0) + r.page_index + 1,
  };
}

/** A book index back to (chapter, page). */
export function bookPosition(v: VolumePages, index: number): { chapter: number; page: number } {
  let best = { chapter: v.chapters[0]?.index ?? 0, offset: 0 };
  for (const [chapter, offset] of v.offsets) if (offset <= index && offset >= best.offset) best = { chapter, offset };
  return { chapter: best.chapter, page: index - best.offset };
}
