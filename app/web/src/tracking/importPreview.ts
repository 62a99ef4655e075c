// The "Import from" preview and its apply: a site's list brought into the library's read counts (only ever
// raised) and into the collections' statuses and custom lists.
import { collectionsData, importBulk } from "../collections/store";
import type { ReadingStatus } from "../collections/model";
import { raiseRead, readProgress } from "../library/progress";
import { titleKeyOf } from "../library/titleKey";
import { emitWindowEvent } from "../transport/windowEvents";
import { anilistIdOf, catalogueEntryFor, trackedSeriesAt, trackerSeriesRows, whileImporting } from "./store";
import type { ListStatus, TrackedSeries, TrackerId, TrackerListRow } from "./types";
import { readAllUnits, recordFileUnits, unitsOf } from "./units";

export interface ImportProgressRow {
  k: string;
  title: string;
  entry: { id: string | number; title: string; cover: string };
  from: number;
  to: number;
  total: number;
  label: string;
  estimated: boolean;
}
export interface ImportStatusRow {
  cid: string;
  title: string;
  cover: string;
  to: ReadingStatus;
  from: ReadingStatus | null;
  kind: "change" | "new";
}
export interface ImportListRow {
  name: string;
  ids: string[];
  exists: boolean;
}
export interface ImportPreview {
  progress: ImportProgressRow[];
  statuses: ImportStatusRow[];
  lists: ImportListRow[];
  notInCatalog: number;
  total: number;
}

const COLLECTION_STATUS: Record<ListStatus, ReadingStatus> = {
  reading: "reading",
  rereading: "reading",
  planning: "planning",
  completed: "completed",
  paused: "onhold",
  dropped: "dropped",
};

const count = (v: unknown) => (typeof v === "number" && Number.isFinite(v) && v > 0 ? Math.floor(v) : 0);

/** The read count a site's chapters and volumes stand for in this series, and whether it is a guess. */
export function readCountFromSite(
  series: TrackedSeries,
  units: unknown,
  site: { chapters: number; volumes: number },
): { read: number; estimated: boolean } {
  const ch = count(site.chapters);
  const vol = count(site.volumes);
  const cap = (n: number) => (count(series.chapters) > 0 ? Math.min(n, count(series.chapters)) : n);
  const u = unitsOf(units);
  if (u) {
    let read = 0;
    for (let i = 0; i < u.n.length; i++) {
      const n = u.n[i];
      const v = u.v[i] ?? null;
      if (n === null && v === null) continue;
      const covered = (ch > 0 && n !== null && n <= ch) || (vol > 0 && v !== null && v <= vol);
      if (!covered) break;
      read = i + 1;
    }
    return { read: cap(read), estimated: false };
  }
  if (series.volumeArchives) {
    let read = vol;
    if (read === 0)
      for (const row of series.volumePlan ?? []) {
        const most = Math.max(0, ...(row.chapters ?? []).map(count));
        if (count(row.n) > read && most <= ch) read = count(row.n);
      }
    return { read: cap(read), estimated: false };
  }
  return { read: cap(ch), estimated: true };
}

const label = (ch: number, vol: number) =>
  [ch > 0 ? `ch. ${ch}` : "", vol > 0 ? `vol. ${vol}` : ""].filter(Boolean).join(" · ");

