// Stand-in for the profile layer's records until its branch lands: the service's answers as the views read
// them; every member may be missing or of the wrong type.
export interface FollowCounts {
  followers: number;
  following: number;
  friends: number;
}

export interface Relation {
  following?: boolean;
  followed_by?: boolean;
  friends?: boolean;
}

export interface ProfileSettings {
  public?: boolean;
  show_follows?: boolean;
  show_online?: boolean;
  rankings?: boolean;
  show_badges?: boolean;
  show_reading?: boolean;
  show_activity?: boolean;
  show_stats?: boolean;
  collections?: string[];
  color?: string | null;
  badges?: string[] | null;
}

export interface OwnProfile {
  username?: string;
  image_url?: string | null;
  still_url?: string | null;
  banner_url?: string | null;
  joined?: number;
  badges?: unknown;
  follows?: FollowCounts;
  has_photo?: boolean;
  mascot_picked?: string | null;
  photo_hidden?: boolean;
  animated?: boolean;
  settings?: ProfileSettings;
}

export interface ReaderProfile {
  username?: string;
  image_url?: string | null;
  still_url?: string | null;
  banner_url?: string | null;
  joined?: number;
  badges?: unknown;
  featured?: unknown;
  reading?: unknown;
  activity?: unknown;
  stats?: unknown;
  collections?: unknown;
  color?: string | null;
  relation?: Relation;
  follows?: FollowCounts;
  follows_open?: boolean;
  locked?: boolean;
}

export type FollowListName = "followers" | "following" | "friends";

export interface FollowRow {
  username: string;
  image_url?: string | null;
  you?: boolean;
  friend?: boolean;
  following?: boolean;
  follows_you?: boolean;
  private?: boolean;
}

export interface FollowList {
  rows: FollowRow[];
  total: number;
}

export interface SearchResult {
  username: string;
  image_url?: string | null;
}
