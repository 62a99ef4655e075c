// Share's records as they arrive from events and stored lists: anything of the wrong shape is dropped or
// given its default, so a payload missing a field never breaks a page.
import type { IncomingOffer, OfferItem, ShareDevice, ShareTransfer } from "../api/share";
import { strings } from "../store/narrow";
import { isRecord } from "../store/storage";

const text = (v: unknown) => (typeof v === "string" ? v : "");
const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? v : 0);
const numbers = (v: unknown) => (Array.isArray(v) ? v.filter((n): n is number => typeof n === "number") : []);

export function asDevice(v: unknown): ShareDevice {
  const d = isRecord(v) ? v : {};
  return {
    id: text(d.id),
    name: text(d.name),
    platform: text(d.platform),
    version: text(d.version),
    ...(typeof d.tls === "number" ? { tls: d.tls } : {}),
    ...(typeof d.fp === "string" ? { fp: d.fp } : {}),
  };
}

export const asItems = (v: unknown): OfferItem[] =>
  (Array.isArray(v) ? v : []).filter(isRecord).map((i) => ({
    ...i,
    series: text(i.series),
    kind: text(i.kind),
    name: text(i.name),
    size: count(i.size),
  }));

/** An incoming offer, or null when it names none. */
export function asOffer(v: unknown): IncomingOffer | null {
  if (!isRecord(v) || typeof v.id !== "string" || !v.id) return null;
  return {
    id: v.id,
    from: asDevice(v.from),
    items: asItems(v.items),
    status: text(v.status),
    received: numbers(v.received),
    skipped: numbers(v.skipped),
    bytes: count(v.bytes),
    total: count(v.total),
    created: count(v.created),
    folders: strings(v.folders),
    ...(v.changed === true ? { changed: true } : {}),
    ...(typeof v.code === "string" && v.code ? { code: v.code } : {}),
    ...(typeof v.error === "string" && v.error ? { error: v.error } : {}),
  };
}

/** An outgoing transfer, or null when it names none. */
export function asTransfer(v: unknown): ShareTransfer | null {
  if (!isRecord(v) || typeof v.id !== "string" || !v.id) return null;
  return {
    id: v.id,
    peer: text(v.peer),
    peer_name: text(v.peer_name),
    peer_platform: text(v.peer_platform),
    items: asItems(v.items),
    status: text(v.status),
    bytes: count(v.bytes),
    total: count(v.total),
    current: text(v.current),
    done: count(v.done),
    count: count(v.count),
    error: text(v.error),
    created: count(v.created),
    ...(v.plain === true ? { plain: true } : {}),
    ...(typeof v.code === "string" && v.code ? { code: v.code } : {}),
  };
}

/** Replaces the record with the same id, or puts the new one first. */
export function upsert<T extends { id: string }>(list: readonly T[], record: T): T[] {
  const at = list.findIndex((r) => r.id === record.id);
  if (at < 0) return [record, ...list];
  const next = [...list];
  next[at] = record;
  return next;
}

export const newestFirst = <T extends { created: number }>(list: readonly T[]) =>
  [...list].sort((a, b) => b.created - a.created);
