// Chapters finished per local day, kept for 60 days.
import { readJson, writeJson } from "../store/storage";
import { emitWindowEvent } from "../transport/windowEvents";
import { READING_LOG_KEY } from "../store/keys";

const KEEP_DAYS = 60;
const MAX_TITLES = 8;

export interface ReadingDay {
  c: number;
  t: string[];
}

export type ReadingLog = Record<string, ReadingDay>;

const pad = (n: number) => String(n).padStart(2, "0");

export function dayKey(date: Date = new Date()): string {
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function readLog(): ReadingLog {
  const v = readJson(READING_LOG_KEY);
  return v && typeof v === "object" && !Array.isArray(v) ? (v as ReadingLog) : {};
}

export function logReading(title: string, count = 1): void {
  if (!(count > 0)) return;
  const log = readLog();
  const today = dayKey();
  const day = log[today];
  const entry: ReadingDay = {
    c: (typeof day?.c === "number" ? day.c : 0) + count,
    t: Array.isArray(day?.t) ? day.t : [],
  };
  if (title && !entry.t.includes(title)) entry.t = [title, ...entry.t].slice(0, MAX_TITLES);
  log[today] = entry;
  const oldest = dayKey(new Date(Date.now() - KEEP_DAYS * 86_400_000));
  for (const k of Object.keys(log)) if (k < oldest) delete log[k];
  writeJson(READING_LOG_KEY, log);
  emitWindowEvent("pagelin:reading-logged");
}
