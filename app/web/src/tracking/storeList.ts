// The cached list of each site: fetched once at a time, fresh for a while, and kept in step with edits.
import {
  store,
  LIST_FRESH_MS,
  isConnected,
  patchState,
  rt,
  trackerState,
  adapter,
  type TrackerState,
} from "./storeRuntime";
import type { TrackerEntry, TrackerId, TrackerListRow, TrackerMedia } from "./types";

// ---- the list cache ----

export async function refreshList(id: TrackerId, o: { force?: boolean } = {}): Promise<TrackerState["list"]> {
  const s = trackerState(id);
  const user = s.auth?.user;
  if (!isConnected(id) || !user) return s.list;
  const running = rt.listRuns.get(id);
  if (!o.force && running) return running;
  if (!o.force && s.list && s.list.userId === user.id && Date.now() - s.list.at < LIST_FRESH_MS) return s.list;
  patchState(id, { listLoading: true });
  const run = (async () => {
    try {
      const entries = await adapter(id)!.fetchList(user);
      const list = { at: Date.now(), userId: user.id, entries };
      store(id, "list", list);
      patchState(id, { list, listLoading: false });
      return list;
    } catch (e) {
      patchState(id, { listLoading: false });
      throw e;
    } finally {
      rt.listRuns.delete(id);
    }
  })();
  rt.listRuns.set(id, run);
  return run;
}

export const listEntryById = (id: TrackerId, mediaId: string | number) =>
  trackerState(id).list?.entries.find((e) => String(e.id) === String(mediaId)) ?? null;

/** Keeps the cached list row of a media in step with what the site now holds; a list never fetched stays so. */
export function putListRow(id: TrackerId, media: TrackerMedia, saved: TrackerEntry | null): void {
  const list = trackerState(id).list;
  if (!list) return;
  const at = list.entries.findIndex((e) => String(e.id) === String(media.id));
  const entries = [...list.entries];
  if (!saved) {
    if (at < 0) return;
    entries.splice(at, 1);
  } else {
    const base: TrackerListRow =
      at >= 0
        ? entries[at]
        : {
            ...media,
            status: saved.status,
            progress: 0,
            mediaStatus: media.status,
            mediaVolumes: media.volumes,
            updatedAt: 0,
            lists: [],
          };
    const row = {
      ...base,
      status: saved.status,
      progress: saved.progress,
      volumes: saved.volumes,
      updatedAt: Math.floor(Date.now() / 1000),
    };
    if (at >= 0) entries[at] = row;
    else entries.push(row);
  }
  const next = { ...list, entries };
  store(id, "list", next);
  patchState(id, { list: next });
}
