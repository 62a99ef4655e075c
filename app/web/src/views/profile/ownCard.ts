// The own profile's card, the settings its switches write and how far the badges still to earn are.
import { earnedBadges, featuredBadges } from "../../profiles/badges";
import type { OwnDisplay } from "../../profiles/snapshot";
import type { OwnProfile, ProfileSettings } from "../../profiles/types";
import { cardHead, type CardModel } from "../../community/cardModel";
import type { BadgeProgress } from "./BadgesSection";
import type { SectionKey } from "./ProfileCard";

export const SECTION_SETTING: Record<SectionKey, keyof ProfileSettings> = {
  badges: "show_badges",
  reading: "show_reading",
  activity: "show_activity",
  stats: "show_stats",
};

export const sectionShown = (settings: ProfileSettings, key: SectionKey): boolean =>
  settings[SECTION_SETTING[key]] === true;

export function ownCard(me: OwnProfile, display: OwnDisplay): CardModel {
  return {
    ...cardHead(me),
    color: me.settings.color ?? null,
    counts: me.follows,
    featured: featuredBadges(me.badges, me.settings.badges),
    reading: display.reading,
    stats: display.stats,
    badges: earnedBadges(me.badges),
    activity: display.activity,
    collections: display.collections,
  };
}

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
