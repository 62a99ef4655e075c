// What was sent and received, newest first, at most 300 entries; one entry per transfer or offer, replaced
// when a later event for it arrives.
import type { IncomingOffer, OfferItem, ShareDevice, ShareTransfer } from "../api/share";
import { SHARE_KEYS } from "../store/keys";
import { moduleState } from "../store/moduleState";
import { nonNegative } from "../store/narrow";
import { isRecord, readJson, writeJson } from "../store/storage";
import { asDevice, asItems } from "./records";
import { FINAL_STATUSES, offerCount } from "./texts";

export const HISTORY_LIMIT = 300;

export interface HistoryEntry {
  id: string;
  dir: "sent" | "received";
  status: string;
  device: ShareDevice;
  items: OfferItem[];
  total: number;
  count: number;
  delivered: number;
  skipped?: number;
  error: string;
  /** Milliseconds since the epoch. */
  at: number;
  folders: string[];
}

let subscribers: Set<() => void>;
moduleState(() => {
  subscribers = new Set();
});

export function subscribeHistory(fn: () => void): () => void {
  subscribers.add(fn);
  return () => void subscribers.delete(fn);
}

function asEntry(v: unknown): HistoryEntry | null {
  if (!isRecord(v) || typeof v.id !== "string" || (v.dir !== "sent" && v.dir !== "received")) return null;
  return {
    id: v.id,
    dir: v.dir,
    status: typeof v.status === "string" ? v.status : "",
    device: asDevice(v.device),
    items: asItems(v.items),
    total: nonNegative(v.total),
    count: nonNegative(v.count),
    delivered: nonNegative(v.delivered),
    ...(v.dir === "received" ? { skipped: nonNegative(v.skipped) } : {}),
    error: typeof v.error === "string" ? v.error : "",
    at: nonNegative(v.at),
    folders: Array.isArray(v.folders) ? v.folders.filter((f): f is string => typeof f === "string") : [],
  };
}

const ordered = (list: HistoryEntry[]) => [...list].sort((a, b) => b.at - a.at).slice(0, HISTORY_LIMIT);

/** The stored list: entries of the wrong shape dropped, newest first, capped. */
export function readHistory(): HistoryEntry[] {
  const v = readJson(SHARE_KEYS.history);
  if (!Array.isArray(v)) return [];
  return ordered(v.map(asEntry).filter((e): e is HistoryEntry => !!e));
}

function store(list: HistoryEntry[]): void {
  writeJson(SHARE_KEYS.history, list);
  for (const fn of [...subscribers]) fn();
}

const when = (created: number) => (created > 0 ? created * 1000 : Date.now());

function put(entry: HistoryEntry): void {
  store(ordered([entry, ...readHistory().filter((e) => e.id !== entry.id)]));
}

/** Adds a send that has ended. */
export function recordTransfer(t: ShareTransfer): void {
  if (!FINAL_STATUSES.has(t.status)) return;
  put({
    id: `out:${t.id}`,
    dir: "sent",
    status: t.status,
    device: { id: t.peer, name: t.peer_name, platform: t.peer_platform },
    items: t.items,
    total: t.total,
    count: t.count,
    delivered: t.done,
    error: t.error,
    at: when(t.created),
    folders: [],
  });
}

/** Adds an offer received that has ended. */
export function recordIncoming(o: IncomingOffer): void {
  if (!FINAL_STATUSES.has(o.status)) return;
  put({
    id: `in:${o.id}`,
    dir: "received",
    status: o.status,
    device: o.from,
    items: o.items,
    total: o.total,
    count: offerCount(o),
    delivered: o.received.length,
    skipped: o.skipped.length,
    error: "",
    at: when(o.created),
    folders: o.folders,
  });
}

export const removeHistoryEntry = (id: string) => store(readHistory().filter((e) => e.id !== id));
export const clearHistory = () => store([]);
