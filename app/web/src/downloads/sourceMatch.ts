// One catalogue series on one source, for the lists that open a series on a source: the best of the search's
// results, told strict when the title, the author or the chapter count make it sure, and kept for 30 days.
import type { MangaSummary } from "../api/suwayomi";
import { isRecord, readJson, writeJson } from "../store/storage";
import { DOWNLOAD_KEYS } from "../store/keys";
import { seriesPin, sourceTitleSearch, titleKey, titleScore, type SourceSearch } from "./matching";
import type { DownloadSeries } from "./model";

export const SOURCE_MATCHES_KEY = "pagelin.discover.sourceMatches";
const LIFETIME_MS = 720 * 3600_000;
const MOST_STRONG = 8;

export interface SourceMatch {
  mangaId: number | string;
  matchTitle: string;
  url: string;
}

interface Kept extends SourceMatch {
  strictOk: boolean;
  sig: string;
  at: number;
}

export interface MatchTools extends SourceSearch {
  /** The source series' title and author, from what the server already has. */
  meta(mangaId: number | string): Promise<{ title: string; author: string } | null>;
  /** The source series' chapter count, from what the server already has. */
  chapterCount(mangaId: number | string): Promise<number>;
}

/** The words of a name as they are compared: lower case, no accents, doubled vowels and "ou" shortened. */
export function nameWords(name: string): string[] {
  return name
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/ou/g, "o")
    .replace(/([aeiou])\1+/g, "$1")
    .split(/[^a-z0-9]+/)
    .filter((w) => w.length >= 2);
}

const shareName = (a: string, b: string) => {
  const wa = new Set(nameWords(a).filter((w) => w.length >= 3));
  return nameWords(b).some((w) => wa.has(w));
};

const flat = (s: string) => s.toLowerCase().replace(/\s+/g, " ").trim();

