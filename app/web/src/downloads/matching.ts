// Finding a series on the Suwayomi sources: the title variants searched, the scores of what is found, the
// order the sources are tried in, and the pin a series may have to one source's series.
import type { MangaSummary, SourceInfo } from "../api/suwayomi";
import { titleKeyOf } from "../library/titleKey";
import { DOWNLOAD_KEYS, PREFERRED_SOURCES_KEY } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";
import type { DownloadSeries } from "./model";

export const titleKey = titleKeyOf;

const pieces = (key: string) => {
  const out = new Set<string>();
  for (let i = 0; i < key.length; i += 3) out.add(key.slice(i, i + 3));
  return out;
};

/** 1 for equal keys, 0.85 when one holds the other, else the share of three-letter pieces both have. */
export function titleScore(a: string, b: string): number {
  const ka = titleKey(a),
    kb = titleKey(b);
  if (!ka || !kb) return 0;
  if (ka === kb) return 1;
  if (ka.includes(kb) || kb.includes(ka)) return 0.85;
  const pa = pieces(ka),
    pb = pieces(kb);
  let shared = 0;
  for (const p of pa) if (pb.has(p)) shared++;
  return shared / Math.max(pa.size, pb.size, 1);
}

const WEAK = /^(part|vol|volume|season|arc|book|chapter)(\s*\d+)?$/;
const usable = (part: string) => {
  const flat = part
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
  return flat.length >= 4 && !/^\d+$/.test(flat.replace(/ /g, "")) && !WEAK.test(flat);
};

