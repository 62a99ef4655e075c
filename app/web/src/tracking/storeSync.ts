// The send queue and its timing: what reading raises is queued per site and sent after a while, again
// after an error, at start and when the network comes back; the lists are refreshed at start.
import { readProgress } from "../library/progress";
import { TRACKING_ON_KEY, trackerKey } from "../store/keys";
import { writeText } from "../store/storage";
import { onWindowEvent } from "../transport/windowEvents";
import { buildPatch, localPosition } from "./position";
import { resolveTrackerId } from "./storeLinks";
import { refreshList } from "./storeList";
import { queueKeys, queueOf, sentOf, sentRecord } from "./storeRecords";
import {
  FLUSH_AFTER_CHANGE_MS,
  FLUSH_AFTER_ERROR_MS,
  FLUSH_AGAIN_MS,
  FLUSH_AT_START_MS,
  FLUSH_ONLINE_MS,
  LIST_AT_START_MS,
  adapter,
  adapters,
  changed,
  isActive,
  nameOf,
  patchState,
  rt,
  store,
  trackerState,
} from "./storeRuntime";
import { TrackerError, type TrackedSeries, type TrackerEntry, type TrackerId, type TrackerMedia } from "./types";
import { readAllUnits } from "./units";

export function setTrackingOn(on: boolean): void {
  writeText(TRACKING_ON_KEY, on ? "1" : "0");
  changed();
  if (on) for (const a of adapters()) scheduleFlush(a.id, 1000);
}

export function setTrackerOn(id: TrackerId, on: boolean): void {
  writeText(trackerKey(id, "on"), on ? "1" : "0");
  changed();
  if (on) scheduleFlush(id, 1000);
}

// ---- the send queue ----

export function cancelFlush(id: TrackerId): void {
  const t = rt.timers.get(id);
  if (t) clearTimeout(t);
  rt.timers.delete(id);
}

export function scheduleFlush(id: TrackerId, ms: number): void {
  if (!isActive(id)) return;
  cancelFlush(id);
  rt.timers.set(
    id,
    setTimeout(() => {
      rt.timers.delete(id);
      void flush(id);
    }, ms),
  );
}

export const sentence = (id: TrackerId, e: unknown) =>
  e instanceof Error && e.message ? e.message : `${nameOf(id)} didn't answer.`;
export const stops = (e: unknown) => e instanceof TrackerError && (e.status === 401 || e.status === 429);

/** Sends the queued series' progress to one site. */
export async function flush(id: TrackerId): Promise<void> {
  const a = adapter(id);
  if (!a || rt.running.has(id) || !isActive(id) || queueOf(id).length === 0) return;
  rt.running.add(id);
  patchState(id, { syncing: true });
  const removed = new Set<string>();
  const sent = sentOf(id);
  const progress = readProgress();
  const units = readAllUnits();
  let error = "";
  let stopped = false;
  let count = 0;
  try {
    const noted: { key: string; mediaId: string | number; series: TrackedSeries }[] = [];
    for (const key of queueOf(id)) {
      const series = rt.series.get(key);
      if (!series) continue;
      try {
        const mediaId = await resolveTrackerId(id, series);
        if (mediaId === null || mediaId === undefined) removed.add(key);
        else noted.push({ key, mediaId, series });
      } catch (e) {
        error = sentence(id, e);
        if (stops(e)) {
          stopped = true;
          break;
        }
      }
    }
    let found = new Map<string, { media: TrackerMedia; entry: TrackerEntry | null }>();
    if (!stopped && noted.length > 0) {
      try {
        found = await a.getEntries([...new Map(noted.map((n) => [String(n.mediaId), n.mediaId])).values()]);
      } catch (e) {
        error = sentence(id, e);
        stopped = stops(e);
      }
    }
    const allowVolumes = a.fields?.volumes !== false;
    for (const n of noted) {
      if (stopped) break;
      const got = found.get(String(n.mediaId));
      if (!got) {
        if (!error) removed.add(n.key);
        continue;
      }
      const local = localPosition(n.series, progress[n.key]?.read ?? 0, units[n.key]);
      const patch = buildPatch(local, got.media, got.entry, allowVolumes);
      if (!patch || (!got.entry && !trackerState(id).prefs.autoAdd)) {
        removed.add(n.key);
        continue;
      }
      try {
        sent[n.key] = sentRecord(n.mediaId, patch, await a.save(n.mediaId, patch, got.entry));
        count++;
        removed.add(n.key);
      } catch (e) {
        error = sentence(id, e);
        if (stops(e)) stopped = true;
      }
    }
  } finally {
    // Keys queued while the requests were out survive.
    const left = queueOf(id).filter((k) => !removed.has(k));
    store(id, "queue", left);
    store(id, "sent", sent);
    rt.running.delete(id);
    const s = trackerState(id);
    patchState(id, {
      syncing: false,
      lastSync: { at: Date.now(), sent: count, error },
      error: s.auth ? error : s.error,
    });
    if (left.some((k) => rt.series.has(k)) && isActive(id))
      scheduleFlush(id, error ? FLUSH_AFTER_ERROR_MS : FLUSH_AGAIN_MS);
  }
}

function snapshot(): Record<string, number> {
  const out: Record<string, number> = {};
  for (const [k, r] of Object.entries(readProgress()))
    if (k.startsWith("t:") && typeof r.read === "number") out[k] = r.read;
  return out;
}

/** While an import applies progress, nothing it raises is queued. */
export async function whileImporting<T>(work: () => Promise<T>): Promise<T> {
  rt.importing = true;
  try {
    return await work();
  } finally {
    rt.importing = false;
    rt.snapshot = snapshot();
  }
}

/** The background sync: queues what reading raises, sends it, and refreshes the lists; answers its stop. */
export function startTrackerSync(): () => void {
  rt.snapshot = snapshot();
  const offs = [
    onWindowEvent("pagelin:progress-changed", () => {
      if (rt.importing) return;
      const now = snapshot();
      const rose = Object.keys(now).filter((k) => now[k] > (rt.snapshot[k] ?? 0));
      rt.snapshot = now;
      if (rose.length === 0) return;
      for (const a of adapters())
        if (isActive(a.id)) {
          queueKeys(a.id, rose);
          scheduleFlush(a.id, FLUSH_AFTER_CHANGE_MS);
        }
    }),
    onWindowEvent("pagelin:progress-synced", () => void (rt.snapshot = snapshot())),
  ];
  const onOnline = () => adapters().forEach((a) => scheduleFlush(a.id, FLUSH_ONLINE_MS));
  window.addEventListener("online", onOnline);
  const starts: ReturnType<typeof setTimeout>[] = [];
  void rt.ready.then(() => {
    for (const a of adapters()) if (queueOf(a.id).length > 0) scheduleFlush(a.id, FLUSH_AT_START_MS);
    starts.push(
      setTimeout(() => {
        for (const a of adapters()) if (isActive(a.id)) void refreshList(a.id).catch(() => {});
      }, LIST_AT_START_MS),
    );
  });
  return () => {
    offs.forEach((off) => off());
    window.removeEventListener("online", onOnline);
    starts.forEach(clearTimeout);
    for (const id of [...rt.timers.keys()]) cancelFlush(id);
  };
}
