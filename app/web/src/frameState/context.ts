import { createContext, useContext, type ReactNode } from "react";
import type { AskConfirm } from "../controls/confirm";
import type { CoverMap } from "../covers/useCoverMap";
import type { LibraryApi } from "../library/useLibrary";
import type { LibraryState } from "../browse/useLibraryState";
import type { DisplayedSeries, LibrarySeries } from "../library/types";
import type { ReaderRemote } from "../reader/remoteCommands";
import type { Half, Halves } from "./viewState";
import type { VolumeRow } from "../library/volumeRows";
import type { UpdatesApi } from "../updates/updatesApi";
import type { OptimizeState } from "../optimize/optimizeState";
import type { FlowEngineApi } from "../flows/useFlowEngine";
import type { CatalogEntry } from "../flows/engine";
import type { PageEditUndoResult } from "../api/pageEdit";
import type { PluginsFlag, PluginsRequest } from "./pluginsRequest";
import type { DownloadsApi } from "../downloads/useDownloadsRoot";
import type { AccountState } from "../account/useAccount";
import type { ProfileState } from "../profiles/useProfileRoot";
import type { CatalogueApi } from "../catalog/useCatalogue";
import type { ReleaseTracker } from "../releases/useReleaseTracker";
import type { ShareRootApi } from "../share/useShareRoot";
import type { NewsApi } from "../news/useNews";
import type { CollectionsApi } from "../collections/useCollections";
import type { DiscoverDownloads } from "../discover/downloadRequest";
import type { RoomJoinApi } from "../together/useRoomJoin";
import type { VolumeCompleteness } from "../api/organize";
import type { CommunityApi } from "../community/communityApi";

/** What the page editor opens on: a unit of a series. */
export interface PageEditTarget {
  path: string;
  indices: number[];
  title: string;
  label?: string;
  series: LibrarySeries | null;
}

/** One volume the cover dialog or the batch form works on. */
export interface CoverTarget {
  n: number;
  indices: number[];
  title: string;
  path: string;
  seriesTitle: string;
  volCount: number;
  series: LibrarySeries | null;
}

/** The page editor's host: opens the editor and the cover dialog, and undoes with the refresh after it. */
export interface PagesHostApi {
  /** Raised after every saved edit, cover change or undo. */
  revision: number;
  openEditor: (target: PageEditTarget) => void;
  openCover: (target: CoverTarget) => void;
  addCovers: (targets: CoverTarget[]) => void;
  undo: (undoId: string, series: LibrarySeries | null) => Promise<PageEditUndoResult | null>;
}

