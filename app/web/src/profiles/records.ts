// Answers of the profile service read into the records of types.ts: a missing or mistyped member takes its
// empty value, so a view never meets `undefined` where a record promises a value.
import { bool, list, num, numOrNull, str, strings } from "../store/narrow";
import { isRecord } from "../store/storage";
import type {
  ActivityDay,
  BadgeTimes,
  FollowCounts,
  FollowList,
  FollowRow,
  Notice,
  NoticesAnswer,
  OnlineAnswer,
  OnlineReading,
  OwnProfile,
  PopularAnswer,
  ProfileSettings,
  ProfileStats,
  RankingsAnswer,
  ReaderProfile,
  ReadingItem,
  Relation,
  SearchResult,
  SharedCollection,
} from "./types";

const strOrNull = (v: unknown): string | null => (typeof v === "string" && v ? v : null);
const records = (v: unknown): Record<string, unknown>[] => list(v).filter(isRecord);

/** Settings as the views read them: the service's defaults under what it sent. */
export const DEFAULT_SETTINGS: Readonly<ProfileSettings> = {
  public: false,
  show_follows: true,
  show_online: true,
  rankings: true,
  show_badges: true,
  show_reading: false,
  show_activity: false,
  show_stats: false,
  collections: [],
  color: null,
  badges: null,
};

export function readSettings(v: unknown): ProfileSettings {
  const s = isRecord(v) ? v : {};
  const out: ProfileSettings = { ...DEFAULT_SETTINGS, ...s };
  for (const k of ["public", "show_follows", "show_online", "rankings", "show_badges"] as const)
    if (typeof out[k] !== "boolean") out[k] = DEFAULT_SETTINGS[k];
  for (const k of ["show_reading", "show_activity", "show_stats"] as const) out[k] = s[k] === true;
  out.collections = strings(s.collections);
  out.color = typeof s.color === "string" && /^#[0-9a-fA-F]{6}$/.test(s.color) ? s.color : null;
  out.badges = Array.isArray(s.badges) ? strings(s.badges).slice(0, 3) : null;
  return out;
}

/** The badges an answer carries: an object of id → time, or a list of {id, at}; null when it has none. */
export function readBadges(v: unknown): BadgeTimes | null {
  if (Array.isArray(v)) {
    const out: BadgeTimes = {};
    for (const b of records(v)) if (typeof b.id === "string" && b.id) out[b.id] = num(b.at);
    return out;
  }
  if (!isRecord(v)) return null;
  const out: BadgeTimes = {};
  for (const [id, at] of Object.entries(v)) out[id] = num(at);
  return out;
}

export function readCounts(v: unknown): FollowCounts {
  const c = isRecord(v) ? v : {};
  return { followers: num(c.followers), following: num(c.following), friends: num(c.friends) };
}

export function readRelation(v: unknown): Relation {
  const r = isRecord(v) ? v : {};
  return { following: bool(r.following), followed_by: bool(r.followed_by), friends: bool(r.friends) };
}

/** What every profile shows at its head: the name, the pictures and the date joined. */
const readHead = (v: Record<string, unknown>) => ({
  username: str(v.username),
  image_url: strOrNull(v.image_url),
  still_url: strOrNull(v.still_url),
  banner_url: strOrNull(v.banner_url),
  joined: numOrNull(v.joined),
});

/** An own profile, or null when the answer is not an object at all. */
export function readOwnProfile(v: unknown): OwnProfile | null {
  if (!isRecord(v)) return null;
  return {
    ...readHead(v),
    badges: readBadges(v.badges),
    follows: readCounts(v.follows),
    has_photo: bool(v.has_photo),
    mascot_picked: bool(v.mascot_picked),
    photo_hidden: bool(v.photo_hidden),
    animated: bool(v.animated),
    settings: readSettings(v.settings),
  };
}

const readReading = (v: unknown): ReadingItem[] =>
  records(v)
    .filter((r) => typeof r.title === "string" && r.title)
    .map((r) => {
      const item: ReadingItem = { title: r.title as string, at: num(r.at) };
      if (r.id !== undefined && r.id !== null && r.id !== "") item.id = String(r.id);
      if (numOrNull(r.total) !== null) item.total = num(r.total);
      if (numOrNull(r.read) !== null) item.read = num(r.read);
      return item;
    });

const readActivity = (v: unknown): ActivityDay[] =>
  records(v).map((d) => ({ date: str(d.date), chapters: num(d.chapters), titles: strings(d.titles) }));

