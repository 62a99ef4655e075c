// The saved-translations view's rules: chapter labels, relative days, sorting and searching the pages.
import type { HistoryChapter, HistorySeries, SavedPage } from "../../api/translate";
import { plural } from "../../controls/format";
import { languageName } from "../languages";
import { seriesKb } from "../sizes";

const ARCHIVE_EXT = /\.(cbz|cbr|cb7|zip|rar|7z|epub|pdf)$/i;

/** "Vol 1.cbz#Ch 2_/" → "Vol 1 · Ch 2"; the series folder itself ("" or "#…") → "Pages". */
export function chapterLabel(key: string): string {
  const [path, prefix = ""] = key.split("#");
  if (!path) return "Pages";
  const name = path.slice(path.lastIndexOf("/") + 1).replace(ARCHIVE_EXT, "");
  const tail = prefix.replace(/[_/\s]+$/u, "");
  return tail ? `${name} · ${tail}` : name;
}

const DAY_S = 86_400;

/** "" for 0, then "today", "yesterday", "N days ago" under 30 days, else the locale's date. */
export function relativeDay(at: number, nowMs = Date.now()): string {
  if (!at) return "";
  const days = Math.floor((nowMs / 1000 - at) / DAY_S);
  if (days < 1) return "today";
  if (days < 2) return "yesterday";
  if (days < 30) return `${days} days ago`;
  return new Date(at * 1000).toLocaleDateString();
}

/** Only texts with a letter are shown and can be corrected. */
export const showable = (text: string) => /\p{L}/u.test(text);

export const sourceOf = (p: SavedPage) => p.source || "en";

/** The same saved page: the six values less series and chapter, an empty source read as "en". */
export const samePage = (a: SavedPage, b: SavedPage) =>
  a.page === b.page && sourceOf(a) === sourceOf(b) && a.target === b.target && a.engine === b.engine;

/** Series paths compared with backslashes read as slashes. */
export const sameSeries = (a: string, b: string) => a.replaceAll("\\", "/") === b.replaceAll("\\", "/");

const numeric = new Intl.Collator(undefined, { numeric: true });
const locale = new Intl.Collator();

/** Chapters by key with numbers compared as numbers (b/2# before b/10#), each one's pages by page, then
 *  target. */
export function sortChapters(chapters: HistoryChapter[]): HistoryChapter[] {
  return [...chapters]
    .sort((a, b) => numeric.compare(a.chapter, b.chapter))
    .map((c) => ({
      ...c,
      pages: [...c.pages].sort((a, b) => a.page - b.page || locale.compare(a.target, b.target)),
    }));
}

/** The chapters left by a search, each with its matching pages; all of them without a query. */
export function searchChapters(chapters: HistoryChapter[], query: string): HistoryChapter[] {
  const q = query.trim().toLowerCase();
  if (!q) return chapters;
  const hit = (t: string) => t.toLowerCase().includes(q);
  return chapters
    .map((c) => ({ ...c, pages: c.pages.filter((p) => p.texts.some(hit) || p.out.some(hit)) }))
    .filter((c) => c.pages.length > 0);
}

/** The series list's second line: "3 pages · Spanish, French · today". */
export function seriesLine(s: HistorySeries): string {
  return [`${s.pages} ${plural(s.pages, "page")}`, s.targets.map(languageName).join(", "), relativeDay(s.last)]
    .filter(Boolean)
    .join(" · ");
}

/** The detail header's line, with the count of matching pages while searching. */
export function summaryLine(s: HistorySeries, matching: number | null): string {
  const c = s.chapters;
  const line = `${s.pages} pages in ${c} ${plural(c, "chapter")}/${plural(c, "volume")} · ${seriesKb(s.bytes)}`;
  return matching === null ? line : `${line} · ${matching} matching ${plural(matching, "page")}`;
}

/** "Japanese → English" for a page read from another language than English, else the target alone. */
export function pageLanguages(p: SavedPage): string {
  const source = sourceOf(p);
  return `${source !== "en" ? `${languageName(source)} → ` : ""}${languageName(p.target)}`;
}
