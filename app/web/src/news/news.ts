// The team's announcements: fetched without an account, kept as the last list so they show at once on the next
// start, filtered by time window, program version and audience, with the ids read in the bell and the banners
// dismissed remembered on this installation.
import { serviceFetch, serviceUrl } from "../account/client";
import { NEWS_CACHE_KEY, NEWS_HIDDEN_KEY, NEWS_READ_KEY } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { isRecord, readJson, readText, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { compareVersions } from "../updates/version";

export const NEWS_EVENT = "pagelin:news";
export const PROGRAM_VERSION: string = __PAGELIN_VERSION__;
export const REFRESH_MS = 1_800_000;
export const MIN_GAP_MS = 300_000;
export const REEVALUATE_MS = 60_000;
export const KEPT_IDS = 300;

export type NewsTone = "info" | "promo" | "warning";
export type NewsAudience = "all" | "signed-in" | "signed-out";

export interface NewsItem {
  id: string;
  title: string;
  body: string;
  cta: string;
  /** Empty unless it is an https address. */
  url: string;
  /** Absent when unreadable. */
  date?: string;
  starts?: string;
  ends?: string;
  banner: boolean;
  news: boolean;
  tone: NewsTone;
  audience: NewsAudience;
  minVersion: string;
  maxVersion: string;
}

export interface ShownNews extends NewsItem {
  unread: boolean;
}

/** What the bell and the strip show, computed from the cache at the moment it is read. */
export interface NewsState {
  items: ShownNews[];
  banners: NewsItem[];
  unread: number;
}

/** A text field trimmed and cut to `max` characters; anything that is not text is empty. */
function cut(v: unknown, max: number): string {
  if (typeof v !== "string") return "";
  const s = v.trim();
  return s.length <= max ? s : Array.from(s).slice(0, max).join("");
}

/** A date text the platform's parser reads, else absent. */
function readableDate(v: unknown): string | undefined {
  const s = cut(v, 30);
  return s && Number.isFinite(Date.parse(s)) ? s : undefined;
}

const TONES: readonly NewsTone[] = ["info", "promo", "warning"];
const AUDIENCES: readonly NewsAudience[] = ["all", "signed-in", "signed-out"];
const oneOf = <T extends string>(v: unknown, options: readonly T[]): T =>
  options.includes(v as T) ? (v as T) : options[0];

/** One item of the service's answer (`stored`: one of the cache, whose version fields are already renamed). */
function itemOf(raw: Record<string, unknown>, stored: boolean): NewsItem | null {
  const id = cut(raw.id, 80);
  const title = cut(raw.title, 140);
  if (!id || !title) return null;
  const url = cut(raw.url, 500);
  const item: NewsItem = {
    id,
    title,
    body: cut(raw.body, 400),
    cta: cut(raw.cta, 30),
    url: /^https:\/\//i.test(url) ? url : "",
    banner: raw.banner === true,
    news: raw.news !== false,
    tone: oneOf(raw.tone, TONES),
    audience: oneOf(raw.audience, AUDIENCES),
    minVersion: cut(stored ? raw.minVersion : raw.min_version, 20),
    maxVersion: cut(stored ? raw.maxVersion : raw.max_version, 20),
  };
  const date = readableDate(raw.date) ?? readableDate(raw.starts);
  const starts = readableDate(raw.starts);
  const ends = readableDate(raw.ends);
  if (date) item.date = date;
  if (starts) item.starts = starts;
  if (ends) item.ends = ends;
  return item;
}

function itemsOf(list: readonly unknown[], stored: boolean): NewsItem[] {
  const out: NewsItem[] = [];
  const seen = new Set<string>();
  for (const raw of list) {
    const item = isRecord(raw) ? itemOf(raw, stored) : null;
    if (!item || seen.has(item.id)) continue;
    seen.add(item.id);
    out.push(item);
  }
  return out;
}

/** The service's answer, a bare list or `{items}`, as news items; null when it is neither. */
export function normaliseNews(answer: unknown): NewsItem[] | null {
  const list = Array.isArray(answer) ? answer : isRecord(answer) && Array.isArray(answer.items) ? answer.items : null;
  return list ? itemsOf(list, false) : null;
}

const idList = (key: string): string[] => {
  const v = readJson(key);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
};

// Re-parsed only when a stored text changed: the cache can be long, and every render reads it.
let parsed: { raw: string; cache: NewsItem[]; read: Set<string>; hidden: Set<string> } | null;
/** When the last fetch began (this run). */
let lastFetchAt: number;
moduleState(() => {
  parsed = null;
  lastFetchAt = -Infinity;
});

function stored() {
  const raw = [NEWS_CACHE_KEY, NEWS_READ_KEY, NEWS_HIDDEN_KEY].map((k) => readText(k) ?? "").join("\u0000");
  if (parsed?.raw !== raw) {
    const cache = readJson(NEWS_CACHE_KEY);
    parsed = {
      raw,
      cache: Array.isArray(cache) ? itemsOf(cache, true) : [],
      read: new Set(idList(NEWS_READ_KEY)),
      hidden: new Set(idList(NEWS_HIDDEN_KEY)),
    };
  }
  return parsed;
}

const time = (date: string | undefined) => {
  const t = date ? Date.parse(date) : NaN;
  return Number.isFinite(t) ? t : 0;
};

/** Whether an item shows now: inside its time window (from `starts`, until before `ends`), inside its
 *  version window, and meant for this user. */
export function isVisible(item: NewsItem, now: number, signedIn: boolean, version = PROGRAM_VERSION): boolean {
  if (item.starts && now < Date.parse(item.starts)) return false;
  if (item.ends && now >= Date.parse(item.ends)) return false;
  if (item.minVersion && compareVersions(version, item.minVersion) < 0) return false;
  if (item.maxVersion && compareVersions(version, item.maxVersion) > 0) return false;
  if (item.audience === "signed-in") return signedIn;
  if (item.audience === "signed-out") return !signedIn;
  return true;
}

export function newsState(now: number, signedIn: boolean, version = PROGRAM_VERSION): NewsState {
  const { cache, read, hidden } = stored();
  const visible = cache
    .filter((i) => isVisible(i, now, signedIn, version))
    .map((item, at) => ({ item, at, t: time(item.date) }))
    .sort((a, b) => b.t - a.t || a.at - b.at)
    .map((e) => e.item);
  const items = visible.filter((i) => i.news).map((i) => ({ ...i, unread: !read.has(i.id) }));
  return {
    items,
    banners: visible.filter((i) => i.banner && !hidden.has(i.id)),
    unread: items.filter((i) => i.unread).length,
  };
}

/** Adds ids to a kept list, the most recently added 300 kept; false when none was new. */
function addIds(key: string, ids: readonly string[]): boolean {
  const list = idList(key);
  const have = new Set(list);
  const fresh = [...new Set(ids)].filter((id) => !have.has(id));
  if (fresh.length === 0) return false;
  writeJson(key, [...list, ...fresh].slice(-KEPT_IDS));
  emitWindowEvent(NEWS_EVENT);
  return true;
}

export const markNewsRead = (ids: readonly string[]) => void addIds(NEWS_READ_KEY, ids);
export const hideNewsBanner = (id: string) => void addIds(NEWS_HIDDEN_KEY, [id]);

/** True when more than the minimum gap has passed since the last fetch began. */
export const fetchDue = (now = Date.now()) => now - lastFetchAt > MIN_GAP_MS;

/** GETs the feed without a token; a failure, a non-2xx answer or one that is not a list keeps the cache. */
export async function fetchNews(now = Date.now()): Promise<void> {
  lastFetchAt = now;
  try {
    const res = await serviceFetch(serviceUrl("/api/news"));
    if (!res.ok) return;
    const items = normaliseNews(await res.json());
    if (!items) return;
    writeJson(NEWS_CACHE_KEY, items);
    emitWindowEvent(NEWS_EVENT);
  } catch {
    /* the last list keeps showing until the next fetch */
  }
}
