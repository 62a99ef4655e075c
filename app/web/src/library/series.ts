// A back-end summary as the views see it: badge, colour, display fields, and the key of its reading progress.
import { counted } from "../controls/format";
import { num } from "../store/narrow";
import type { DisplayedSeries, LibrarySeries, SeriesDisplay, SeriesSummary } from "./types";

const PALETTE = [
  "#2b3340",
  "#3a2a2c",
  "#233028",
  "#2e2838",
  "#322a1e",
  "#33271f",
  "#34262e",
  "#25303a",
  "#322a22",
  "#243038",
  "#283324",
  "#322d22",
];

/** The badge character: the first CJK or half-width kana character, else the first letter upper-cased. */
export function badgeOf(title: string): string {
  for (const ch of title) {
    const c = ch.codePointAt(0)!;
    if ((c >= 0x3000 && c <= 0x9fff) || (c >= 0xff66 && c <= 0xff9f)) return ch;
  }
  const first = [...title.trim()][0];
  return first ? first.toUpperCase() : "?";
}

export function badgeColour(id: string): string {
  let hash = 0;
  for (let i = 0; i < id.length; i++) hash = (Math.imul(hash, 31) + id.charCodeAt(i)) >>> 0;
  return PALETTE[hash % PALETTE.length];
}

type SummaryLike = SeriesSummary &
  Partial<Pick<LibrarySeries, "volumeArchives" | "volumesEstimated" | "chaptersPending" | "organizedFormats">>;

export function mapSummary(s: SummaryLike): LibrarySeries {
  const formats = s.organized_formats ?? s.organizedFormats;
  return {
    id: s.id,
    title: s.title,
    author: "Local files",
    genre: "Local",
    kanji: badgeOf(s.title ?? ""),
    bg: badgeColour(s.id ?? ""),
    vols: num(s.vols),
    chapters: num(s.chapters),
    volumeArchives: !!(s.volume_archives ?? s.volumeArchives),
    volumesEstimated: !!(s.volumes_estimated ?? s.volumesEstimated),
    chaptersPending: !!(s.chapters_pending ?? s.chaptersPending),
    organizedFormats: Array.isArray(formats) ? formats : [],
    read: 0,
    status: "Local",
    path: s.path,
    mtime: num(s.mtime),
    entries: num(s.entries),
  };
}

export const mapSummaries = (list: SummaryLike[]): LibrarySeries[] => list.map(mapSummary);

export function displayFields(s: LibrarySeries): SeriesDisplay {
  const c = num(s.chapters);
  const read = num(s.read);
  const shown = c > 0 ? Math.min(read, c) : 0;
  const percent = c > 0 ? Math.round((shown / c) * 100) : 0;
  return {
    genreUp: (s.genre || "Local").toUpperCase(),
    volsLabel: s.volumesEstimated ? "" : counted(s.vols, "vol"),
    chLabel: s.chaptersPending ? "ch pending" : s.volumeArchives ? "" : `${c} ch`,
    statusLabel: s.status,
    progressW: `${percent}%`,
    readShown: shown,
    progressLabel: `${shown}/${c}`,
    continueLabel: read >= c ? "Re-read · Ch.1" : `Continue · Ch.${read + 1}`,
    path: s.path || `~/Manga/${s.title.replace(/\s+/g, "_")}`,
  };
}

export const withDisplay = (s: LibrarySeries): DisplayedSeries => ({ ...s, ...displayFields(s) });

/** The title reduced to ASCII words joined by "-". */
export function titleSlug(title: string): string {
  return title
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]+/g, " ")
    .trim()
    .replace(/ /g, "-");
}

type Keyed = Pick<LibrarySeries, "title"> & Partial<Pick<LibrarySeries, "id" | "path">>;

/** The key of a series' reading progress: its title slug, or its path or id when the title has no letters. */
export function seriesKey(s: Keyed): string {
  const slug = titleSlug(s.title ?? "");
  if (slug) return `t:${slug}`;
  return s.path || s.id || "";
}

/** The key progress was stored under before titles keyed it. */
export const olderSeriesKey = (s: Keyed): string => s.path || s.id || "";

/** The old record overlaid with new fields, keeping the identity the views already use. */
export function overlayKeepingIdentity<T extends Pick<LibrarySeries, "id" | "bg">>(
  old: T,
  fresh: Partial<LibrarySeries>,
): T {
  return { ...old, ...fresh, id: old.id, bg: old.bg };
}
