// Discover's way into the download queue: the queue's entries as the tiles read them, the owned parts of the
// library folder, and a request that finds its source (the pin, else the ordered sources asked strictly) or
// falls back on the queue's download dialog.
import { useMemo, useRef } from "react";
import type { SourceInfo } from "../api/suwayomi";
import type { CatalogueSeries } from "../catalog/types";
import type { DiscoverDownloads, DownloadRequest, ItemState, QueueItemView } from "./downloadRequest";
import { chooseSource, type SourceMatch, type SourceRef } from "./sourceChoice";
import { getDownloadRoot } from "../library/roots";
import type { LibrarySeries } from "../library/types";
import { chapterPages, ping, sources } from "../sources/suwayomi";
import type { DownloadAskRequest } from "../downloads/dialog";
import { orderSources, preferredSources, seriesPin, sourceName, titleKey } from "../downloads/matching";
import type { DownloadSeries, EnqueueRequest, QueueEntry, Status } from "../downloads/model";
import type { SourceMatch as FoundMatch } from "../downloads/sourceMatch";
import { ownedOf, type DownloadsApi } from "../downloads/useDownloadsRoot";

const STATE: Record<Status, ItemState | null> = {
  queued: "queued",
  paused: "queued",
  active: "downloading",
  done: "downloaded",
  error: "failed",
  cancelled: null,
};

/** The queue's entries as Discover's tiles read them; a cancelled entry marks nothing. A whole-series entry
 *  holds every volume of the series' plan. */
export function queueItemViews(entries: readonly QueueEntry[]): QueueItemView[] {
  const out: QueueItemView[] = [];
  for (const e of entries) {
    const state = STATE[e.status];
    const seriesId = e.series?.id;
    if (!state || seriesId === undefined || seriesId === null || seriesId === "") continue;
    const plan = e.plan ?? e.series?.volumePlan ?? [];
    out.push({
      seriesId: String(seriesId),
      volumes: e.chapterPull ? [] : plan.map((p) => p.n),
      chapters: plan.flatMap((p) => p.chapters),
      raw: e.chapterPull,
      state,
    });
  }
  return out;
}

export interface PortTools {
  connected(): Promise<boolean>;
  sources(): Promise<SourceInfo[]>;
  chapters?(mangaId: number | string): Promise<{ number: number | null; page_count: number }[]>;
  /** The queue's strict match of the series on one source. */
  find(sourceId: string, series: DownloadSeries): Promise<FoundMatch | null>;
  enqueue(r: EnqueueRequest): string;
  openDialog(series: DownloadSeries, request: DownloadAskRequest): void;
}

/** The source a request uses: the series' pin while its source is installed, else the queue's order. */
async function sourceFor(t: PortTools, series: DownloadSeries): Promise<SourceMatch | null> {
  if (!(await t.connected().catch(() => false))) return null;
  const installed = await t.sources().catch(() => [] as SourceInfo[]);
  if (installed.length === 0) return null;
  const pin = seriesPin(series.id);
  const pinnedSource = pin && installed.find((s) => s.id === pin.sourceId);
  const pinned =
    pin && pinnedSource
      ? {
          sourceId: pin.sourceId,
          sourceName: sourceName(pinnedSource),
          mangaId: pin.mangaId,
          matchTitle: pin.matchTitle,
        }
      : null;
  const ordered: SourceRef[] = orderSources(installed, preferredSources()).map((s) => ({
    id: s.id,
    name: sourceName(s),
  }));
  return chooseSource(ordered, pinned, async (s) => {
    const m = await t.find(s.id, series);
    return m ? { sourceId: s.id, sourceName: s.name, mangaId: m.mangaId, matchTitle: m.matchTitle, url: m.url } : null;
  });
}

/** The series' chapters' page counts on the source a download would take them from. */
export async function pageCountsOf(t: PortTools, series: DownloadSeries): Promise<Map<number, number> | null> {
  const match = await sourceFor(t, series);
  if (!match || !t.chapters) return null;
  const chapters = await t.chapters(match.mangaId).catch(() => []);
  const out = new Map<number, number>();
  for (const c of chapters) if (typeof c.number === "number" && c.page_count > 0) out.set(c.number, c.page_count);
  return out;
}

/** Queues the request on its source; without a library folder or a match the download dialog takes it over
 *  (and the answer is that nothing was queued yet). */
export async function requestDownload(t: PortTools, r: DownloadRequest): Promise<boolean> {
  const series = r.series as DownloadSeries;
  const match = r.libraryRoot ? await sourceFor(t, series) : null;
  if (!match) {
    t.openDialog(series, { label: r.seriesTitle, plan: r.plan, raw: r.raw, force: r.force });
    return false;
  }
  t.enqueue({
    series,
    mangaId: match.mangaId,
    matchTitle: match.matchTitle,
    seriesTitle: r.seriesTitle,
    libraryRoot: r.libraryRoot,
    format: r.format,
    nameTemplate: r.nameTemplate,
    plan: r.plan,
    raw: r.raw,
    force: r.force,
  });
  return true;
}

/** The library folder of a catalogue series: by its catalogue id, else by its title. */
export function libraryFolderOf(library: readonly LibrarySeries[], series: CatalogueSeries): LibrarySeries | null {
  const id = String(series.id ?? "");
  const key = titleKey(series.title ?? "");
  return (
    library.find((s) => s.path && ((id && String(s.catalogId ?? "") === id) || (key && titleKey(s.title) === key))) ??
    null
  );
}

/** The root's port for Discover, rebuilt as the queue's entries change. */
export function useDiscoverDownloads(
  downloads: DownloadsApi,
  library: readonly LibrarySeries[],
  defaults: () => { format: string; nameTemplate: string | null },
): DiscoverDownloads {
  const { items, enqueue, actions } = downloads;
  const views = useMemo(() => queueItemViews(items), [items]);
  const live = useRef({ library, defaults });
  live.current = { library, defaults };
  return useMemo(() => {
    const tools: PortTools = {
      connected: async () => (await ping()).connected,
      sources,
      chapters: (id) => chapterPages(Number(id)),
      find: (sourceId, series) => actions.matcher.find(sourceId, series, true),
      enqueue,
      openDialog: actions.openDialog,
    };
    return {
      items: views,
      owned: async (series) => {
        const lib = libraryFolderOf(live.current.library, series);
        return lib?.path ? ownedOf(lib.path, !!lib.volumeArchives) : { volumes: [], chapters: [] };
      },
      request: (r) => requestDownload(tools, r),
      pageCounts: (series) => pageCountsOf(tools, series as DownloadSeries),
      libraryRoot: getDownloadRoot,
      defaults: () => live.current.defaults(),
    };
  }, [views, enqueue, actions]);
}
