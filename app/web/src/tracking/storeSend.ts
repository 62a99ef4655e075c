// The "Send to" preview and its send, and the Tracking sheet's edits of one entry.
import { readProgress } from "../library/progress";
import { seriesKey } from "../library/series";
import { buildPatch, localPosition } from "./position";
import { resolveTrackerId, trackerSeriesRows } from "./storeLinks";
import { putListRow } from "./storeList";
import { queueOf, sentOf, sentRecord } from "./storeRecords";
import { adapter, changed, isConnected, nameOf, patchState, rt, store } from "./storeRuntime";
import { sentence, stops } from "./storeSync";
import {
  TrackerError,
  type EntryChange,
  type EntryPatch,
  type TrackedSeries,
  type TrackerEntry,
  type TrackerId,
  type TrackerMedia,
} from "./types";
import { readAllUnits, recordFileUnits } from "./units";

// ---- the "Send to" preview and its send ----

export interface SendRow {
  k: string;
  title: string;
  id: string | number;
  mediaTitle: string;
  cover: string;
  before: { status: string; progress: number; volumes: number } | null;
  entry: TrackerEntry | null;
  patch: EntryPatch;
  kind: "new" | "complete" | "forward";
  estimated: boolean;
}
export interface SendProgress {
  phase: "numbers" | "match" | "compare" | "send";
  done: number;
  total: number;
}

/** What a send would move forward on the site, for every series read here. */
export async function previewSend(id: TrackerId, onProgress?: (p: SendProgress) => void) {
  const a = adapter(id);
  if (!a || !isConnected(id)) throw new TrackerError(`Not signed in to ${nameOf(id)}.`, 401);
  const read = trackerSeriesRows(id).filter((r) => r.read > 0);
  await recordFileUnits(
    read.map((r) => ({ ...r.series, key: r.k })),
    onProgress,
  );
  const matched: { k: string; series: TrackedSeries; mediaId: string | number }[] = [];
  const unmatched: { k: string; title: string }[] = [];
  for (let i = 0; i < read.length; i++) {
    const r = read[i];
    onProgress?.({ phase: "match", done: i, total: read.length });
    if (r.link?.how === "off") continue;
    let mediaId: string | number | null = null;
    try {
      mediaId = await resolveTrackerId(id, r.series);
    } catch (e) {
      if (stops(e)) throw e;
    }
    if (mediaId === null || mediaId === undefined) unmatched.push({ k: r.k, title: r.series.title });
    else matched.push({ k: r.k, series: r.series, mediaId });
  }
  const ids = [...new Map(matched.map((m) => [String(m.mediaId), m.mediaId])).values()];
  const found = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
  for (let i = 0; i < ids.length; i += 25) {
    onProgress?.({ phase: "compare", done: i, total: ids.length });
    for (const [k, v] of await a.getEntries(ids.slice(i, i + 25))) found.set(k, v);
  }
  const progress = readProgress();
  const units = readAllUnits();
  const allowVolumes = a.fields?.volumes !== false;
  const rows: SendRow[] = [];
  let upToDate = 0;
  let completedThere = 0;
  for (const m of matched) {
    const got = found.get(String(m.mediaId));
    if (!got) {
      unmatched.push({ k: m.k, title: m.series.title });
      continue;
    }
    const local = localPosition(m.series, progress[m.k]?.read ?? 0, units[m.k]);
    const patch = buildPatch(local, got.media, got.entry, allowVolumes);
    if (!patch) {
      if (got.entry?.status === "completed") completedThere++;
      else upToDate++;
      continue;
    }
    rows.push({
      k: m.k,
      title: m.series.title,
      id: m.mediaId,
      mediaTitle: got.media.title,
      cover: got.media.cover,
      before: got.entry ? { status: got.entry.status, progress: got.entry.progress, volumes: got.entry.volumes } : null,
      entry: got.entry,
      patch,
      kind: !got.entry ? "new" : patch.status === "completed" ? "complete" : "forward",
      estimated: local.estimated,
    });
  }
  return { rows, unmatched, upToDate, completedThere };
}

/** Sends the ticked rows one after another, stopping at a 401 or 429; what was sent leaves the queue. */
export async function sendRows(
  id: TrackerId,
  rows: readonly SendRow[],
  onProgress?: (p: SendProgress) => void,
): Promise<{ sent: number; error: string }> {
  const a = adapter(id);
  if (!a || !isConnected(id)) throw new TrackerError(`Not signed in to ${nameOf(id)}.`, 401);
  if (rt.running.has(id)) throw new TrackerError(`Pagelin is already sending to ${nameOf(id)}. Try again in a moment.`);
  rt.running.add(id);
  patchState(id, { syncing: true });
  const sent = sentOf(id);
  const done = new Set<string>();
  let error = "";
  try {
    for (let i = 0; i < rows.length; i++) {
      onProgress?.({ phase: "send", done: i, total: rows.length });
      const r = rows[i];
      try {
        sent[r.k] = sentRecord(r.id, r.patch, await a.save(r.id, r.patch, r.entry));
        done.add(r.k);
      } catch (e) {
        error = sentence(id, e);
        if (stops(e)) break;
      }
    }
  } finally {
    store(id, "sent", sent);
    store(
      id,
      "queue",
      queueOf(id).filter((k) => !done.has(k)),
    );
    rt.running.delete(id);
    patchState(id, { syncing: false, lastSync: { at: Date.now(), sent: done.size, error } });
  }
  return { sent: done.size, error };
}

// ---- the Tracking sheet's edits ----

const whole = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? Math.max(0, Math.floor(v)) : 0);

/** Saves one edit of a series' entry: counts whole and not negative, the score within 0..100, and a series not
 *  on the list yet added as Reading unless the edit names a status. */
export async function saveTrackerEntry(
  id: TrackerId,
  series: TrackedSeries,
  media: TrackerMedia,
  entry: TrackerEntry | null,
  patch: EntryChange,
): Promise<TrackerEntry> {
  const change: EntryChange = { ...patch };
  if (change.progress !== undefined) change.progress = whole(change.progress);
  if (change.volumes !== undefined) change.volumes = whole(change.volumes);
  if (change.score !== undefined) change.score = Math.min(100, whole(Math.round(Number(change.score))));
  if (!entry && !change.status) change.status = "reading";
  const saved = await adapter(id)!.save(media.id, change, entry);
  putListRow(id, media, saved);
  const key = seriesKey(series);
  if (key) {
    const sent = sentOf(id);
    sent[key] = sentRecord(media.id, { progress: saved.progress, status: saved.status }, saved);
    store(id, "sent", sent);
    changed();
  }
  return saved;
}

export async function removeTrackerEntry(
  id: TrackerId,
  series: TrackedSeries,
  media: TrackerMedia,
  entry: TrackerEntry | null,
): Promise<void> {
  await adapter(id)!.remove(media.id, entry);
  putListRow(id, media, null);
  const sent = sentOf(id);
  delete sent[seriesKey(series)];
  store(id, "sent", sent);
  changed();
}
