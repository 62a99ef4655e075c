// The badge catalogue: the service awards badges by id; the front end knows their names, sentences and medal
// colours, and which to feature next to a name.
import type { BadgeTimes } from "./types";

export interface Badge {
  id: string;
  name: string;
  how: string;
  /** The medal's colour, 0–360. */
  hue: number;
  /** Awarded by hand: shown as "Given" instead of "Earned". */
  given?: boolean;
  /** Never listed among the badges still to earn. */
  secret?: boolean;
  /** Gold medal and the richer chime. */
  gold?: boolean;
}

export const BADGES: readonly Badge[] = [
  { id: "team", name: "Pagelin team", how: "Builds Pagelin.", hue: 25, given: true, secret: true },
  { id: "moderator", name: "Moderator", how: "Keeps the community friendly.", hue: 250, given: true, secret: true },
  {
    id: "tester",
    name: "Tester",
    how: "Tries new versions before release and reports back. Ask about it on Discord.",
    hue: 190,
    given: true,
  },
  { id: "bug_hunter", name: "Bug hunter", how: "Reported a bug that got fixed.", hue: 140, given: true },
  { id: "translator", name: "Translator", how: "Helped translate Pagelin.", hue: 290, given: true, secret: true },
  { id: "artist", name: "Artist", how: "Made art for Pagelin.", hue: 330, given: true, secret: true },
  { id: "beta", name: "Beta reader", how: "Read with Pagelin before version 1.0.", hue: 265 },
  {
    id: "top_contributor",
    name: "Contributor of the month",
    how: "Topped the monthly contributors' leaderboard.",
    hue: 85,
    gold: true,
  },
  { id: "archivist", name: "Archivist", how: "Had 25 catalog contributions approved.", hue: 45 },
  {
    id: "contributor",
    name: "Contributor",
    how: "Had a catalog contribution approved (Requests → Contribute).",
    hue: 200,
  },
  { id: "curator", name: "Curator", how: "Shares a collection on their profile.", hue: 305 },
  { id: "streak_30", name: "Month streak", how: "Read 30 days in a row.", hue: 35 },
  { id: "streak_7", name: "Week streak", how: "Read 7 days in a row.", hue: 50 },
  { id: "chapters_5000", name: "Bibliophile", how: "Read 5,000 chapters.", hue: 280 },
  { id: "chapters_1000", name: "Bookworm", how: "Read 1,000 chapters.", hue: 230 },
  { id: "chapters_100", name: "Avid reader", how: "Read 100 chapters.", hue: 210 },
  { id: "completed_50", name: "Completionist", how: "Finished 50 series.", hue: 160 },
  { id: "completed_10", name: "Finisher", how: "Finished 10 series.", hue: 170 },
  { id: "anniversary", name: "One year in", how: "Has been on Pagelin for a year.", hue: 345 },
];

export const MAX_FEATURED = 3;

const byId = new Map(BADGES.map((b) => [b.id, b]));

export const badgeById = (id: string): Badge | undefined => byId.get(id);

export interface EarnedBadge {
  badge: Badge;
  /** Epoch ms when it was earned or given; 0 when the service did not say. */
  at: number;
}

/** The earned badges the catalogue knows, in catalogue order; unknown ids are ignored. */
export function earnedBadges(badges: BadgeTimes | null | undefined): EarnedBadge[] {
  if (!badges) return [];
  return BADGES.filter((b) => Object.hasOwn(badges, b.id)).map((badge) => ({ badge, at: badges[badge.id] }));
}

/** The earned ids the catalogue knows, in the order of the service's map. */
export const earnedIdsInServiceOrder = (badges: BadgeTimes | null | undefined): string[] =>
  badges ? Object.keys(badges).filter((id) => byId.has(id)) : [];

/** The badges shown next to a name: the chosen ones that are earned, else the first three earned. */
export function featuredBadges(
  badges: BadgeTimes | null | undefined,
  chosen: readonly string[] | null | undefined,
): Badge[] {
  const earned = earnedBadges(badges);
  if (chosen) {
    const have = new Set(earned.map((e) => e.badge.id));
    return [...new Set(chosen)]
      .filter((id) => have.has(id))
      .map((id) => byId.get(id)!)
      .slice(0, MAX_FEATURED);
  }
  return earned.slice(0, MAX_FEATURED).map((e) => e.badge);
}

/** The badges a reader can still earn: not earned and not secret, in catalogue order. */
export const badgesToEarn = (badges: BadgeTimes | null | undefined): Badge[] =>
  BADGES.filter((b) => !b.secret && !(badges && Object.hasOwn(badges, b.id)));
