// The updates list: library series and followed series that received new chapters recently and are not
// already waiting in the download queue.
import type { CatalogueMatch } from "../catalog/matching";
import { isRecent } from "../catalog/updates";
import { idOf, type CatalogueSeries, type UpdatesFeed } from "../catalog/types";
import { titleKeyOf } from "../library/titleKey";

export interface UpdateEntry {
  /** The library series' id, or the catalogue id of a followed series not in the library. */
  id: string;
  catalogId?: string;
  path?: string;
  title: string;
  cover: string;
  /** Catalogue chapters beyond the library's; 0 for a followed series. */
  newCount: number;
  followed?: true;
}

/** What the list needs of a download queue item. */
export interface QueueItemRef {
  status: string;
  series?: { id?: unknown; title?: string } | null;
  title?: string;
}

export type MatchedLibrarySeries = { id: string; title: string; path?: string; chapters?: number } & CatalogueMatch;

const WAITING = new Set(["queued", "active", "paused"]);

export function updatesList(
  library: readonly MatchedLibrarySeries[],
  catalogue: readonly CatalogueSeries[],
  feed: UpdatesFeed,
  followed: readonly string[],
  queue: readonly QueueItemRef[],
  covers: (s: MatchedLibrarySeries) => string = (s) => s.coverImage ?? "",
  now = Date.now(),
): UpdateEntry[] {
  const waiting = queue.filter((q) => WAITING.has(q.status));
  const queuedIds = new Set(waiting.map((q) => idOf(q.series as { id?: unknown })).filter(Boolean));
  const queuedKeys = new Set(waiting.map((q) => titleKeyOf(q.series?.title ?? q.title)).filter(Boolean));
  const queued = (e: UpdateEntry) => queuedIds.has(e.id) || queuedKeys.has(titleKeyOf(e.title));
  const recent = (id: string) => isRecent(feed.updates[id]?.chaptersUpdatedAt, feed.windowDays, now);

  const fromLibrary: UpdateEntry[] = [];
  for (const s of library) {
    const id = s.catalogId ?? "";
    const have = typeof s.chapters === "number" ? s.chapters : 0;
    const total = s.catalogChaps ?? 0;
    if (!s.matched || s.status !== "Ongoing" || total <= have || !id || !recent(id)) continue;
    const e: UpdateEntry = {
      id: s.id,
      catalogId: id,
      path: s.path,
      title: s.title,
      cover: covers(s),
      newCount: total - have,
    };
    if (!queued(e)) fromLibrary.push(e);
  }
  fromLibrary.sort((a, b) => b.newCount - a.newCount);

  const inLibrary = new Set(library.map((s) => titleKeyOf(s.title)));
  const wanted = new Set(followed);
  const fromFollows: UpdateEntry[] = [];
  for (const c of catalogue) {
    const id = idOf(c);
    if (!wanted.has(id) || c.status !== "Ongoing" || inLibrary.has(titleKeyOf(c.title)) || !recent(id)) continue;
    const e: UpdateEntry = { id, title: c.title ?? "", cover: c.coverImage ?? "", newCount: 0, followed: true };
    if (!queued(e)) fromFollows.push(e);
  }
  return [...fromLibrary, ...fromFollows];
}

/** "+3 new chapters", "+1 new chapter", or "New chapters available"; " · following" for followed ones. */
export function updateLine(e: UpdateEntry): string {
  const count =
    e.newCount > 0 ? `+${e.newCount} new ${e.newCount === 1 ? "chapter" : "chapters"}` : "New chapters available";
  return e.followed ? `${count} · following` : count;
}

/** The catalogue series an entry downloads: by its catalogue id, else by its own id. */
export const entrySeries = (e: UpdateEntry, catalogue: readonly CatalogueSeries[]): CatalogueSeries | null =>
  catalogue.find((c) => idOf(c) === (e.catalogId ?? e.id)) ?? catalogue.find((c) => idOf(c) === e.id) ?? null;
