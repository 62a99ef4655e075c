// What Discover hands the download queue, and what it needs of the queue. The queue itself (its source
// choice, owned question and dialogs) is the root's: Discover only builds requests and reads item states.
import type { CatalogueSeries } from "../catalog/types";
import { planForChapters, planForVolumes, seriesTitle, type Pick, type PlanEntry, type Volume } from "./planModel";

export interface DownloadRequest {
  series: CatalogueSeries;
  mangaId: number | string | null;
  seriesTitle: string;
  matchTitle: string | null;
  libraryRoot: string;
  format: string;
  nameTemplate: string | null;
  /** None for the whole series. */
  plan: PlanEntry[] | null;
  /** Chapters wanted as loose chapters, not organised volumes. */
  raw: boolean;
  /** Parts already in the library come again as copies. */
  force: boolean;
}

export type ItemState = "queued" | "downloading" | "downloaded" | "failed";

/** A queue item as Discover reads it. */
export interface QueueItemView {
  seriesId: string;
  /** The volumes (whole-volume items) or chapters (loose items) it holds. */
  volumes: number[];
  chapters: number[];
  raw: boolean;
  state: ItemState;
}

/** The download queue as Discover uses it; the root provides it where a queue runs. */
export interface DiscoverDownloads {
  items: readonly QueueItemView[];
  /** Owned volume and chapter numbers of a library series. */
  owned: (series: CatalogueSeries) => Promise<{ volumes: number[]; chapters: number[] }>;
  /** Finds the source (or opens the queue's download dialog) and queues the request; answers whether it
   *  was queued. */
  request: (r: DownloadRequest) => Promise<boolean>;
  libraryRoot: () => string;
  defaults: () => { format: string; nameTemplate: string | null };
  /** Page counts by chapter number on the source a download would use; null without a match. */
  pageCounts?: (series: CatalogueSeries) => Promise<ReadonlyMap<number, number> | null>;
}

export function buildRequest(
  series: CatalogueSeries,
  title: string,
  plan: readonly Volume[],
  pick: Pick | null,
  { libraryRoot, format, nameTemplate }: { libraryRoot: string; format: string; nameTemplate: string | null },
  { raw = false, force = false, counted = false } = {},
): DownloadRequest {
  const rows = !pick
    ? null
    : "volumes" in pick
      ? planForVolumes(plan, pick.volumes)
      : planForChapters(plan, pick.chapters);
  return {
    series,
    mangaId: null,
    seriesTitle: seriesTitle(title, pick ?? undefined, counted),
    matchTitle: null,
    libraryRoot,
    format,
    nameTemplate,
    plan: rows,
    raw,
    force,
  };
}

/** The state a volume tile shows: the latest whole-volume item of the series that holds it. */
export function volumeState(items: readonly QueueItemView[], seriesId: string, n: number): ItemState | null {
  let state: ItemState | null = null;
  for (const it of items) if (it.seriesId === seriesId && !it.raw && it.volumes.includes(n)) state = it.state;
  return state;
}

export function chapterState(items: readonly QueueItemView[], seriesId: string, c: number): ItemState | null {
  let state: ItemState | null = null;
  for (const it of items) if (it.seriesId === seriesId && it.chapters.includes(c)) state = it.state;
  return state;
}
