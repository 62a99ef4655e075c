// The own profile's card, the settings its switches write and the badges still to earn with their progress.
import { BADGES, type BadgeDef } from "../../profiles/badges";
import type { OwnProfile, ProfileSettings } from "../../profiles/records";
import type { OwnDisplay } from "../../profiles/profileState";
import {
  earnedBadges,
  featuredBadges,
  readActivity,
  readCollections,
  readCounts,
  readReading,
  readStats,
  type CardModel,
} from "../../community/cardModel";
import type { BadgeProgress } from "../../community/BadgesSection";
import type { SectionKey } from "../../community/ProfileCard";

export const SECTION_SETTING: Record<SectionKey, keyof ProfileSettings> = {
  badges: "show_badges",
  reading: "show_reading",
  activity: "show_activity",
  stats: "show_stats",
};

/** Whether a section is shown: badges unless switched off, the others only when switched on. */
export function sectionShown(settings: ProfileSettings | undefined, key: SectionKey): boolean {
  const v = settings?.[SECTION_SETTING[key]];
  return key === "badges" ? v !== false : v === true;
}

export const sharedCollections = (settings: ProfileSettings | undefined): string[] =>
  Array.isArray(settings?.collections) ? settings!.collections.filter((c) => typeof c === "string") : [];

const str = (v: unknown) => (typeof v === "string" ? v : "");

export function ownCard(me: OwnProfile, display: OwnDisplay | null): CardModel {
  const badges = earnedBadges(me.badges);
  const color = str(me.settings?.color);
  return {
    username: str(me.username),
    image: str(me.image_url) || null,
    still: str(me.still_url) || null,
    banner: str(me.banner_url) || null,
    joined: typeof me.joined === "number" && me.joined > 0 ? me.joined : null,
    color: /^#[0-9a-f]{6}$/i.test(color) ? color : null,
    counts: readCounts(me.follows) ?? { followers: 0, following: 0, friends: 0 },
    featured: featuredBadges(me.settings?.badges ?? null, badges),
    reading: readReading(display?.reading) ?? [],
    stats: readStats(display?.stats) ?? readStats({})!,
    badges,
    activity: readActivity(display?.activity) ?? [],
    collections: readCollections(display?.collections) ?? [],
  };
}

/** Badges not earned yet, secret ones left out, in catalogue order. */
export const badgesToEarn = (me: OwnProfile): BadgeDef[] => {
  const earned = new Set(earnedBadges(me.badges).map((e) => e.def.id));
  return BADGES.filter((b) => !earned.has(b.id) && !b.secret);
};

const GOALS: Record<string, [keyof Progress, number]> = {
  chapters_100: ["chapters", 100],
  chapters_1000: ["chapters", 1000],
  chapters_5000: ["chapters", 5000],
  completed_10: ["completed", 10],
  completed_50: ["completed", 50],
  streak_7: ["streak", 7],
  streak_30: ["streak", 30],
  contributor: ["approved", 1],
  archivist: ["approved", 25],
};

export interface Progress {
  chapters: number;
  completed: number;
  streak: number;
  /** Approved catalogue contributions; null while unknown. */
  approved: number | null;
}

export function badgeProgress(id: string, p: Progress): BadgeProgress | null {
  const goal = GOALS[id];
  if (!goal) return null;
  const value = p[goal[0]];
  return value === null ? null : { value, goal: goal[1] };
}
