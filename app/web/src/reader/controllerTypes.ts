// The reader controller's vocabulary: what it is given, what it holds, and the few numbers it works by.
import type { ReaderLook } from "./prefs";
import type { ChapterInfo, ReaderPageResult, ReaderSeries, Seek, VolumeOption } from "./types";

export const CACHE_LIMIT = 36;
export const AHEAD = 3;
export const PROGRESS_THROTTLE_MS = 300;
export const SCROLL_STEP = 0.85;
export const PREVIEW_TOTAL = 20;
/** Past any chapter's end: the back end clamps it to the last page. */
export const LAST_PAGE = 999999;

/** The back end and the library model, as the controller uses them. */
export interface ReaderDeps {
  desktop: boolean;
  readerPage(path: string, chapterIndex: number, pageIndex: number): Promise<ReaderPageResult | null>;
  readerChapters(path: string): Promise<ChapterInfo[]>;
  chapterPageLandscape(path: string, chapterIndex: number): Promise<boolean[]>;
  /** Records a page seen; answers the series' read count afterwards. */
  recordPage(series: ReaderSeries, chapter: number, page: number, total: number): number | undefined;
  rememberedPage(series: ReaderSeries, chapter: number): number | null | undefined;
  resumePosition(series: ReaderSeries): { chapterIndex: number; pageIndex: number };
  /** Moves the series' stored progress onto the chapters as now listed; where it resumes when it moved. */
  followChapters?(series: ReaderSeries, chapters: ChapterInfo[]): { chapterIndex: number; pageIndex: number } | null;
  seriesKey(series: ReaderSeries | null): string;
  /** Starts loading an image off-screen so the web view has it cached. */
  preloadImage(src: string): void;
  setFullscreen(on: boolean): Promise<void>;
  windowHidden(): boolean;
  now(): number;
}

/** What the root hands the controller on every render. */
export interface ReaderInputs {
  cur: ReaderSeries | null;
  volumeOptions: VolumeOption[];
  view: string;
  keysActive: boolean;
  setView: (id: string) => void;
  /** Applies the position just written to the series' library entry. */
  updateSeries: (id: string, patch: Partial<ReaderSeries>) => void;
  /** The library's series and how one is shown in the reader, for opening a series by title. */
  library?: readonly ReaderSeries[];
  showSeries?: (series: ReaderSeries) => void;
}

/** Where the open reader stands (in two-page spreads, the spread's first page). */
export interface ReaderPosition {
  series: string;
  chapter: number;
  label: string;
  page: number;
}

/** A series to open by title, at a volume number or a chapter index. */
export interface OpenRequest {
  series: string;
  volume?: number | null;
  chapter?: number | null;
}

/** A page layout a room imposes on every reader; null releases it. */
export type RoomLayout = "single" | "double" | null;

/** What turns the page instead of the reader (a room where everyone says when they are done). */
export type NextOverride = () => boolean;

export interface ReaderState extends ReaderLook {
  reader: ReaderPageResult | null;
  readerNext: ReaderPageResult | null;
  readerChapters: ChapterInfo[];
  spreadsSolo: boolean;
  autoTurn: boolean;
  autoTurnSecs: number;
  autoTurnTick: number;
  readerLoading: boolean;
  readerError: string;
  /** The layout a room imposes, while it does. */
  roomLayout: RoomLayout;
  /** The chapter the error belongs to: shown as the current one, and the arrows leave it. */
  readerErrorChapter: number | null;
  readerFullscreen: boolean;
  webtoonSeek: Seek;
  page: number;
  previewTotal: number;
}

export interface KeyLike {
  key: string;
  altKey?: boolean;
  ctrlKey?: boolean;
  metaKey?: boolean;
  target?: EventTarget | null;
  defaultPrevented?: boolean;
  preventDefault?: () => void;
}

export const errorText = (e: unknown): string =>
  typeof e === "string" ? e : e instanceof Error ? e.message : String(e ?? "");

/** The volume around a chapter: [start, end) of chapter indices. */
export function volumeBounds(
  volumes: VolumeOption[],
  chapter: number,
  totalChapters: number,
): { start: number; end: number } {
  const starts = volumes.map((v) => v.startIndex).sort((a, b) => a - b);
  let start = 0;
  for (const s of starts) if (s <= chapter) start = s;
  const end = starts.find((s) => s > start) ?? totalChapters;
  return { start, end };
}
