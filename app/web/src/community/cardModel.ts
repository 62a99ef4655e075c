// What a profile card draws, read defensively from the service's records: a field of the wrong type counts as
// missing, and a section a reader doesn't share is null (not drawn outside edit mode).
import { isRecord } from "../store/storage";
import { BADGES, type BadgeDef } from "../profiles/badges";
import type { FollowCounts } from "../profiles/records";

export interface ReadingItem {
  id: string | null;
  title: string;
  read: number;
  total: number | null;
}

export interface CardStats {
  streak: number;
  chapters: number;
  completed: number;
  days30: number;
  genres: string[];
}

export interface ActivityDay {
  /** Local date as "YYYY-MM-DD". */
  day: string;
  chapters: number;
  titles: string[];
}

export interface CollectionItem {
  id: string;
  title: string;
  total: number | null;
}

export interface SharedCollection {
  id: string;
  name: string;
  items: CollectionItem[];
}

export interface EarnedBadge {
  def: BadgeDef;
  at: number;
}

export interface CardModel {
  username: string;
  image: string | null;
  still: string | null;
  banner: string | null;
  joined: number | null;
  color: string | null;
  counts: FollowCounts | null;
  featured: BadgeDef[];
  reading: ReadingItem[] | null;
  stats: CardStats | null;
  badges: EarnedBadge[] | null;
  activity: ActivityDay[] | null;
  collections: SharedCollection[] | null;
}

export const FEATURED_MAX = 3;

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const count = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);
const idText = (v: unknown): string | null =>
  typeof v === "string" && v ? v : typeof v === "number" && Number.isFinite(v) ? String(v) : null;
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);
const url = (v: unknown): string | null => (typeof v === "string" && v.trim() ? v : null);

export function readCounts(v: unknown): FollowCounts | null {
  if (!isRecord(v)) return null;
  return { followers: count(v.followers), following: count(v.following), friends: count(v.friends) };
}

/** Earned badges in catalogue order, from a map of id → time or a list of {id, at}; unknown ids are dropped. */
export function earnedBadges(v: unknown): EarnedBadge[] {
  const at = new Map<string, number>();
  if (Array.isArray(v)) {
    for (const e of v) if (isRecord(e) && typeof e.id === "string") at.set(e.id, count(e.at));
  } else if (isRecord(v)) {
    for (const [id, t] of Object.entries(v)) at.set(id, count(t));
  }
  return BADGES.filter((b) => at.has(b.id)).map((def) => ({ def, at: at.get(def.id)! }));
}

/** The badges next to the name: the chosen ones when set, else the first three earned in catalogue order. */
export function featuredBadges(chosen: unknown, earned: EarnedBadge[]): BadgeDef[] {
  if (!Array.isArray(chosen)) return earned.slice(0, FEATURED_MAX).map((e) => e.def);
  const defs = chosen.map((id) => BADGES.find((b) => b.id === id)).filter((b): b is BadgeDef => !!b);
  return defs.slice(0, FEATURED_MAX);
}

/** The bar of a series in progress: whole percent, never above 100; none without a total. */
export function readPercent(read: number, total: number | null): number | null {
  if (!total) return null;
  return Math.min(100, Math.round((read / total) * 100));
}

export function readReading(v: unknown): ReadingItem[] | null {
  if (!Array.isArray(v)) return null;
  return v.filter(isRecord).flatMap((e) => {
    const title = str(e.title);
    if (!title) return [];
    return [{ id: idText(e.id), title, read: count(e.read), total: count(e.total) || null }];
  });
}

export function readStats(v: unknown): CardStats | null {
  if (!isRecord(v)) return null;
  return {
    streak: count(v.streak),
    chapters: count(v.chapters),
    completed: count(v.completed),
    days30: count(v.days_30),
    genres: list(v.genres).filter((g): g is string => typeof g === "string" && !!g),
  };
}

export function readActivity(v: unknown): ActivityDay[] | null {
  if (!Array.isArray(v)) return null;
  return v.filter(isRecord).flatMap((e) => {
    const day = str(e.day) || str(e.date);
    if (!/^\d{4}-\d{2}-\d{2}$/.test(day)) return [];
    const titles = list(e.titles).filter((t): t is string => typeof t === "string" && !!t);
    return [{ day, chapters: count(e.chapters ?? e.c), titles }];
  });
}

export function readCollections(v: unknown): SharedCollection[] | null {
  if (!Array.isArray(v)) return null;
  return v.filter(isRecord).flatMap((c) => {
    const id = idText(c.id);
    if (!id) return [];
    const items = list(c.items)
      .filter(isRecord)
      .flatMap((i) => {
        const iid = idText(i.id);
        return iid ? [{ id: iid, title: str(i.title), total: count(i.total) || null }] : [];
      });
    return [{ id, name: str(c.name) || "Collection", items }];
  });
}

const COLOR = /^#[0-9a-f]{6}$/i;

/** The card of another reader's profile. */
export function readerCard(p: unknown): CardModel {
  const r = isRecord(p) ? p : {};
  const badges = earnedBadges(r.badges);
  return {
    username: str(r.username),
    image: url(r.image_url),
    still: url(r.still_url),
    banner: url(r.banner_url),
    joined: count(r.joined) || null,
    color: COLOR.test(str(r.color)) ? str(r.color) : null,
    counts: readCounts(r.follows),
    featured: featuredBadges(r.featured, badges),
    reading: readReading(r.reading),
    stats: readStats(r.stats),
    badges: r.badges === undefined ? null : badges,
    activity: readActivity(r.activity),
    collections: readCollections(r.collections),
  };
}
