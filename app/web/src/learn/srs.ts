// The review cards of saved words: how a grade schedules the next review, and the texts that tell when.
import { plural } from "../controls/format";

export interface Card {
  /** Milliseconds since the epoch. */
  due: number;
  /** Days, kept to two decimals. */
  interval: number;
  ease: number;
  /** Successful reviews in a row. */
  reps: number;
  /** Times forgotten. */
  lapses: number;
}

export const MINUTE = 60_000;
export const HOUR = 60 * MINUTE;
export const DAY = 24 * HOUR;

/** 0 "Again", 1 "Hard", 2 "Good", 3 "Easy": keys 1 to 4. */
export type Grade = 0 | 1 | 2 | 3;
export const GRADES: readonly { grade: Grade; label: string }[] = [
  { grade: 0, label: "Again" },
  { grade: 1, label: "Hard" },
  { grade: 2, label: "Good" },
  { grade: 3, label: "Easy" },
];

export const newCard = (now: number): Card => ({ due: now, interval: 0, ease: 2.5, reps: 0, lapses: 0 });

const finite = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
const hundredths = (n: number) => Math.round(n * 100) / 100;

/** A stored card with its missing or unusable fields taken from a new card's. */
export function completeCard(c: unknown, now: number): Card {
  const fresh = newCard(now);
  if (!c || typeof c !== "object") return fresh;
  const r = c as Record<string, unknown>;
  return {
    due: finite(r.due) ? r.due : fresh.due,
    interval: finite(r.interval) && r.interval >= 0 ? r.interval : fresh.interval,
    ease: finite(r.ease) && r.ease > 0 ? r.ease : fresh.ease,
    reps: finite(r.reps) && r.reps >= 0 ? Math.floor(r.reps) : fresh.reps,
    lapses: finite(r.lapses) && r.lapses >= 0 ? Math.floor(r.lapses) : fresh.lapses,
  };
}

export function gradeCard(card: unknown, grade: Grade, now: number): Card {
  const c = completeCard(card, now);
  if (grade === 0)
    return {
      ...c,
      reps: 0,
      lapses: c.lapses + 1,
      interval: 0,
      ease: hundredths(Math.max(1.3, c.ease - 0.2)),
      due: now + 10 * MINUTE,
    };
  let interval: number;
  let ease = c.ease;
  if (grade === 1) {
    interval = c.reps === 0 ? 0.25 : Math.max(1, c.interval * 1.2);
    ease = Math.max(1.3, c.ease - 0.15);
  } else if (grade === 2) interval = c.reps === 0 ? 1 : c.reps === 1 ? 3 : c.interval * c.ease;
  else {
    interval = c.reps === 0 ? 4 : Math.max(c.interval * c.ease * 1.3, c.interval + 1);
    ease = c.ease + 0.15;
  }
  interval = hundredths(interval);
  return { ...c, interval, ease: hundredths(ease), reps: c.reps + 1, due: now + interval * DAY };
}

/** The delay a grade would give, as its button shows it: "10 min", "6 h", "1 day", "1 mo", "1.2 yr". */
export function intervalPreview(card: unknown, grade: Grade): string {
  const ms = gradeCard(card, grade, 0).due;
  if (ms < HOUR) return `${Math.round(ms / MINUTE)} min`;
  if (ms < DAY) return `${Math.round(ms / HOUR)} h`;
  const d = Math.round(ms / DAY);
  if (d < 31) return `${d} ${plural(d, "day")}`;
  if (d < 365) return `${Math.round(d / 30)} mo`;
  return `${(d / 365).toFixed(1)} yr`;
}

/** "due", or how long until: "in 5 min", "in 3 h", "in 2 d". */
export function dueText(due: number, now: number): string {
  const ms = due - now;
  if (!(ms > 0)) return "due";
  if (ms < HOUR) return `in ${Math.max(1, Math.round(ms / MINUTE))} min`;
  if (ms < DAY) return `in ${Math.round(ms / HOUR)} h`;
  return `in ${Math.round(ms / DAY)} d`;
}
