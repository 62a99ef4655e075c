// Connecting catalogue series with other things by title: library series, file and folder names, and the
// catalogue's own related and similar series. Tables are built once per catalogue list.
import { titleKeyOf } from "../library/titleKey";
import { strings } from "../store/narrow";
import { thumbnailUrl } from "./covers";
import { idOf, type CatalogueSeries } from "./types";

/** Every series by the key of its title, romaji title and alternative titles; the first series with a key keeps it. */
function titleIndex(catalogue: readonly CatalogueSeries[]): Map<string, CatalogueSeries> {
  const index = new Map<string, CatalogueSeries>();
  for (const s of catalogue)
    for (const t of [s.title, s.titleRomaji, ...strings(s.altTitles)]) {
      const key = titleKeyOf(t);
      if (key && !index.has(key)) index.set(key, s);
    }
  return index;
}

const indexes = new WeakMap<readonly CatalogueSeries[], Map<string, CatalogueSeries>>();
export function indexOf(catalogue: readonly CatalogueSeries[]): Map<string, CatalogueSeries> {
  let index = indexes.get(catalogue);
  if (!index) indexes.set(catalogue, (index = titleIndex(catalogue)));
  return index;
}

const EXTENSION = /\.(cbz|cbr|cb7|zip|rar|7z|pdf|epub)$/i;
const MARKER = /(^|\s)(vol|vols|volume|volumes|v|ch|chs|chapter|chapters|c|#)\.?\s*\d.*$/;
const NOISE =
  /\b(digital|complete|completed|omnibus|deluxe|edition|colored|coloured|raw|scan|scans|english|eng|hq|hd)\b/g;

/** A file or folder name as it is compared with titles: no extension, brackets, volume or chapter marker,
 *  edition words or trailing number. */
export function cleanName(name: string): string {
  let s = name.trim().replace(EXTENSION, "");
  s = s.replace(/\[[^\]]*\]|\([^)]*\)|\{[^}]*\}/g, " ");
  s = s.replace(/[_.]/g, " ").toLowerCase();
  s = s.replace(MARKER, " ");
  s = s.replace(NOISE, " ");
  s = s.replace(/\s\d+(\.\d+)?(\s*[-–~]\s*\d+(\.\d+)?)?\s*$/, " ");
  return s.replace(/\s+/g, " ").trim();
}

