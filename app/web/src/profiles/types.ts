// The profile service's records as the front end reads them. Every member may be missing or of another type
// in an answer: readers go through the normalisers in records.ts, never through these types alone.

export interface ProfileSettings {
  /** Others can open the profile. */
  public?: boolean;
  show_follows?: boolean;
  show_online?: boolean;
  rankings?: boolean;
  show_badges?: boolean;
  show_reading?: boolean;
  show_activity?: boolean;
  show_stats?: boolean;
  /** Ids of the collections shared on the profile. */
  collections?: string[];
  /** "#" and six hexadecimal digits, or null for the default accent. */
  color?: string | null;
  /** Up to 3 featured badge ids, or null for the first three earned. */
  badges?: string[] | null;
  [key: string]: unknown;
}

export interface FollowCounts {
  followers: number;
  following: number;
  friends: number;
}

/** Badge id → epoch ms when it was earned or given. */
export type BadgeTimes = Record<string, number>;

export interface OwnProfile {
  /** Empty until the user picks one. */
  username: string;
  image_url: string | null;
  /** The first frame of an animated picture. */
  still_url: string | null;
  banner_url: string | null;
  joined: number | null;
  /** Null when the service sends no badges at all (older service), {} when none are earned. */
  badges: BadgeTimes | null;
  follows: FollowCounts;
  has_photo: boolean;
  mascot_picked: boolean;
  /** The sign-in provider's photo exists but is not shown. */
  photo_hidden: boolean;
  animated: boolean;
  settings: ProfileSettings;
}

export interface ReadingItem {
  id?: string;
  title: string;
  total?: number;
  read?: number;
  at: number;
}

export interface SharedCollection {
  id: string;
  name: string;
  items: { id: string; title: string; total?: number }[];
}

export interface ProfileStats {
  completed: number;
  reading: number;
  chapters: number;
  series: number;
  genres: string[];
  streak?: number;
  days_30?: number;
}

export interface ActivityDay {
  date: string;
  chapters: number;
  titles: string[];
}

export interface Relation {
  following: boolean;
  followed_by: boolean;
  friends: boolean;
}

export interface ReaderProfile {
  username: string;
  image_url: string | null;
  still_url: string | null;
  banner_url: string | null;
  joined: number | null;
  badges: BadgeTimes;
  featured: string[] | null;
  reading: ReadingItem[] | null;
  activity: ActivityDay[] | null;
  stats: ProfileStats | null;
  collections: SharedCollection[] | null;
  color: string | null;
  relation: Relation;
  follows: FollowCounts;
  /** False: the follow lists are closed. */
  follows_open: boolean;
  /** Private and not visible to me: only `username` and `relation` mean anything. */
  locked: boolean;
}

export type FollowListName = "followers" | "following" | "friends";

export interface FollowRow {
  username: string;
  image_url: string | null;
  you: boolean;
  friend: boolean;
  following: boolean;
  follows_you: boolean;
  private: boolean;
}

export interface FollowList {
  rows: FollowRow[];
  total: number;
}

export interface FollowAnswer {
  relation: Relation;
  counts: FollowCounts;
}

export interface Notice {
  kind: string;
  username: string;
  at: number | null;
}

export interface NoticesAnswer {
  notices: Notice[];
  now: number | null;
}

export interface SearchResult {
  username: string;
  image_url: string | null;
}

export type RankingPeriod = "month" | "all";

export interface RankingRow {
  rank: number;
  name: string;
  image_url: string | null;
  value: number;
}

export interface RankingsAnswer {
  rows: RankingRow[];
  /** The user's own place, used when the name is not among `rows`; null when not ranked or signed out. */
  me: { rank: number; value: number; above: number | null } | null;
}

export interface OnlineReading {
  id: string | null;
  title: string;
}

export interface OnlineRow {
  username: string;
  image_url: string | null;
  reading: OnlineReading | null;
  friend: boolean;
  following: boolean;
}

export interface RecentRow {
  username: string;
  image_url: string | null;
  at: number;
  reading: OnlineReading | null;
}

export interface OnlineAnswer {
  rows: OnlineRow[];
  recent: RecentRow[];
}

export interface PopularRow {
  id: string | null;
  title: string;
  readers: number;
  searches: number;
}

export interface PopularAnswer {
  rows: PopularRow[];
  days: number;
}

/** What presence reports: the series being read, or null. */
export type PresenceReading = { title: string; id: string | null } | null;