export interface RootApi {
  version: string;
  /** The signed-in user and the account's operations, for the whole run. */
  account: AccountState;
  /** The signed-in user's reader profile and its operations; absent where no root holds one. */
  profile?: ProfileState;
  /** The product catalogue with its plans, for the whole run. */
  catalogue: CatalogueApi;
  /** The release tracker: its switch, follows and the updates list. */
  releases: ReleaseTracker;
  /** The team's announcements for the bell and the banner strip. */
  news: NewsApi;
  /** The reading statuses and the user's collections. */
  collections: CollectionsApi;
  /** Other readers' profiles: the overlay card, the follow lists and the `user` page. */
  community: CommunityApi;
  askConfirm: AskConfirm;
  /** Shows a view: the navigation every button, rail entry and shortcut uses. */
  openView: (id: string) => void;
  /** Runs a navigation so that its view opens in the right half. */
  openInOtherHalf: (go: () => void) => void;
  closeHalf: (half: Half) => void;
  swapHalves: () => void;
  halves: Halves;
  focused: Half;
  activeView: string;
  /** The library list, its folders and scans, for the whole run. */
  library: LibraryApi;
  /** The library view's filters, selection and shown list, kept across visits. */
  libraryView: LibraryState;
  /** Local covers by series path, asked once per path for the whole run. */
  covers: CoverMap;
  /** The series the series view and the reader show. */
  openSeries: LibrarySeries | null;
  /** Makes a series the open one and shows it in the given view. */
  showSeries: (series: LibrarySeries, view?: "series" | "reader") => void;
  /** Owned by the reader controller; the chrome hides while it is on. */
  readerFullscreen: boolean;
  setReaderFullscreen: (on: boolean) => void;
  /** The reader installs its remote-control actions here (null removes them). */
  setReaderRemote: (remote: ReaderRemote | null) => void;
  /** The section Settings opens at (a new record each time, so opening the same one again scrolls again). */
  settingsSection: { id: string } | null;
  openSettings: (section?: string) => void;
  /** Shows the Plugins view, carrying a request to one of its cards. */
  openPlugins: (request?: PluginsRequest) => void;
  /** The request waiting for its card; null when there is none. */
  pluginsRequest: PluginsRequest | null;
  acknowledgePlugins: (flag: PluginsFlag) => void;
  /** Opens the "Add library" dialog. */
  openAddLibrary: () => void;
  /** Per view on screen, the feature markers that were new when it appeared (its showing marks them seen). */
  newOnOpen?: ReadonlyMap<string, ReadonlySet<string>>;
  /** What the series view draws and the root's handlers of its actions; none without an open series. */
  seriesInputs: SeriesInputs | null;
  /** The banner strip, for a view that hosts it in its spotlight; null when it has no entry. */
  promo?: ReactNode;
  /** A view tells whether its spotlight hosts the strip, so that the root does not draw it a second time. */
  onPromoHosted?: (hosted: boolean) => void;
  /** The pending update and the update dialog. */
  updates: UpdatesApi;
  /** The Optimize view's state, kept for the whole run. */
  optimize: OptimizeState;
  /** Share's running flag and the send target the Share page opens with. */
  share: ShareRootApi;
  /** The one flow engine, alive as long as the window. */
  flows: FlowEngineApi;
  /** The catalogue entries, once online sources supply them. */
  catalog?: CatalogEntry[];
  /** The download queue as Discover hands it requests; absent where no queue runs. */
  discoverDownloads?: DiscoverDownloads;
  /** The one download queue and its enqueue handler; absent where no root is mounted. */
  downloads?: DownloadsApi;
  /** The page editor's host; absent where no host is mounted. */
  pages?: PagesHostApi;
  /** Into a reading room from outside the reader: a friend's code, a public room, a new room on a series. */
  roomJoin?: RoomJoinApi;
  /** The Organize view's default output format and name template. */
  orgDefaults?: { orgFormat?: string; orgNameTemplate?: string };
}

export interface SeriesInputs {
  /** The open series as the library list holds it now. */
  cur: DisplayedSeries;
  /** Its volume rows (those starting below its chapter count). */
  volumes: VolumeRow[];
  rescanning: boolean;
  goLibrary: () => void;
  goReader: () => void;
  onOpenChapter: (index: number) => void;
  onOpenVolume: (start: number) => void;
  onMarkRead: () => void;
  onMarkUnread: () => void;
  onSetVolOverrides: (overrides: Record<string, boolean>) => void;
  onRescan: () => void;
  onDelete: () => void;
  /** Opens Organize on the series' folder; absent when the series has none. */
  onOrganize?: () => void;
  /** Opens Share with the series (or the volumes or chapters numbered) to send; absent outside the shell
   *  and for a series without a folder. */
  onSendToDevice?: (pick?: { nums: number[]; kind: "volume" | "chapter" }) => void;
  /** The folder's completeness against the series' plan (`cur.volumePlan`); null while unknown or planless. */
  completeness: VolumeCompleteness[] | null;
  /** The catalogue's chapter count of the series, 0 when it has none. */
  catalogChapters: number;
  /** The missing volumes and chapters into the series' folder; absent outside the shell or without a folder. */
  onDownloadMissingVolumes?: (numbers: number[]) => void;
  /** The chapters the matched source has beyond the present ones; null once the reason was shown. */
  onListMissingChapters?: (present: number[]) => Promise<MissingChapterList | null>;
  onDownloadMissingChapters?: (numbers: number[]) => void;
  /** Starts a reading room on the series; absent where Read Together cannot start one. */
  onReadTogether?: () => void;
}

/** What a source has of a series that its folder lacks. */
export interface MissingChapterList {
  source: string;
  items: { n: number; planned: boolean; vol: number }[];
}

export const RootContext = createContext<RootApi | null>(null);

export function useRoot(): RootApi {
  const r = useContext(RootContext);
  if (!r) throw new Error("useRoot outside the root");
  return r;
}

/** The library hook as views reach it. */
export const useLibraryApi = (): LibraryApi => useRoot().library;

/** The signed-in user's own profile as views reach it; null outside a root that holds one. */
export const useProfile = (): ProfileState | null => useContext(RootContext)?.profile ?? null;