/** One title is the other followed by a subtitle after a colon, hyphen, dash, parenthesis, tilde, comma or point. */
export function extendsTitle(a: string, b: string): boolean {
  const [x, y] = [flat(a), flat(b)];
  const longer = x.length >= y.length ? x : y;
  const shorter = longer === x ? y : x;
  if (!shorter || longer === shorter || !longer.startsWith(shorter)) return false;
  return /^\s*[:\-–—(~,.]/.test(longer.slice(shorter.length));
}

function closeness(result: number, series: number | null | undefined): number {
  if (!series || !result) return 0;
  return Math.max(0, 1 - Math.abs(result - series) / series);
}

interface Scored {
  r: MangaSummary;
  score: number;
}

/** The match among one source's results, and whether it is sure. */
export async function pickMatch(
  series: DownloadSeries,
  results: MangaSummary[],
  known: (id: number | string) => Promise<{ author: string; chapters: number }>,
): Promise<{ r: MangaSummary; strict: boolean } | null> {
  const title = series.title ?? "";
  const names = [title, series.titleRomaji, ...(series.altTitles ?? [])].filter(
    (n): n is string => typeof n === "string" && !!n,
  );
  const scored: Scored[] = results
    .map((r) => ({ r, score: Math.max(0, ...names.map((n) => titleScore(n, r.title))) }))
    .sort((a, b) => b.score - a.score);
  if (scored.length === 0 || scored[0].score < 0.6) return null;
  const strong = scored.filter((s) => s.score >= 0.85).slice(0, MOST_STRONG);
  if (strong.length <= 1) return { r: scored[0].r, strict: true };
  const author = typeof series.author === "string" ? series.author.trim() : "";
  const chaps = typeof series.chaps === "number" ? series.chaps : null;
  const facts = await Promise.all(strong.map((s) => known(s.r.id).catch(() => ({ author: "", chapters: 0 }))));
  if (author) {
    const same = strong
      .map((s, i) => ({ s, f: facts[i] }))
      .filter(({ s }) => titleKey(s.r.title) === titleKey(title) || extendsTitle(s.r.title, title))
      .filter(({ f }) => shareName(author, f.author) && (!chaps || Math.abs(f.chapters - chaps) <= 0.3 * chaps));
    if (same.length === 1) return { r: same[0].s.r, strict: true };
  }
  let best = -1;
  let pick = 0;
  let anyAuthor = false;
  strong.forEach((s, i) => {
    const byAuthor = !!author && shareName(author, facts[i].author);
    anyAuthor ||= byAuthor;
    const total = s.score + closeness(facts[i].chapters, chaps) + (byAuthor ? 0.5 : 0);
    if (total > best) [best, pick] = [total, i];
  });
  const w = strong[pick];
  const sure = !author || anyAuthor || extendsTitle(w.r.title, title) || closeness(facts[pick].chapters, chaps) >= 0.7;
  return { r: w.r, strict: sure };
}

function readKept(): Record<string, Kept> {
  const v = readJson(SOURCE_MATCHES_KEY);
  const out: Record<string, Kept> = {};
  if (!isRecord(v)) return out;
  for (const [k, e] of Object.entries(v))
    if (
      isRecord(e) &&
      (typeof e.mangaId === "number" || typeof e.mangaId === "string") &&
      typeof e.matchTitle === "string" &&
      typeof e.sig === "string" &&
      typeof e.at === "number"
    )
      out[k] = {
        mangaId: e.mangaId,
        matchTitle: e.matchTitle,
        url: typeof e.url === "string" ? e.url : "",
        strictOk: e.strictOk === true,
        sig: e.sig,
        at: e.at,
      };
  return out;
}

function writeKept(all: Record<string, Kept>, now: number): void {
  for (const [k, e] of Object.entries(all)) if (now - e.at >= LIFETIME_MS) delete all[k];
  writeJson(SOURCE_MATCHES_KEY, all);
}

const signature = (s: DownloadSeries) => `${titleKey(s.title ?? "")}|${titleKey(s.author ?? "")}`;

/** Matches per series and source: the pin first, then a kept match the server still confirms, else a search. */
export class SourceMatcher {
  private running = new Map<string, Promise<(SourceMatch & { strictOk: boolean }) | null>>();
  private facts = new Map<string, Promise<{ author: string; chapters: number }>>();
  constructor(
    private t: MatchTools,
    private now: () => number = Date.now,
  ) {}

  private known = (id: number | string) => {
    const k = String(id);
    let f = this.facts.get(k);
    if (!f) {
      f = Promise.all([
        this.t.meta(id).catch(() => ({ title: "", author: "" })),
        this.t.chapterCount(id).catch(() => 0),
      ]).then(([m, chapters]) => ({ author: m?.author ?? "", chapters }));
      this.facts.set(k, f);
    }
    return f;
  };

  async find(sourceId: string, series: DownloadSeries, strict = false): Promise<SourceMatch | null> {
    const pin = seriesPin(series.id);
    if (pin && pin.sourceId === sourceId) {
      const all = readJson(DOWNLOAD_KEYS.seriesSource);
      const rec = isRecord(all) ? all[String(series.id)] : null;
      const url = isRecord(rec) && typeof rec.url === "string" ? rec.url : "";
      return { mangaId: pin.mangaId, matchTitle: pin.matchTitle, url };
    }
    const key = `${series.id ?? titleKey(series.title ?? "")}:${sourceId}`;
    let job = this.running.get(key);
    if (!job) {
      job = this.look(key, sourceId, series).finally(() => this.running.delete(key));
      this.running.set(key, job);
    }
    const m = await job;
    if (!m || (strict && !m.strictOk)) return null;
    return { mangaId: m.mangaId, matchTitle: m.matchTitle, url: m.url };
  }

  private async look(key: string, sourceId: string, series: DownloadSeries) {
    const sig = signature(series);
    const kept = readKept()[key];
    if (kept && kept.sig === sig && this.now() - kept.at < LIFETIME_MS) {
      const meta = await this.t.meta(kept.mangaId).catch(() => null);
      if (meta && meta.title === kept.matchTitle) return kept;
    }
    const results = await sourceTitleSearch(this.t, sourceId, series, series.title ?? "").catch(() => []);
    const picked = await pickMatch(series, results, this.known);
    const all = readKept();
    if (!picked) {
      delete all[key];
      writeKept(all, this.now());
      return null;
    }
    const entry: Kept = {
      mangaId: picked.r.id,
      matchTitle: picked.r.title,
      url: picked.r.url ?? "",
      strictOk: picked.strict,
      sig,
      at: this.now(),
    };
    all[key] = entry;
    writeKept(all, this.now());
    return entry;
  }
}
