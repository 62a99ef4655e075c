// Records of the library as the back end sends them and as the views see them.

/** One series folder as the back end summarises it. */
export interface SeriesSummary {
  id: string;
  title: string;
  path: string;
  chapters: number;
  vols: number;
  volume_archives?: boolean;
  volumes_estimated?: boolean;
  organized_formats?: string[];
  chapters_pending?: boolean;
  mtime?: number;
  entries?: number;
}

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

/** One candidate folder of a root with its change stamp. */
export interface FolderStamp {
  path: string;
  mtime: number;
  entries: number;
}

export interface RootInfo {
  path: string;
  network: boolean;
  online: boolean;
  fs: string;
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

export interface PortCheck {
  port: number;
  open: boolean;
}
