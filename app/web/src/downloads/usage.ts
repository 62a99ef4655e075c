// The data downloads used, per local calendar day, kept for 400 days and summed for the view.
import { DOWNLOAD_KEYS } from "../store/keys";
import { isRecord, readJson, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import type { QueueEntry } from "./model";

export interface Usage {
  days: Record<string, number>;
  total: number;
}

export const USAGE_EVENT = "pagelin:usage-changed";
const KEEP_DAYS = 400;

export const dayKey = (t: number) => {
  const d = new Date(t);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

function readUsage(): Usage | null {
  const v = readJson(DOWNLOAD_KEYS.usage);
  if (!isRecord(v) || !isRecord(v.days)) return null;
  const days: Record<string, number> = {};
  for (const [k, n] of Object.entries(v.days))
    if (/^\d{4}-\d{2}-\d{2}$/.test(k) && typeof n === "number" && n > 0) days[k] = n;
  return { days, total: typeof v.total === "number" && v.total >= 0 ? v.total : 0 };
}

/** The counts, rebuilt once from the finished downloads when nothing readable is stored. */
export function usage(entries: QueueEntry[]): Usage {
  const stored = readUsage();
  if (stored) return stored;
  const built: Usage = { days: {}, total: 0 };
  for (const e of entries)
    if (e.status === "done" && e.bytes && e.finishedAt) {
      built.days[dayKey(e.finishedAt)] = (built.days[dayKey(e.finishedAt)] ?? 0) + e.bytes;
      built.total += e.bytes;
    }
  writeJson(DOWNLOAD_KEYS.usage, built);
  return built;
}

export function addUsage(entries: QueueEntry[], bytes: number, now = Date.now()): void {
  if (!(bytes > 0)) return;
  const u = usage(entries);
  const key = dayKey(now);
  u.days[key] = (u.days[key] ?? 0) + Math.round(bytes);
  u.total += Math.round(bytes);
  // Only the newest days are kept; the total keeps counting.
  const keys = Object.keys(u.days).sort();
  for (const k of keys.slice(0, Math.max(0, keys.length - KEEP_DAYS))) delete u.days[k];
  writeJson(DOWNLOAD_KEYS.usage, u);
  emitWindowEvent(USAGE_EVENT);
}

export interface UsageSummary {
  today: number;
  week: number;
  month: number;
  year: number;
  all: number;
}

/** Today, the last 7, 30 and 365 days counted back from today (today included), and all time. */
export function usageSummary(u: Usage, now = Date.now()): UsageSummary {
  const within = (days: number) => {
    const keys = new Set<string>();
    const d = new Date(now);
    for (let i = 0; i < days; i++) {
      keys.add(dayKey(d.getTime()));
      d.setDate(d.getDate() - 1);
    }
    return Object.entries(u.days).reduce((sum, [k, n]) => sum + (keys.has(k) ? n : 0), 0);
  };
  return { today: within(1), week: within(7), month: within(30), year: within(365), all: u.total };
}
