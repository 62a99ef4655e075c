// The card's sentences that depend on numbers and dates.
import { plural } from "../controls/format";

export const sinceText = (joined: number) =>
  "On Pagelin since " + new Date(joined).toLocaleDateString("en-US", { month: "long", year: "numeric" });

/** The local date of a time as "YYYY-MM-DD", the reading log's own key. */
export function dayKey(t: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${t.getFullYear()}-${p(t.getMonth() + 1)}-${p(t.getDate())}`;
}

/** The 30 days that end today, oldest first. */
export function last30Days(now: Date): string[] {
  return Array.from({ length: 30 }, (_, i) => {
    const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - (29 - i));
    return dayKey(d);
  });
}

/** "Today", "Yesterday", else the short weekday and date. */
export function dayName(day: string, now: Date): string {
  const [y, m, d] = day.split("-").map(Number);
  const date = new Date(y, m - 1, d);
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const diff = Math.round((today.getTime() - date.getTime()) / 86_400_000);
  if (diff === 0) return "Today";
  if (diff === 1) return "Yesterday";
  return date.toLocaleDateString("en-US", { weekday: "short", month: "short", day: "numeric" });
}

/** "1 follower", "10,000 followers", "3 following", "1 friend". */
export function countLine(n: number, list: "followers" | "following" | "friends"): string {
  const shown = n.toLocaleString("en-US");
  if (list === "following") return `${shown} following`;
  return `${shown} ${plural(n, list === "followers" ? "follower" : "friend")}`;
}

export const badgeDate = (t: number) =>
  new Date(t).toLocaleDateString("en-US", { year: "numeric", month: "short", day: "numeric" });