/** Insertions, deletions and substitutions of one character each. */
export function editDistance(a: string, b: string): number {
  if (a === b) return 0;
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const row = [i];
    for (let j = 1; j <= b.length; j++)
      row[j] = Math.min(prev[j] + 1, row[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    prev = row;
  }
  return prev[b.length];
}

const nameMatches = new WeakMap<readonly CatalogueSeries[], Map<string, CatalogueSeries | null>>();

/** The series a file or folder name stands for: by the exact key of the cleaned name, or with `fuzzy` and a
 *  key of 5 or more characters, the nearest key within one edit per seven characters. */
export function matchForName(
  name: string,
  catalogue: readonly CatalogueSeries[],
  fuzzy = false,
): CatalogueSeries | null {
  let memo = nameMatches.get(catalogue);
  if (!memo) nameMatches.set(catalogue, (memo = new Map()));
  const memoKey = `${fuzzy ? 1 : 0}${name}`;
  if (memo.has(memoKey)) return memo.get(memoKey)!;
  const key = titleKeyOf(cleanName(name));
  const index = indexOf(catalogue);
  let found = key ? (index.get(key) ?? null) : null;
  if (!found && fuzzy && key.length >= 5) {
    const allowed = Math.max(1, Math.floor(key.length / 7));
    let best = allowed + 1;
    for (const [k, s] of index) {
      if (Math.abs(k.length - key.length) > allowed) continue;
      const d = editDistance(key, k);
      if (d < best) {
        best = d;
        found = s;
        if (d === 0) break;
      }
    }
  }
  memo.set(memoKey, found);
  return found;
}

/** The fields a matched library series takes from its catalogue entry. */
export interface CatalogueMatch {
  /** Absent on a list the catalogue was not merged into (no catalogue yet). */
  matched?: boolean;
  coverImage?: string;
  coverColor?: string | null;
  author?: string;
  genre?: string;
  genres?: string[];
  status?: string;
  description?: string;
  score?: number;
  altTitles?: string[];
  titleRomaji?: string;
  volumePlan?: CatalogueSeries["volumePlan"];
  vols?: number;
  catalogVols?: number;
  catalogChaps?: number;
  catalogId?: string;
}

/** Each library series with its catalogue entry's fields when its title's key is one of the catalogue's;
 *  with an empty catalogue the list passes unchanged. */
export function mergeCatalogue<T extends { title: string; vols?: number }>(
  library: readonly T[],
  catalogue: readonly CatalogueSeries[],
): (T & CatalogueMatch)[] {
  if (catalogue.length === 0) return library as (T & CatalogueMatch)[];
  const index = indexOf(catalogue);
  return library.map((s) => {
    const e = index.get(titleKeyOf(s.title));
    if (!e) return { ...s, matched: false };
    const plan = Array.isArray(e.volumePlan) ? e.volumePlan : [];
    const own = <K extends keyof T & string>(k: K, v: unknown) =>
      v !== undefined && v !== null && v !== "" ? v : s[k];
    const ownVols = typeof s.vols === "number" && s.vols > 0 ? s.vols : 0;
    return {
      ...s,
      matched: true,
      coverImage: e.coverImage ? thumbnailUrl(e.coverImage) : undefined,
      coverColor: e.coverColor || e.tint || null,
      author: own("author" as keyof T & string, e.author),
      genre: own("genre" as keyof T & string, e.genre),
      genres: own("genres" as keyof T & string, e.genres),
      status: own("status" as keyof T & string, e.status),
      description: own("description" as keyof T & string, e.description),
      score: own("score" as keyof T & string, e.score),
      altTitles: own("altTitles" as keyof T & string, e.altTitles),
      titleRomaji: own("titleRomaji" as keyof T & string, e.titleRomaji),
      volumePlan: plan,
      vols: ownVols || plan.length,
      catalogVols: plan.length,
      catalogChaps: typeof e.chaps === "number" ? e.chaps : 0,
      catalogId: idOf(e),
    } as T & CatalogueMatch;
  });
}

/** The key of a title's part before its first colon, dash or spaced hyphen. */
const baseKey = (title: unknown) => titleKeyOf(String(title ?? "").split(/:|–|—| - /)[0]);

/** At most `limit` series sharing the base title (first) or the author (after), and the series whose genres
 *  overlap most, those within 0.15 of the best score. */
export function relatedAndSimilar(
  catalogue: readonly CatalogueSeries[],
  series: CatalogueSeries | null | undefined,
  limit = 12,
): { related: CatalogueSeries[]; similar: CatalogueSeries[] } {
  if (!series) return { related: [], similar: [] };
  const id = idOf(series);
  const key = titleKeyOf(series.title);
  const self = (s: CatalogueSeries) => (id ? idOf(s) === id : titleKeyOf(s.title) === key);
  const base = baseKey(series.title);
  const author = titleKeyOf(series.author);
  const ranked: { s: CatalogueSeries; rank: number }[] = [];
  for (const s of catalogue) {
    if (self(s)) continue;
    if (base.length >= 3 && baseKey(s.title) === base) ranked.push({ s, rank: 2 });
    else if (author && titleKeyOf(s.author) === author) ranked.push({ s, rank: 1 });
  }
  ranked.sort((a, b) => b.rank - a.rank);
  const related = ranked.slice(0, limit).map((r) => r.s);
  const taken = new Set(ranked.map((r) => r.s));
  const weight = genreWeights(catalogue);
  const mine = new Set(strings(series.genres));
  const scored: { s: CatalogueSeries; score: number }[] = [];
  for (const s of catalogue) {
    if (self(s) || taken.has(s)) continue;
    const theirs = new Set(strings(s.genres));
    let shared = 0;
    let either = 0;
    for (const g of new Set([...mine, ...theirs])) {
      const w = weight.get(g) ?? 1;
      either += w;
      if (mine.has(g) && theirs.has(g)) shared += w;
    }
    const score = either > 0 ? shared / either : 0;
    if (score > 0) scored.push({ s, score });
  }
  scored.sort((a, b) => b.score - a.score);
  const best = scored[0]?.score ?? 0;
  const similar = scored
    .filter((x) => x.score >= best - 0.15)
    .slice(0, limit)
    .map((x) => x.s);
  return { related, similar };
}

const weights = new WeakMap<readonly CatalogueSeries[], Map<string, number>>();
function genreWeights(catalogue: readonly CatalogueSeries[]): Map<string, number> {
  let w = weights.get(catalogue);
  if (w) return w;
  const counts = new Map<string, number>();
  for (const s of catalogue) for (const g of new Set(strings(s.genres))) counts.set(g, (counts.get(g) ?? 0) + 1);
  w = new Map([...counts].map(([g, n]) => [g, Math.log(catalogue.length / (n + 1)) + 1]));
  weights.set(catalogue, w);
  return w;
}

/** The series' page on the product site: "/series/" + the title's slug (at most 80 characters) + "-" + id. */
export function seriesSlug(title: unknown): string {
  const slug = String(title ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 80)
    .replace(/-+$/, "");
  return slug || "series";
}

export const seriesPath = (s: CatalogueSeries | null | undefined) =>
  s ? `/series/${seriesSlug(s.title || "series")}-${idOf(s)}` : "/";
