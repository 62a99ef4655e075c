// The tracked series and their links: the library's series and the catalogue's indexes, how a series
// resolves to a site entry (a stored link, the catalogue's ids, else a search), and the rows the views list.
import { readProgress } from "../library/progress";
import { seriesKey } from "../library/series";
import { titleKeyOf } from "../library/titleKey";
import { hintOf, links, putLink, queueKeys, queueOf, sentOf } from "./storeRecords";
import { adapter, changed, isActive, NONE_LINK_MS, rt, type CatalogueRef } from "./storeRuntime";
import type { TrackedSeries, TrackerId, TrackerMedia } from "./types";

/** The library's series by progress key; of two with one key, the one with more chapters. */
export function setTrackedSeries(list: readonly TrackedSeries[]): void {
  const m = new Map<string, TrackedSeries>();
  for (const s of list) {
    const k = seriesKey(s);
    if (!k) continue;
    const had = m.get(k);
    if (!had || (s.chapters ?? 0) > (had.chapters ?? 0)) m.set(k, s);
  }
  rt.series = m;
  changed();
}

/** The catalogue's indexes: by AniList id (from its cover address) and by title key; the first one wins. */
export function setTrackingCatalogue(list: readonly CatalogueRef[]): void {
  rt.byAnilist = new Map();
  rt.byTitle = new Map();
  for (const e of list) {
    const a = anilistIdOf(e.coverImage);
    if (a !== null && !rt.byAnilist.has(a)) rt.byAnilist.set(a, e);
    const k = titleKeyOf(e.title);
    if (k && !rt.byTitle.has(k)) rt.byTitle.set(k, e);
  }
}

/** The catalogue entry with that AniList id, else the first of the titles whose match key is indexed. */
export function catalogueEntryFor(anilistId: number | null | undefined, titles: readonly unknown[]) {
  const byId = typeof anilistId === "number" ? rt.byAnilist.get(anilistId) : undefined;
  if (byId) return byId;
  for (const t of titles) {
    const hit = rt.byTitle.get(titleKeyOf(t));
    if (hit) return hit;
  }
  return null;
}

export const trackedSeriesAt = (key: string) => rt.series.get(key) ?? null;

/** The AniList id inside a cover address (".../media/manga/cover/<size>/<letters><digits>-..."). */
export function anilistIdOf(cover: unknown): number | null {
  const m = typeof cover === "string" ? /\/media\/manga\/cover\/[^/]+\/[a-z]*(\d+)-/i.exec(cover) : null;
  return m ? Number(m[1]) : null;
}

export async function resolveTrackerId(id: TrackerId, series: TrackedSeries, now = Date.now()) {
  const a = adapter(id);
  const key = seriesKey(series);
  if (!a || !key) return null;
  const link = links(id)[key];
  if (link?.how === "off") return null;
  if (link && link.id !== null && link.id !== undefined) return link.id;
  if (link?.how === "none" && now - link.at < NONE_LINK_MS) return null;
  const anilistId = hintOf("anilist", key) ?? anilistIdOf(series.coverImage);
  const malId = hintOf("mal", key);
  const hinted = await a.idFromHints({ anilistId, malId });
  if (hinted !== null && hinted !== undefined) {
    putLink(id, key, { id: hinted, title: series.title, how: "catalog", at: now });
    return hinted;
  }
  const keys = new Set([series.title, series.titleRomaji, ...(series.altTitles ?? [])].map(titleKeyOf).filter(Boolean));
  if (!series.title || keys.size === 0) return null;
  const found = await a.search(series.title, { adult: true });
  const ordered = [...found.filter((m) => !m.novel), ...found.filter((m) => m.novel)];
  const hit = ordered.find((m) => [m.title, ...m.titles].some((t) => keys.has(titleKeyOf(t))));
  putLink(
    id,
    key,
    hit ? { id: hit.id, title: hit.title, how: "search", at: now } : { id: null, title: "", how: "none", at: now },
  );
  return hit ? hit.id : null;
}

export async function lookupTrackerId(id: TrackerId, series: TrackedSeries) {
  if (!isActive(id)) return null;
  try {
    return await resolveTrackerId(id, series);
  } catch {
    return null;
  }
}

export function setLink(id: TrackerId, series: TrackedSeries, media: TrackerMedia | null): void {
  const key = seriesKey(series);
  if (!key) return;
  if (!media) return putLink(id, key, { id: null, title: "", how: "off", at: Date.now() });
  putLink(id, key, { id: media.id, title: media.title, how: "manual", at: Date.now() });
  queueKeys(id, [key]);
}

export const clearLink = (id: TrackerId, series: TrackedSeries) => putLink(id, seriesKey(series), null);

export async function searchTracker(id: TrackerId, query: string, o: { adult: boolean }) {
  const q = query.trim();
  if (!q) return [];
  return adapter(id)?.search(q, o) ?? [];
}

export function trackerSeriesState(id: TrackerId, series: TrackedSeries) {
  const key = seriesKey(series);
  return { link: links(id)[key] ?? null, sent: sentOf(id)[key] ?? null, queued: queueOf(id).includes(key) };
}

/** One row per tracked series: its key, the series, what was read (here or in the progress store) and its link;
 *  read series first, then by title. */
export function trackerSeriesRows(id: TrackerId) {
  const progress = readProgress();
  const all = links(id);
  return [...rt.series]
    .map(([k, series]) => ({
      k,
      series,
      read: Math.max(series.read ?? 0, progress[k]?.read ?? 0),
      link: all[k] ?? null,
    }))
    .sort((a, b) => Number(b.read > 0) - Number(a.read > 0) || a.series.title.localeCompare(b.series.title));
}

/** Resolves, one after another, every read series without a link. */
export async function matchAll(id: TrackerId, onProgress?: (p: { done: number; total: number }) => void) {
  const todo = trackerSeriesRows(id).filter((r) => r.read > 0 && !r.link);
  let matched = 0;
  for (let i = 0; i < todo.length; i++) {
    if ((await resolveTrackerId(id, todo[i].series).catch(() => null)) !== null) matched++;
    onProgress?.({ done: i + 1, total: todo.length });
  }
  return { matched, total: todo.length };
}

export const getTrackerEntry = (id: TrackerId, mediaId: string | number) => adapter(id)!.getEntry(mediaId);
