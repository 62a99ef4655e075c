// When series were added and last updated: the added groups, and a series' latest update within two weeks
// with its note.
import type { UpdatesFeed } from "../catalog/types";
import type { Item } from "./items";

const DAY = 86_400_000;
export const RECENT_DAYS = 14;
const MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];

const startOfDay = (t: number) => {
  const d = new Date(t);
  d.setHours(0, 0, 0, 0);
  return d.getTime();
};

/** The added group of a date (local calendar days). */
export function addedGroup(addedAt: number | null, now = Date.now()): string {
  if (addedAt === null) return "Earlier";
  const days = Math.round((startOfDay(now) - startOfDay(addedAt)) / DAY);
  if (days <= 0) return "Today";
  if (days === 1) return "Yesterday";
  if (days <= 6) return "This week";
  if (days <= 13) return "Last week";
  if (days <= 29) return "2–4 weeks ago";
  const d = new Date(addedAt);
  const month = MONTHS[d.getMonth()];
  return d.getFullYear() === new Date(now).getFullYear() ? month : `${month} ${d.getFullYear()}`;
}

export const addedRecently = (it: Item, now = Date.now()) =>
  it.addedAt !== null && it.addedAt <= now && now - it.addedAt <= RECENT_DAYS * DAY;

/** A date that parses and is at most two weeks old, in milliseconds; null otherwise. */
function recent(date: unknown, now: number): number | null {
  const t = typeof date === "string" ? Date.parse(date) : NaN;
  return Number.isFinite(t) && t <= now && now - t <= RECENT_DAYS * DAY ? t : null;
}

const numbers = (v: unknown) =>
  Array.isArray(v) ? v.filter((x): x is number => typeof x === "number" && Number.isFinite(x)) : [];

function pendingRecent(it: Item, now: number): { n: number; at: number }[] {
  const list = Array.isArray(it.s.pendingVolumes) ? it.s.pendingVolumes : [];
  const out: { n: number; at: number }[] = [];
  for (const p of list) {
    if (!p || typeof p !== "object" || typeof p.n !== "number" || !Number.isFinite(p.n)) continue;
    const at = recent(p.at, now);
    if (at !== null) out.push({ n: p.n, at });
  }
  return out;
}

export interface LatestUpdate {
  at: number;
  note: string;
}

/** The latest of the series' recent plan, chapter and pending-volume dates, with its note; null when none
 *  is recent. */
export function latestUpdate(it: Item, feed: UpdatesFeed, now = Date.now()): LatestUpdate | null {
  const u = it.id ? feed.updates[it.id] : undefined;
  const planAt = recent(u?.volumePlanUpdatedAt, now);
  const newChapters = numbers(it.s.newChapters);
  const chapterDates = [recent(u?.chaptersUpdatedAt, now), newChapters.length ? recent(it.s.newChaptersAt, now) : null];
  const chaptersAt = chapterDates.reduce<number | null>((a, b) => (b !== null && (a === null || b > a) ? b : a), null);
  const pending = pendingRecent(it, now);
  const times = [planAt, chaptersAt, ...pending.map((p) => p.at)].filter((t): t is number => t !== null);
  if (times.length === 0) return null;
  const parts: string[] = [];
  const vols = [...new Set(pending.map((p) => p.n))].sort((a, b) => a - b);
  if (vols.length === 1) parts.push(`Vol. ${vols[0]}`);
  else if (vols.length > 1)
    parts.push(
      vols.every((v, i) => i === 0 || v === vols[i - 1] + 1)
        ? `Vols. ${vols[0]}–${vols[vols.length - 1]}`
        : `Vols. ${vols.join(", ")}`,
    );
  else if (planAt !== null) parts.push("New volume");
  if (chaptersAt !== null) parts.push(newChapters.length ? `Ch. ${Math.max(...newChapters)}` : "New chapters");
  return { at: Math.max(...times), note: parts.join(" · ") };
}