function readStats(v: unknown): ProfileStats | null {
  if (!isRecord(v)) return null;
  const s: ProfileStats = {
    completed: num(v.completed),
    reading: num(v.reading),
    chapters: num(v.chapters),
    series: num(v.series),
    genres: strings(v.genres),
  };
  if (numOrNull(v.streak) !== null) s.streak = num(v.streak);
  if (numOrNull(v.days_30) !== null) s.days_30 = num(v.days_30);
  return s;
}

const readCollections = (v: unknown): SharedCollection[] =>
  records(v).map((c) => ({
    id: str(c.id),
    name: str(c.name),
    items: records(c.items).map((i) => {
      const item: SharedCollection["items"][number] = { id: i.id == null ? "" : String(i.id), title: str(i.title) };
      if (numOrNull(i.total) !== null) item.total = num(i.total);
      return item;
    }),
  }));

/** Another reader's profile; a section the reader does not share stays null. */
export function readReaderProfile(v: unknown): ReaderProfile | null {
  if (!isRecord(v)) return null;
  return {
    ...readHead(v),
    badges: readBadges(v.badges) ?? {},
    featured: Array.isArray(v.featured) ? strings(v.featured) : null,
    reading: Array.isArray(v.reading) ? readReading(v.reading) : null,
    activity: Array.isArray(v.activity) ? readActivity(v.activity) : null,
    stats: readStats(v.stats),
    collections: Array.isArray(v.collections) ? readCollections(v.collections) : null,
    color: strOrNull(v.color),
    relation: readRelation(v.relation),
    follows: readCounts(v.follows),
    follows_open: v.follows_open !== false,
    locked: bool(v.locked),
  };
}

export function readFollowList(v: unknown): FollowList {
  const o = isRecord(v) ? v : {};
  const rows: FollowRow[] = records(o.rows)
    .filter((r) => typeof r.username === "string" && r.username)
    .map((r) => ({
      username: r.username as string,
      image_url: strOrNull(r.image_url),
      you: bool(r.you),
      friend: bool(r.friend),
      following: bool(r.following),
      follows_you: bool(r.follows_you),
      private: bool(r.private),
    }));
  return { rows, total: Math.max(num(o.total), rows.length) };
}

/** Notices without a username are dropped; one without `at` keeps null (it does not move the mark). */
export function readNotices(v: unknown): NoticesAnswer {
  const o = isRecord(v) ? v : {};
  const notices: Notice[] = records(o.notices)
    .filter((n) => typeof n.username === "string" && n.username)
    .map((n) => ({ kind: str(n.kind), username: n.username as string, at: numOrNull(n.at) }));
  return { notices, now: numOrNull(o.now) };
}

export function readSearch(v: unknown): SearchResult[] {
  const o = isRecord(v) ? v : {};
  return records(o.results)
    .filter((r) => typeof r.username === "string" && r.username)
    .map((r) => ({ username: r.username as string, image_url: strOrNull(r.image_url) }));
}

export function readRankings(v: unknown): RankingsAnswer {
  const o = isRecord(v) ? v : {};
  const me = isRecord(o.me) && numOrNull(o.me.rank) !== null ? o.me : null;
  return {
    rows: records(o.rows).map((r) => ({
      rank: num(r.rank),
      name: str(r.name),
      image_url: strOrNull(r.image_url),
      value: num(r.value),
    })),
    me: me ? { rank: num(me.rank), value: num(me.value), above: numOrNull(me.above) } : null,
  };
}

const readOnlineReading = (v: unknown): OnlineReading | null =>
  isRecord(v) && typeof v.title === "string" && v.title
    ? { id: v.id == null || v.id === "" ? null : String(v.id), title: v.title }
    : null;

export function readOnline(v: unknown): OnlineAnswer {
  const o = isRecord(v) ? v : {};
  const named = (list: unknown) => records(list).filter((r) => typeof r.username === "string" && r.username !== "");
  const reader = (r: Record<string, unknown>) => ({
    username: r.username as string,
    image_url: strOrNull(r.image_url),
    reading: readOnlineReading(r.reading),
  });
  return {
    rows: named(o.rows).map((r) => ({ ...reader(r), friend: bool(r.friend), following: bool(r.following) })),
    recent: named(o.recent).map((r) => ({ ...reader(r), at: num(r.at) })),
  };
}

export function readPopular(v: unknown): PopularAnswer {
  const o = isRecord(v) ? v : {};
  return {
    rows: records(o.rows)
      .filter((r) => typeof r.title === "string" && r.title)
      .map((r) => ({
        id: r.id == null || r.id === "" ? null : String(r.id),
        title: r.title as string,
        readers: num(r.readers),
        searches: num(r.searches),
      })),
    days: num(o.days) || 7,
  };
}