function compute(id: TrackerId, list: readonly TrackerListRow[]): ImportPreview {
  const byId = new Map<string, TrackerListRow>();
  const byAnilist = new Map<number, TrackerListRow>();
  const byTitle = new Map<string, TrackerListRow>();
  for (const r of list) {
    if (!byId.has(String(r.id))) byId.set(String(r.id), r);
    if (typeof r.anilistId === "number" && !byAnilist.has(r.anilistId)) byAnilist.set(r.anilistId, r);
    for (const t of [r.title, ...(Array.isArray(r.titles) ? r.titles : [])]) {
      const key = titleKeyOf(t);
      if (key && !byTitle.has(key)) byTitle.set(key, r);
    }
  }
  const units = readAllUnits();
  const progress: ImportProgressRow[] = [];
  for (const { k, series, read, link } of trackerSeriesRows(id)) {
    if (link?.how === "off") continue;
    let row: TrackerListRow | undefined;
    if (link && link.id !== null && link.id !== undefined) row = byId.get(String(link.id));
    else {
      const a = anilistIdOf(series.coverImage);
      if (a !== null) row = id === "anilist" ? byId.get(String(a)) : byAnilist.get(a);
      row ??= [series.title, series.titleRomaji, ...(series.altTitles ?? [])]
        .map((t) => byTitle.get(titleKeyOf(t)))
        .find(Boolean);
    }
    if (!row) continue;
    let ch = count(row.progress);
    let vol = count(row.volumes);
    if (row.status === "completed" && ch === 0 && vol === 0) {
      ch = count(row.chapters);
      vol = count(row.mediaVolumes);
    }
    if (ch === 0 && vol === 0) continue;
    const got = readCountFromSite(series, units[k], { chapters: ch, volumes: vol });
    if (got.read <= read) continue;
    progress.push({
      k,
      title: series.title,
      entry: { id: row.id, title: row.title, cover: row.cover },
      from: read,
      to: got.read,
      total: count(series.chapters),
      label: label(ch, vol),
      estimated: got.estimated,
    });
  }

  const current = collectionsData();
  const statuses: ImportStatusRow[] = [];
  const seen = new Set<string>();
  const named = new Map<string, string[]>();
  let notInCatalog = 0;
  for (const r of list) {
    const anilistId = id === "anilist" ? Number(r.id) : r.anilistId;
    const cat = catalogueEntryFor(anilistId, [r.title, ...(Array.isArray(r.titles) ? r.titles : [])]);
    const cid = cat && cat.id !== undefined && cat.id !== null ? String(cat.id) : "";
    if (!cid) {
      notInCatalog++;
      continue;
    }
    const to = COLLECTION_STATUS[r.status];
    const from = current.status[cid] ?? null;
    if (to && to !== from && !seen.has(cid)) {
      seen.add(cid);
      statuses.push({
        cid,
        title: cat?.title || r.title,
        cover: cat?.coverImage || r.cover,
        to,
        from,
        kind: from ? "change" : "new",
      });
    }
    for (const name of Array.isArray(r.lists) ? r.lists : []) {
      if (typeof name !== "string" || !name.trim()) continue;
      const ids = named.get(name) ?? [];
      if (!ids.includes(cid)) ids.push(cid);
      named.set(name, ids);
    }
  }
  const lists: ImportListRow[] = [];
  for (const [name, ids] of named) {
    const had = current.collections.find((c) => c.name.trim().toLowerCase() === name.trim().toLowerCase());
    const missing = ids.filter((x) => !had?.ids.includes(x));
    if (missing.length > 0) lists.push({ name, ids: missing, exists: !!had });
  }
  return { progress, statuses, lists, notInCatalog, total: list.length };
}

/** What importing the (freshly refreshed) list would change; guessed rows first read their series' files. */
export async function previewImport(
  id: TrackerId,
  list: readonly TrackerListRow[],
  onProgress?: (p: { phase: "numbers"; done: number; total: number }) => void,
): Promise<ImportPreview> {
  const first = compute(id, list);
  const guessed = first.progress
    .filter((r) => r.estimated)
    .flatMap((r) => {
      const s = trackedSeriesAt(r.k);
      return s ? [{ ...s, key: r.k }] : [];
    });
  if (guessed.length === 0) return first;
  return (await recordFileUnits(guessed, onProgress)) > 0 ? compute(id, list) : first;
}

/** Raises the ticked series' read counts without queueing them for a send, then merges statuses and lists
 *  into the collections at once. */
export async function applyImport(rows: {
  progress: readonly ImportProgressRow[];
  statuses: readonly ImportStatusRow[];
  lists: readonly ImportListRow[];
}): Promise<{ moved: number; statuses: number; lists: number }> {
  let moved = 0;
  await whileImporting(async () => {
    for (const r of rows.progress) {
      const s = trackedSeriesAt(r.k);
      if (s && raiseRead({ ...s, read: Math.max(s.read ?? 0, readProgress()[r.k]?.read ?? 0) }, r.to)) moved++;
    }
  });
  emitWindowEvent("pagelin:progress-synced");
  if (rows.statuses.length > 0 || rows.lists.length > 0)
    importBulk({
      status: Object.fromEntries(rows.statuses.map((r) => [r.cid, r.to])),
      collections: rows.lists.map((l) => ({ name: l.name, ids: l.ids })),
    });
  return { moved, statuses: rows.statuses.length, lists: rows.lists.length };
}
