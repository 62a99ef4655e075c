// What a profile card draws, from the profile records: a section a reader doesn't share is null (not drawn
// outside edit mode).
import { earnedBadges, featuredBadges, type Badge, type EarnedBadge } from "../profiles/badges";
import type {
  ActivityDay,
  FollowCounts,
  ProfileStats,
  ReaderProfile,
  ReadingItem,
  SharedCollection,
} from "../profiles/types";

export interface CardModel {
  username: string;
  image: string | null;
  still: string | null;
  banner: string | null;
  joined: number | null;
  color: string | null;
  counts: FollowCounts | null;
  featured: Badge[];
  reading: ReadingItem[] | null;
  stats: ProfileStats | null;
  badges: EarnedBadge[] | null;
  activity: ActivityDay[] | null;
  collections: SharedCollection[] | null;
}

/** The bar of a series in progress: whole percent, never above 100; none without a total. */
export function readPercent(read: number, total: number | null | undefined): number | null {
  if (!total || total <= 0) return null;
  return Math.min(100, Math.round((Math.max(0, read) / total) * 100));
}

const COLOR = /^#[0-9a-f]{6}$/i;

type Head = Pick<CardModel, "username" | "image" | "still" | "banner" | "joined">;

/** The card's head, read alike from the own profile and another reader's. */
export function cardHead(
  p: Pick<ReaderProfile, "username" | "image_url" | "still_url" | "banner_url" | "joined">,
): Head {
  return {
    username: p.username,
    image: p.image_url,
    still: p.still_url,
    banner: p.banner_url,
    joined: p.joined && p.joined > 0 ? p.joined : null,
  };
}

/** The card of another reader's profile. */
export function readerCard(p: ReaderProfile): CardModel {
  // The service sends no badges for a reader who hides them, which reads the same as none earned: either way
  // the section is left out rather than drawn empty.
  const badges = earnedBadges(p.badges);
  return {
    ...cardHead(p),
    color: p.color && COLOR.test(p.color) ? p.color : null,
    counts: p.follows,
    featured: featuredBadges(p.badges, p.featured),
    reading: p.reading,
    stats: p.stats,
    badges: badges.length > 0 ? badges : null,
    activity: p.activity,
    collections: p.collections,
  };
}
