// Records of the library as the views see them; the back end's own records come from its wrappers.
import type { SeriesSummary } from "../api/library";
export type { FolderStamp, PortCheck, RootInfo, SeriesSummary } from "../api/library";

export interface VolumePlanEntry {
  n: number;
  chapters: number[];
}

/** One series as the views see it. */
export interface LibrarySeries {
  id: string;
  title: string;
  author: string;
  genre: string;
  kanji: string;
  bg: string;
  vols: number;
  chapters: number;
  volumeArchives?: boolean;
  volumesEstimated?: boolean;
  chaptersPending?: boolean;
  organizedFormats?: string[];
  read: number;
  status: string;
  path?: string;
  mtime?: number;
  entries?: number;
  rootPath?: string;
  offline?: boolean;
  lastChapterIndex?: number;
  lastPageIndex?: number;
  volOverrides?: Record<string, boolean> | null;
  coverImage?: string;
  volumePlan?: VolumePlanEntry[];
  [extra: string]: unknown;
}

/** Fields computed for display, never stored. */
export interface SeriesDisplay {
  genreUp: string;
  volsLabel: string;
  chLabel: string;
  statusLabel: string;
  progressW: string;
  readShown: number;
  progressLabel: string;
  continueLabel: string;
  path: string;
}

export type DisplayedSeries = LibrarySeries & SeriesDisplay;

/** The back end's progress payload of a scan, with the driver's phase. */
export interface ScanProgress {
  root?: string;
  done: number;
  total: number;
  label: string;
  phase?: "find" | "chapters";
}

export interface ScanBatch {
  root: string;
  items: SeriesSummary[];
}

export interface RootState {
  network: boolean;
  online: boolean;
  fs: string;
}

export type RootInfoTable = Record<string, RootState>;

export interface RemoteRecord {
  url: string;
  user: string;
  protocol: "smb" | "webdav";
  label: string;
}
