// What the user is told once the profile loads: the two once-per-installation toasts, and which badges are
// new since the last look (celebrated one at a time by the badge card).
import type { ToastApi } from "../controls/toasts";
import { useEffect, useRef, useState } from "react";
import { readJson, readText, writeJson, writeText } from "../store/storage";
import { PROFILE_KEYS } from "../store/keys";
import { badgeById, earnedBadges, earnedIdsInServiceOrder, type Badge } from "./badges";
import type { OwnProfile } from "./types";

export const ANNOUNCE_TOAST_MS = 12_000;
export const PROFILE_ON_TEXT =
  "Your profile is on: other readers can see your photo, username and what you're reading. You choose what's shown.";
export const PROFILE_ON_BADGES_TEXT = " You can earn badges for it too.";
export const NO_BADGES_YET_TEXT =
  "Profiles now have badges. You earn them by reading and by adding series to the catalog. See which ones you can earn.";
export const badgesToastText = (earned: number) =>
  earned > 0
    ? `Profiles now have badges, and you already have ${earned}. See which ones, and what else you can earn.`
    : NO_BADGES_YET_TEXT;

/** The stored seen set; null when there is none yet (the first run celebrates nothing). */
export function readSeenBadges(): string[] | null {
  const v = readJson(PROFILE_KEYS.badgesSeen);
  return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : null;
}

/** Stores the earned ids as the seen set and answers those that were not seen before. */
export function takeNewBadges(earned: readonly string[]): string[] {
  const seen = readSeenBadges();
  writeJson(PROFILE_KEYS.badgesSeen, earned);
  if (seen === null) return [];
  const had = new Set(seen);
  return earned.filter((id) => !had.has(id));
}

export interface Announcement {
  text: string;
  action: "Open profile" | "See badges";
}

/** The once-per-installation toasts due for this profile, marking them shown; the badges it counts are
 *  taken as seen, so they are not celebrated as well. */
export function dueAnnouncements(me: OwnProfile): Announcement[] {
  const out: Announcement[] = [];
  const hasBadges = me.badges !== null;
  if (readText(PROFILE_KEYS.profileNoticed) === null) {
    writeText(PROFILE_KEYS.profileNoticed, "1");
    if (hasBadges) writeText(PROFILE_KEYS.badgesAnnounced, "1");
    out.push({ text: PROFILE_ON_TEXT + (hasBadges ? PROFILE_ON_BADGES_TEXT : ""), action: "Open profile" });
  }
  if (hasBadges && readText(PROFILE_KEYS.badgesAnnounced) === null) {
    writeText(PROFILE_KEYS.badgesAnnounced, "1");
    writeJson(PROFILE_KEYS.badgesSeen, earnedIdsInServiceOrder(me.badges));
    out.push({ text: badgesToastText(earnedBadges(me.badges).length), action: "See badges" });
  }
  return out;
}

/** Runs the toasts when `me` first loads and answers the badges waiting for their celebration. */
export function useProfileAnnouncements(
  me: OwnProfile | null,
  toast: ToastApi["push"],
  openProfile: () => void,
): { celebrate: Badge[]; done: () => void } {
  const [celebrate, setCelebrate] = useState<Badge[]>([]);
  const outlets = useRef({ toast, openProfile });
  outlets.current = { toast, openProfile };
  const loaded = me !== null;
  useEffect(() => {
    if (!me) return;
    for (const a of dueAnnouncements(me))
      outlets.current.toast(a.text, "info", ANNOUNCE_TOAST_MS, {
        label: a.action,
        onClick: () => outlets.current.openProfile(),
      });
    // Only the first load of a user announces; the badge set is watched below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loaded]);
  const earnedKey = me?.badges ? earnedIdsInServiceOrder(me.badges).join(",") : null;
  useEffect(() => {
    if (earnedKey === null) return;
    const fresh = takeNewBadges(earnedKey ? earnedKey.split(",") : []);
    if (fresh.length) setCelebrate((list) => [...list, ...fresh.map((id) => badgeById(id)!)]);
  }, [earnedKey]);
  return { celebrate, done: () => setCelebrate([]) };
}
