// The reading state the catalogue server's remote control shows.
import type { ReaderPosition } from "../presence/activity";
import { num } from "../store/narrow";
import type { ReaderState } from "./controller";
import { currentVolume } from "./labels";
import type { ReaderSeries, VolumeOption } from "./types";

export interface RecentEntry {
  id: string;
  title: string;
  path: string;
  read: number;
  chapters: number;
}

export function readerRemoteState(
  s: ReaderState,
  inReader: boolean,
  series: ReaderSeries | null,
  volumes: VolumeOption[],
  book: boolean,
  recent: RecentEntry[],
): Record<string, unknown> {
  const r = s.reader;
  if (!inReader || !r || !series) return { open: false, recent };
  const next =
    s.readerMode === "double" && s.readerNext?.chapter_index === r.chapter_index ? s.readerNext.page_index : null;
  return {
    open: true,
    recent,
    path: series.path ?? "",
    seriesId: series.id,
    title: series.title,
    chapter: r.chapter_index,
    totalChapters: r.total_chapters,
    chapterLabel: s.readerChapters[r.chapter_index]?.label ?? r.chapter_label,
    page: r.page_index,
    page2: next,
    totalPages: r.total_pages,
    volume: volumes.length ? (currentVolume(volumes, r.chapter_index)?.n ?? null) : null,
    mode: s.readerMode,
    direction: s.readerDirection,
    book: book && s.readerMode !== "webtoon",
    autoTurn: s.autoTurn,
    autoTurnSecs: s.autoTurnSecs,
    fullscreen: s.readerFullscreen,
  };
}

/** The reader's place as the chat presence shows it, read from the remote snapshot: none while no page is
 *  open. */
export function presencePlace(snapshot: Record<string, unknown>): {
  reader: ReaderPosition | null;
  volume: number | null;
} {
  if (snapshot.open !== true) return { reader: null, volume: null };
  return {
    reader: {
      chapterLabel: typeof snapshot.chapterLabel === "string" ? snapshot.chapterLabel : "",
      chapterIndex: num(snapshot.chapter),
      pageIndex: num(snapshot.page),
      totalPages: num(snapshot.totalPages),
    },
    volume: typeof snapshot.volume === "number" ? snapshot.volume : null,
  };
}
