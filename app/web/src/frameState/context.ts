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
import { useStableRecord } from "./useStableRecord";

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

/** Every feature's state as the frame hands it down at once; a view reads only its feature's hook below. */
export interface RootApi extends NavRoot, FrameRoot, LibraryRoot {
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

const nav = feature<NavRoot>("Navigation");
const frame = feature<FrameRoot>("The frame");
const library = feature<LibraryRoot>("The library");
const account = feature<AccountState>("The account");
const profile = feature<ProfileState | undefined>("The profile");
const catalogue = feature<CatalogueApi>("The catalogue");
const releases = feature<ReleaseTracker>("The release tracker");
const news = feature<NewsApi>("News");
const collections = feature<CollectionsApi>("Collections");
const community = feature<CommunityApi>("Community");
const updates = feature<UpdatesApi>("Updates");
const optimize = feature<OptimizeState>("Optimize");
const share = feature<ShareRootApi>("Share");
const flows = feature<FlowEngineApi>("Flows");
const discoverQueue = feature<DiscoverDownloads | undefined>("Discover's queue");
const downloads = feature<DownloadsApi | undefined>("Downloads");
const pages = feature<PagesHostApi | undefined>("The page editor");
const roomJoin = feature<RoomJoinApi | undefined>("Read Together");
const orgDefaults = feature<RootApi["orgDefaults"]>("Organize");

export const useNav = nav.use;
export const useNavOrNull = nav.useOrNull;
export const useFrame = frame.use;
export const useFrameOrNull = frame.useOrNull;
export const useLibraryRoot = library.use;
export const useLibraryRootOrNull = library.useOrNull;
export const useAccount = account.use;
export const useAccountOrNull = account.useOrNull;
/** The signed-in user's own profile; null outside a root that holds one. */
export const useProfile = (): ProfileState | null => profile.useOrNull() ?? null;
export const useCatalogue = catalogue.use;
export const useCatalogueOrNull = catalogue.useOrNull;
export const useReleases = releases.use;
export const useNews = news.use;
export const useCollections = collections.use;
export const useCommunity = community.use;
export const useUpdatesApi = updates.use;
export const useOptimize = optimize.use;
export const useShare = share.use;
export const useFlows = flows.use;
export const useDiscoverQueue = discoverQueue.use;
export const useDownloads = downloads.use;
export const useDownloadsOrNull = downloads.useOrNull;
export const usePages = pages.use;
export const useRoomJoinApi = roomJoin.use;
export const useOrgDefaults = orgDefaults.use;

// The fields of the records made of several; a key missing here or named twice fails to compile.
const NAV_KEYS: Record<keyof NavRoot, true> = {
  openView: true,
  openInOtherHalf: true,
  closeHalf: true,
  swapHalves: true,
  halves: true,
  focused: true,
  activeView: true,
  settingsSection: true,
  openSettings: true,
  openPlugins: true,
  pluginsRequest: true,
  acknowledgePlugins: true,
  openAddLibrary: true,
  newOnOpen: true,
};
const FRAME_KEYS: Record<keyof FrameRoot, true> = { version: true, askConfirm: true, promo: true, onPromoHosted: true };
const LIBRARY_KEYS: Record<keyof LibraryRoot, true> = {
  library: true,
  libraryView: true,
  covers: true,
  openSeries: true,
  showSeries: true,
  seriesInputs: true,
};

const pick = <T extends object>(from: RootApi, keys: Record<keyof T, true>) =>
  Object.fromEntries(Object.keys(keys).map((k) => [k, from[k as keyof RootApi]])) as T;

const given =
  <T>(f: Feature<T>, value: T) =>
  (inner: ReactNode) =>
    createElement(f.Context.Provider, { value }, inner);

/** Hands each feature of the record down in its own context; the records made of several keep their identity
 *  while their fields do. */
function FeatureProviders({ value, children }: { value: RootApi; children?: ReactNode }) {
  const navRecord = useStableRecord(pick<NavRoot>(value, NAV_KEYS));
  const frameRecord = useStableRecord(pick<FrameRoot>(value, FRAME_KEYS));
  const libraryRecord = useStableRecord(pick<LibraryRoot>(value, LIBRARY_KEYS));
  const wraps = [
    given(nav, navRecord),
    given(frame, frameRecord),
    given(library, libraryRecord),
    given(account, value.account),
    given(profile, value.profile),
    given(catalogue, value.catalogue),
    given(releases, value.releases),
    given(news, value.news),
    given(collections, value.collections),
    given(community, value.community),
    given(updates, value.updates),
    given(optimize, value.optimize),
    given(share, value.share),
    given(flows, value.flows),
    given(discoverQueue, value.discoverDownloads),
    given(downloads, value.downloads),
    given(pages, value.pages),
    given(roomJoin, value.roomJoin),
    given(orgDefaults, value.orgDefaults),
  ];
  return wraps.reduceRight<ReactNode>((inner, wrap) => wrap(inner), children);
}

/** The root's record handed down at once, as `<RootContext.Provider value={…}>`. */
export const RootContext = { Provider: FeatureProviders } as const;
