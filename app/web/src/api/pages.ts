// Page and cover commands: the reader's page and chapter look-ups, thumbnails and the cover cache limit.
import { call, callOr, outsideValue, send } from "../transport/command";
import { readText, writeText } from "../store/storage";
import { THUMB_LIMIT_KEY } from "../store/keys";

// Tests and Settings read the stored limit through the wrapper that owns it.
export { THUMB_LIMIT_KEY };

/** A reader: or music: URL as an image source: through the host's converter when it has one, else unchanged. */
export function imageSrc(url: string): string {
  if (!url.startsWith("reader:") && !url.startsWith("music:")) return url;
  const convert = typeof window !== "undefined" ? window.__PAGELIN_INTERNALS__?.convertSchemeUrl : undefined;
  return convert ? convert(url) : url;
}

export interface ReaderPageResult {
  chapter_index: number;
  chapter_label: string;
  page_index: number;
  total_pages: number;
  total_chapters: number;
  src: string;
}

export interface ChapterInfo {
  index: number;
  label: string;
  page_count: number;
  /** The number the chapter's name gives, when it gives one. */
  number?: number | null;
}

export interface ThumbCacheStats {
  limit_mb: number;
  used_mb: number;
}

/** The page actually shown for a wished chapter and page; none outside the shell or without a path. */
export function readerPage(path: string, chapterIndex: number, pageIndex: number): Promise<ReaderPageResult | null> {
  if (!path) return Promise.resolve(null);
  return call<ReaderPageResult | null>("reader_page", { path, chapterIndex, pageIndex }, outsideValue(null));
}

export const readerChapters = (path: string) => call<ChapterInfo[]>("reader_chapters", { path }, outsideValue([]));

/** One flag per page (wider than tall); empty when it cannot be told. */
export const chapterPageLandscape = (path: string, chapterIndex: number) =>
  callOr<boolean[]>("chapter_page_landscape", { path, chapterIndex }, []);

/** A cover URL per path, parallel to `paths`; empty when nothing could be asked or the command failed. */
export async function seriesThumbUrls(paths: string[]): Promise<string[]> {
  if (paths.length === 0) return [];
  return callOr<string[]>("series_thumb_urls", { paths }, []);
}

/** One preview URL per chapter index; empty without indices or on failure. */
export async function chapterThumbUrls(path: string, indices: number[]): Promise<string[]> {
  if (indices.length === 0) return [];
  return callOr<string[]>("chapter_thumb_urls", { path, indices }, []);
}

/** Asks the back end to prepare covers in the background; nothing is awaited. */
export function primeSeriesCovers(paths: string[]): void {
  if (paths.length > 0) send("prime_series_covers", { paths });
}

const DEFAULT_LIMIT_MB = 2048;
const MIN_LIMIT_MB = 100;

/** The stored cover cache limit in MiB; missing, unreadable or below the minimum reads as the default. */
export function readThumbLimit(): number {
  const v = readText(THUMB_LIMIT_KEY);
  if (v === null || v.trim() === "") return DEFAULT_LIMIT_MB;
  const n = Number(v);
  return Number.isInteger(n) && n >= MIN_LIMIT_MB ? n : DEFAULT_LIMIT_MB;
}

/** Stores the limit (whole MiB, at least the minimum) and tells the back end; answers the stored value. */
export function setThumbLimit(mb: number): number {
  const n = Number.isFinite(mb) ? Math.max(MIN_LIMIT_MB, Math.round(mb)) : MIN_LIMIT_MB;
  writeText(THUMB_LIMIT_KEY, String(n));
  send("set_thumb_cache_limit", { mb: n });
  return n;
}

/** Sends the stored limit so the back end's cache follows the user's setting from the start. */
export function pushThumbLimit(): void {
  send("set_thumb_cache_limit", { mb: readThumbLimit() });
}

/** Cache usage; outside the shell or on failure, the stored limit and nothing used. */
export function thumbCacheStats(): Promise<ThumbCacheStats> {
  return callOr<ThumbCacheStats>("thumb_cache_stats", undefined, { limit_mb: readThumbLimit(), used_mb: 0 });
}