/** The texts a source is searched with, in order: the titles, then subtitles, then the main parts. */
export function searchVariants(title: string, series?: DownloadSeries | null): string[] {
  const out: string[] = [];
  const add = (t: unknown) => {
    if (typeof t !== "string") return;
    const s = t.trim();
    if (s && !out.some((o) => o.toLowerCase() === s.toLowerCase())) out.push(s);
  };
  add(title);
  add(series?.titleRomaji);
  for (const alt of Array.isArray(series?.altTitles) ? series.altTitles : []) add(alt);
  add(title.replace(/['’]/g, ""));
  const collected = [...out];
  const subtitles: string[] = [];
  const mains: string[] = [];
  for (const t of collected) {
    const parts = t.split(/\s*[:–—]\s*|\s+-\s+/).filter(Boolean);
    if (parts.length < 2) continue;
    const last = parts[parts.length - 1];
    if (usable(last)) subtitles.push(last);
    for (const p of parts.slice(0, -1)) if (usable(p)) mains.push(p);
  }
  for (const t of [...subtitles, ...mains]) add(t);
  return out;
}

const capital = (w: string) => (w ? w[0].toUpperCase() + w.slice(1) : w);

/** Up to four spellings of the first author, surname first in capitals as the sources list them. */
export function authorVariants(author: string | undefined): string[] {
  const first = (author ?? "").split(/,|;|&|\/|\s+and\s+/i)[0].trim();
  const words = first.split(/\s+/).filter(Boolean);
  if (words.length === 0) return [];
  if (words.length !== 2) return [first];
  const [given, surname] = words;
  const keepCase = (from: string, to: string) => (/^[A-Z]/.test(from) ? capital(to) : to);
  const forms = [
    surname,
    keepCase(surname, surname.replace(/oo|ou/g, "oh")),
    keepCase(
      surname,
      surname.replace(/oo|ou/g, (m) => m[0]),
    ),
    keepCase(surname, surname.replace(/oh/g, "oo")),
  ];
  const out: string[] = [];
  const add = (v: string) => {
    if (!out.includes(v)) out.push(v);
  };
  for (const f of forms) add(`${f.toUpperCase()} ${capital(given)}`);
  add(first);
  add(`${given.toUpperCase()} ${capital(surname)}`);
  return out.slice(0, 4);
}

export interface SourceSearch {
  search(sourceId: string, query: string): Promise<MangaSummary[]>;
  searchAuthor(sourceId: string, author: string): Promise<MangaSummary[]>;
}

/** A result's score against the series' names: short keys held inside another count nothing here. */
function scoreAgainst(names: string[], result: string): number {
  let best = 0;
  for (const n of names) {
    const a = titleKey(n),
      b = titleKey(result);
    if (!a || !b) continue;
    if (a !== b && (a.includes(b) || b.includes(a)) && Math.min(a.length, b.length) < 6) continue;
    best = Math.max(best, titleScore(n, result));
  }
  return best;
}

export async function sourceTitleSearch(
  s: SourceSearch,
  sourceId: string,
  series: DownloadSeries | null,
  title: string,
): Promise<MangaSummary[]> {
  if (!title.trim()) return [];
  const names = [title, series?.titleRomaji, ...(series?.altTitles ?? [])].filter(
    (n): n is string => typeof n === "string" && !!n,
  );
  for (const q of searchVariants(title, series)) {
    const found = await s.search(sourceId, q).catch(() => [] as MangaSummary[]);
    if (found.some((r) => scoreAgainst(names, r.title) >= 0.6)) return found;
  }
  for (const a of authorVariants(series?.author)) {
    const found = await s.searchAuthor(sourceId, a).catch(() => [] as MangaSummary[]);
    if (found.length > 0) return found.filter((r) => scoreAgainst(names, r.title) >= 0.85);
  }
  return [];
}

/** The preferred sources that are installed, then Weeb Central, then the rest, each once. */
export function orderSources(sources: SourceInfo[], preferred: string[]): SourceInfo[] {
  const out: SourceInfo[] = [];
  const add = (s: SourceInfo | undefined) => s && !out.includes(s) && out.push(s);
  for (const id of preferred) add(sources.find((s) => s.id === id));
  add(sources.find((s) => /weeb\s*central/i.test(`${s.name} ${s.display_name}`)));
  for (const s of sources) add(s);
  return out;
}

/** One source per lower-case name: the English one, else one for all languages, else the first. */
export function sourceLinks(sources: SourceInfo[]): SourceInfo[] {
  const groups = new Map<string, SourceInfo[]>();
  for (const s of sources) {
    const k = s.name.toLowerCase();
    groups.set(k, [...(groups.get(k) ?? []), s]);
  }
  return [...groups.values()].map(
    (g) => g.find((s) => s.lang === "en") ?? g.find((s) => ["all", "multi", ""].includes(s.lang)) ?? g[0],
  );
}

export const preferredSources = (): string[] => {
  const v = readJson(PREFERRED_SOURCES_KEY);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
};

export interface Pin {
  sourceId: string;
  mangaId: string | number;
  matchTitle: string;
}

export function seriesPin(id: string | number | undefined): Pin | null {
  const all = readJson(DOWNLOAD_KEYS.seriesSource);
  const p = id !== undefined && isRecord(all) ? all[String(id)] : null;
  if (
    !isRecord(p) ||
    typeof p.sourceId !== "string" ||
    (typeof p.mangaId !== "number" && typeof p.mangaId !== "string")
  )
    return null;
  return { sourceId: p.sourceId, mangaId: p.mangaId, matchTitle: typeof p.matchTitle === "string" ? p.matchTitle : "" };
}

export const SOURCE_PIN_EVENT = "pagelin:sourcepin";

/** Pins (or, with null, unpins) the source a series downloads from, and tells the open views. */
export function setSeriesPin(
  id: string | number,
  pin: { sourceId: string; sourceName: string; mangaId: string | number; matchTitle: string; url: string } | null,
): void {
  const v = readJson(DOWNLOAD_KEYS.seriesSource);
  const all: Record<string, unknown> = isRecord(v) ? { ...v } : {};
  if (pin) all[String(id)] = pin;
  else delete all[String(id)];
  writeJson(DOWNLOAD_KEYS.seriesSource, all);
  window.dispatchEvent(new CustomEvent(SOURCE_PIN_EVENT, { detail: { id: String(id), pin } }));
}

export interface Found {
  source: SourceInfo;
  series: { id: number | string; title: string };
  chapters: number | null;
  better: { source: SourceInfo; chapters: number } | null;
}

export interface FindTools extends SourceSearch {
  sources(): Promise<SourceInfo[]>;
  chapterCount(mangaId: number | string): Promise<number>;
}

export const sourceName = (s: SourceInfo) => s.display_name || s.name || "another source";

/** The series on the first source (in the user's order) that has it; with `compare`, the chapters of the first
 *  few found are counted and a source with clearly more is named as the better one. */
export async function findOnSource(
  t: FindTools,
  what: DownloadSeries | string,
  compare = false,
): Promise<Found | null> {
  const series = typeof what === "string" ? null : what;
  const title = (typeof what === "string" ? what : (what.title ?? "")).trim();
  if (!title) return null;
  const sources = await t.sources().catch(() => [] as SourceInfo[]);
  if (sources.length === 0) return null;
  const pin = seriesPin(series?.id);
  const pinned = pin && sources.find((s) => s.id === pin.sourceId);
  if (pin && pinned)
    return { source: pinned, series: { id: pin.mangaId, title: pin.matchTitle }, chapters: null, better: null };
  const preferred = preferredSources();
  const most = Math.min(3, Math.max(1, preferred.length));
  const found: { source: SourceInfo; series: MangaSummary; chapters: number }[] = [];
  for (const source of orderSources(sources, preferred)) {
    const results = await sourceTitleSearch(t, source.id, series, title).catch(() => [] as MangaSummary[]);
    if (results.length === 0) continue;
    const best = results.reduce((a, b) => (titleScore(title, b.title) > titleScore(title, a.title) ? b : a));
    if (!compare) return { source, series: { id: best.id, title: best.title }, chapters: null, better: null };
    found.push({ source, series: best, chapters: await t.chapterCount(best.id).catch(() => 0) });
    if (found.length >= most) break;
  }
  if (found.length === 0) return null;
  const first = found[0];
  const most_ = found.reduce((a, b) => (b.chapters > a.chapters ? b : a));
  const better =
    most_ !== first && most_.chapters > first.chapters + 2 ? { source: most_.source, chapters: most_.chapters } : null;
  return {
    source: first.source,
    series: { id: first.series.id, title: first.series.title },
    chapters: first.chapters,
    better,
  };
}

/** The toast that names a source with more chapters. */
export const betterSourceText = (f: Found, title: string) =>
  f.better
    ? `“${sourceName(f.better.source)}” has ${f.better.chapters} chapters for ${title} — ${f.better.chapters - (f.chapters ?? 0)} more than “${sourceName(f.source)}”. You can set it as a preferred source in Settings → Downloads.`
    : "";
