// What the store keeps per site in storage beside its state: the links from series to site entries, the
// send queue and the record of what was sent.
import { isRecord } from "../store/storage";
import { changed, json, store } from "./storeRuntime";
import type { EntryPatch, SentRecord, TrackerEntry, TrackerId, TrackerLink } from "./types";

export const links = (id: TrackerId): Record<string, TrackerLink> => {
  const v = json<unknown>(id, "links", {});
  return isRecord(v) ? (v as Record<string, TrackerLink>) : {};
};
export function putLink(id: TrackerId, key: string, link: TrackerLink | null): void {
  const all = links(id);
  if (link) all[key] = link;
  else delete all[key];
  store(id, "links", all);
  changed();
}

export function hintOf(id: TrackerId, key: string): number | null {
  const l = links(id)[key];
  return l && l.how !== "off" && l.id !== null && Number.isFinite(Number(l.id)) ? Number(l.id) : null;
}

export const queueOf = (id: TrackerId): string[] => {
  const v = json<unknown>(id, "queue", []);
  return Array.isArray(v) ? v.filter((k): k is string => typeof k === "string") : [];
};
export function queueKeys(id: TrackerId, keys: readonly string[]): void {
  const q = queueOf(id);
  for (const k of keys) if (!q.includes(k)) q.push(k);
  store(id, "queue", q);
}
export const sentOf = (id: TrackerId): Record<string, SentRecord> => {
  const v = json<unknown>(id, "sent", {});
  return isRecord(v) ? (v as Record<string, SentRecord>) : {};
};

export const sentRecord = (mediaId: string | number, patch: EntryPatch, saved: TrackerEntry | null): SentRecord => ({
  id: mediaId,
  progress: saved?.progress ?? patch.progress,
  volumes: saved?.volumes ?? patch.volumes ?? 0,
  status: saved?.status ?? patch.status,
  at: Date.now(),
});
