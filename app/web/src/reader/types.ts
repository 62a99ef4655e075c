// What the reader works with: the back end's page results and chapter rows, and the series fields it reads.
export type { ChapterInfo, ReaderPageResult } from "../api/pages";

/** The fields of a library series the reader reads. */
export interface ReaderSeries {
  id: string;
  path?: string;
  title: string;
  read?: number;
  chapters?: number;
  vols?: number;
  lastChapterIndex?: number;
  lastPageIndex?: number;
  /** Each chapter archive is a whole volume. */
  volumeArchives?: boolean;
}

export interface VolumeOption {
  n: number;
  startIndex: number;
}

export type ReaderMode = "single" | "double" | "webtoon";
export type ReaderDirection = "ltr" | "rtl";
export type ReaderFit = "page" | "width";

export interface Seek {
  page: number;
  nonce: number;
}

/** The book-mode navigator the page display hands the controller. */
export interface BookNav {
  isBook: boolean;
  flipNext(): void;
  flipPrev(): void;
}
