// What the views reach of the frame's features: one context and hook per feature, and the types they share.
import { createContext, createElement, useContext, type ReactNode } from "react";
import type { AskConfirm } from "../controls/confirm";
import type { CoverMap } from "../covers/useCoverMap";
import type { LibraryApi } from "../library/useLibrary";
import type { LibraryState } from "../browse/useLibraryState";
import type { DisplayedSeries, LibrarySeries } from "../library/types";
import type { Half, Halves } from "./viewState";
import type { VolumeRow } from "../library/volumeRows";
import type { UpdatesApi } from "../updates/updatesApi";
import type { OptimizeState } from "../optimize/optimizeState";
import type { FlowEngineApi } from "../flows/useFlowEngine";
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

/** Where the window is and the ways to go elsewhere. */
export interface NavRoot {
  /** Shows a view: the navigation every button, rail entry and shortcut uses. */
  openView: (id: string) => void;
  /** Runs a navigation so that its view opens in the right half. */
  openInOtherHalf: (go: () => void) => void;
  closeHalf: (half: Half) => void;
  swapHalves: () => void;
  halves: Halves;
  focused: Half;
  activeView: string;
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
}

/** What the frame itself offers every view. */
export interface FrameRoot {
  version: string;
  askConfirm: AskConfirm;
  /** The banner strip, for a view that hosts it in its spotlight; null when it has no entry. */
  promo?: ReactNode;
  /** A view tells whether its spotlight hosts the strip, so that the root does not draw it a second time. */
  onPromoHosted?: (hosted: boolean) => void;
}

/** The library and the series open in it. */
export interface LibraryRoot {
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
  /** What the series view draws and the root's handlers of its actions; none without an open series. */
  seriesInputs: SeriesInputs | null;
}

/** The Organize view's default output format and name template. */
export interface OrgDefaults {
  orgFormat?: string;
  orgNameTemplate?: string;
}

/** Every feature as the frame hands it down, each in a context of its own. */
export interface FeatureValues {
  nav: NavRoot;
  frame: FrameRoot;
  library: LibraryRoot;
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
  /** The pending update and the update dialog. */
  updates: UpdatesApi;
  /** The Optimize view's state, kept for the whole run. */
  optimize: OptimizeState;
  /** Share's running flag and the send target the Share page opens with. */
  share: ShareRootApi;
  /** The one flow engine, alive as long as the window. */
  flows: FlowEngineApi;
  /** The download queue as Discover hands it requests; absent where no queue runs. */
  discoverQueue?: DiscoverDownloads;
  /** The one download queue and its enqueue handler; absent where no root is mounted. */
  downloads?: DownloadsApi;
  /** The page editor's host; absent where no host is mounted. */
  pages?: PagesHostApi;
  /** Into a reading room from outside the reader: a friend's code, a public room, a new room on a series. */
  roomJoin?: RoomJoinApi;
  orgDefaults?: OrgDefaults;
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

// Each feature has a context of its own, so that a view re-renders only when the features it reads change.
const OUTSIDE: unique symbol = Symbol("outside the root");

function feature<T>(name: string) {
  const Context = createContext<T | typeof OUTSIDE>(OUTSIDE);
  return {
    Context,
    use(): T {
      const v = useContext(Context);
      if (v === OUTSIDE) throw new Error(`${name} read outside the root`);
      return v;
    },
    /** For parts that also run without the root (the reader on its own). */
    useOrNull(): T | null {
      const v = useContext(Context);
      return v === OUTSIDE ? null : v;
    },
  };
}
type Feature<T> = ReturnType<typeof feature<T>>;

// One per feature; a feature missing here or named twice fails to compile.
const FEATURES: { [K in keyof FeatureValues]-?: Feature<FeatureValues[K]> } = {
  nav: feature("Navigation"),
  frame: feature("The frame"),
  library: feature("The library"),
  account: feature("The account"),
  profile: feature("The profile"),
  catalogue: feature("The catalogue"),
  releases: feature("The release tracker"),
  news: feature("News"),
  collections: feature("Collections"),
  community: feature("Community"),
  updates: feature("Updates"),
  optimize: feature("Optimize"),
  share: feature("Share"),
  flows: feature("Flows"),
  discoverQueue: feature("Discover's queue"),
  downloads: feature("Downloads"),
  pages: feature("The page editor"),
  roomJoin: feature("Read Together"),
  orgDefaults: feature("Organize"),
};

export const useNav = FEATURES.nav.use;
export const useNavOrNull = FEATURES.nav.useOrNull;
export const useFrame = FEATURES.frame.use;
export const useFrameOrNull = FEATURES.frame.useOrNull;
export const useLibraryRoot = FEATURES.library.use;
export const useLibraryRootOrNull = FEATURES.library.useOrNull;
export const useAccount = FEATURES.account.use;
export const useAccountOrNull = FEATURES.account.useOrNull;
/** The signed-in user's own profile; null outside a root that holds one. */
export const useProfile = (): ProfileState | null => FEATURES.profile.useOrNull() ?? null;
export const useCatalogue = FEATURES.catalogue.use;
export const useCatalogueOrNull = FEATURES.catalogue.useOrNull;
export const useReleases = FEATURES.releases.use;
export const useNews = FEATURES.news.use;
export const useCollections = FEATURES.collections.use;
export const useCommunity = FEATURES.community.use;
export const useUpdatesApi = FEATURES.updates.use;
export const useOptimize = FEATURES.optimize.use;
export const useShare = FEATURES.share.use;
export const useFlows = FEATURES.flows.use;
export const useDiscoverQueue = FEATURES.discoverQueue.use;
export const useDownloads = FEATURES.downloads.use;
export const useDownloadsOrNull = FEATURES.downloads.useOrNull;
export const usePages = FEATURES.pages.use;
export const useRoomJoinApi = FEATURES.roomJoin.use;
export const useOrgDefaults = FEATURES.orgDefaults.use;

/** Hands each feature down in its own context. */
export function FeatureProviders({ features, children }: { features: FeatureValues; children?: ReactNode }) {
  const keys = Object.keys(FEATURES) as (keyof FeatureValues)[];
  return keys.reduceRight<ReactNode>((inner, k) => {
    const { Context } = FEATURES[k] as Feature<unknown>;
    return createElement(Context.Provider, { value: features[k] }, inner);
  }, children);
}
