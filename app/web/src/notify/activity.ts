// The activity log: what happened while the user was elsewhere, newest first, kept in local storage.
import { useSyncExternalStore } from "react";
import { plural } from "../controls/format";
import { num } from "../store/narrow";
import { readInt, readJson, readText, writeJson, writeText } from "../store/storage";
import { emitWindowEvent, onWindowEvent } from "../transport/windowEvents";
import { NOTIFICATIONS_LOG_KEY as LOG_KEY, NOTIFICATIONS_SEEN_KEY as SEEN_KEY } from "../store/keys";
export { LOG_KEY, SEEN_KEY };

export const LOG_EVENT = "pagelin:notifications";
export const LOG_LIMIT = 120;

export interface ActivityEntry {
  id: string;
  at: number;
  type: string;
  title?: string;
  [field: string]: unknown;
}

const isEntry = (e: unknown): e is ActivityEntry =>
  !!e &&
  typeof e === "object" &&
  !Array.isArray(e) &&
  typeof (e as ActivityEntry).type === "string" &&
  Number.isFinite((e as ActivityEntry).at);

/** The stored entries; anything unreadable counts as none and entries of a foreign shape are skipped. */
export function readLog(): ActivityEntry[] {
  const v = readJson(LOG_KEY);
  if (!Array.isArray(v)) return [];
  return v.filter(isEntry).map((e, i) => (typeof e.id === "string" ? e : { ...e, id: `ev_${e.at}_${i}` }));
}

const randomTail = () => Array.from({ length: 4 }, () => Math.floor(Math.random() * 36).toString(36)).join("");

export function logActivity(type: string, fields: Record<string, unknown> = {}, now = Date.now()): ActivityEntry {
  const entry: ActivityEntry = { ...fields, id: `ev_${now}_${randomTail()}`, at: now, type };
  writeJson(LOG_KEY, [entry, ...readLog()].slice(0, LOG_LIMIT));
  emitWindowEvent(LOG_EVENT);
  return entry;
}

/** Adds `fields` to every stored entry `match` picks, as when a run it records is undone. */
export function amendActivity(match: (e: ActivityEntry) => boolean, fields: Record<string, unknown>): void {
  const log = readLog();
  if (!log.some(match)) return;
  writeJson(
    LOG_KEY,
    log.map((e) => (match(e) ? { ...e, ...fields } : e)),
  );
  emitWindowEvent(LOG_EVENT);
}

export function clearActivity(): void {
  writeJson(LOG_KEY, []);
  emitWindowEvent(LOG_EVENT);
}

export const seenTime = () => readInt(SEEN_KEY, 0, Number.MAX_SAFE_INTEGER, 0);

export function markSeen(now = Date.now()): void {
  writeText(SEEN_KEY, String(now));
  emitWindowEvent(LOG_EVENT);
}

export const unseenCount = (log: ActivityEntry[], seen: number) => log.filter((e) => e.at > seen).length;

// Re-parsed only when the stored text changed, so every reader sees the same objects between changes.
let cached: { raw: string; log: ActivityEntry[]; seen: number } | null = null;
function snapshot() {
  const raw = `${readText(LOG_KEY)}\n${readText(SEEN_KEY)}`;
  if (cached?.raw !== raw) cached = { raw, log: readLog(), seen: seenTime() };
  return cached;
}
const subscribe = (cb: () => void) => onWindowEvent(LOG_EVENT, cb);

/** The log and the seen time, re-read on every change. */
export const useActivity = () => useSyncExternalStore(subscribe, snapshot);

/** "just now" under 45 s, then whole minutes, hours or days. */
export function relativeTime(at: number, now = Date.now()): string {
  const s = Math.max(0, (now - at) / 1000);
  if (s < 45) return "just now";
  const m = Math.floor(s / 60);
  if (m < 60) return `${Math.max(1, m)}m ago`;
  const h = Math.floor(m / 60);
  if (h < 24) return `${h}h ago`;
  return `${Math.floor(h / 24)}d ago`;
}

export type Dot = "dim" | "accent" | "green" | "warning" | "danger" | "faint";

export interface EntryDisplay {
  title: string;
  verb: string;
  dot: Dot;
  detail: string | null;
}

const count = (v: unknown, word: string, many?: string) => `${num(v)} ${plural(num(v), word, many)}`;
const text = (v: unknown) => (typeof v === "string" ? v : "");

/** How the panel's Activity tab shows an entry; unknown types show their own verb or the type. */
export function entryDisplay(e: ActivityEntry): EntryDisplay {
  const title = text(e.title) || "Series";
  const covers = num(e.coversMissing);
  const skipped = num(e.skippedPages);
  const unavailable = skipped ? ` · ${skipped} ${plural(skipped, "page")} unavailable` : "";
  switch (e.type) {
    case "queued":
      return { title, verb: "Queued for download", dot: "dim", detail: null };
    case "started":
      return { title, verb: "Started downloading", dot: "accent", detail: null };
    case "finished": {
      const raw = !!e.raw;
      const detail = raw
        ? `${count(e.chapters, "chapter")} · loose, not organized${unavailable}`
        : `${count(e.chapters, "chapter")} · ${count(e.volumes, "volume")}${covers ? ` · ${covers} without cover` : ""}${unavailable}`;
      return {
        title,
        verb: raw ? "Downloaded raw — chapters only" : "Finished downloading",
        dot: raw || covers || skipped ? "warning" : "green",
        detail,
      };
    }
    case "failed":
      return { title, verb: "Download failed", dot: "danger", detail: text(e.error) || "See Downloads for details" };
    case "cancelled":
      return { title, verb: "Download cancelled", dot: "faint", detail: null };
    case "translated":
      return {
        title,
        verb: "Translated",
        dot: "green",
        detail: `${text(e.label) || "Volume"} · ${num(e.pages)} pages · ${text(e.target)}`,
      };
    case "translateFailed":
      return {
        title,
        verb: "Translation paused",
        dot: "warning",
        detail: `${text(e.label) || "Volume"} · ${text(e.error)}`,
      };
    case "optimize": {
      // A series of a batch logs the bare verb; a single run logs what it saved.
      const detail = text(e.detail);
      if (e.undone) return { title, verb: "Optimize undone", dot: "faint", detail: "Copies removed, originals kept" };
      return { title, verb: "Optimized", dot: "green", detail: detail && detail !== "Optimized" ? detail : null };
    }
    case "organize":
      return { title, verb: "Organized", dot: "green", detail: text(e.detail) || null };
    case "flow": {
      const stopped = e.status === "stopped";
      const failed = num(e.failed);
      const series = count(e.series, "series", "series");
      return {
        title: text(e.title) || "Flow",
        verb: stopped ? "Flow stopped" : "Flow finished",
        dot: stopped ? "faint" : failed ? "warning" : "green",
        detail: `${stopped ? `${num(e.reached)} of ${series}` : series}${failed ? ` · ${failed} with errors` : ""}`,
      };
    }
    case "friended":
      return {
        title: text(e.title) || "A reader",
        verb: "Followed you back — you're friends now",
        dot: "green",
        detail: null,
      };
    case "followed":
      return { title: text(e.title) || "A reader", verb: "Started following you", dot: "accent", detail: null };
    case "contribApproved":
      return { title, verb: "Contribution approved", dot: "green", detail: `+${num(e.points)} pts` };
    case "contribDeclined":
      return { title, verb: "Contribution not approved", dot: "faint", detail: text(e.reason) || null };
    default:
      return { title, verb: text(e.verb) || e.type, dot: "accent", detail: text(e.detail) || null };
  }
}
