// The frame's features for the whole run: each feature's root hook, called once in a fixed order, with the few
// ports that cross between them (`frameState/ports.ts`) wired here, and what each feature hands the views in its
// own context (`frameState/context.ts`).
import { createElement, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useConfirmState } from "../controls/confirm";
import { useToasts } from "../controls/toasts";
import { startEffectsAudio } from "../controls/effectsAudio";
import { useThemeFollowers } from "../theme/useTheme";
import { announceFirstConnection, usePresence } from "../presence/usePresence";
import { useKeyringNotice } from "../account/keyringNotice";
import { useAccountRoot } from "../account/useAccount";
import { useGamepad } from "../gamepad/useGamepad";
import { useLibrary } from "../library/useLibrary";
import type { LibrarySeries } from "../library/types";
import { coverChoice, useCoverMap } from "../covers/useCoverMap";
import { useLibraryState } from "../browse/useLibraryState";
import type { FeatureValues, FrameRoot, LibraryRoot, NavRoot } from "../frameState/context";
import { useStableRecord } from "./useStableRecord";
import type {
  CataloguePort,
  DownloadDefaults,
  FlowDownloads,
  OpenPorts,
  ProfileCardPort,
  QueuePort,
  ReleaseDownloads,
} from "../frameState/ports";
import { useOpenSeries, useSeriesInputs } from "../frameState/useOpenSeries";
import { inReader } from "../frameState/viewState";
import { viewTitle } from "../frameState/viewCatalogue";
import { railOrder, readLayout } from "../frameState/railLayout";
import { useRootReader } from "../reader/useRootReader";
import { useRemoteCommands } from "../reader/useRemoteCommands";
import { useUpdates } from "../views/updates/useUpdates";
import { BannerStrip } from "../views/updates/BannerStrip";
import { useBanner } from "../updates/useBanner";
import { useMarkersOnShow } from "../notify/markers";
import { useOrganizeRoot } from "../organize/useOrganize";
import { effectiveTemplate } from "../organize/names";
import { useSharingRoot } from "../opds/useSharingRoot";
import { useShareRoot } from "../share/useShareRoot";
import { useTranslationQueueRoot } from "../translate/useTranslationQueueRoot";
import { useOptimizeRoot } from "../optimize/useOptimizeRoot";
import { useFlowsRoot } from "../flows/useFlowsRoot";
import { useRemoteRoot } from "../remote/useRemoteRoot";
import { useCatalogueRoot, type CatalogueApi } from "../catalog/useCatalogue";
import { mergeCatalogue } from "../catalog/matching";
import { isRecent } from "../catalog/updates";
import type { CatalogueSeries } from "../catalog/types";
import { useReleaseTracker } from "../releases/useReleaseTracker";
import { follows } from "../releases/follows";
import { useNewsRoot } from "../news/useNews";
import { newsBannerEntries } from "../news/newsBanners";
import { useTrackingRoot } from "../tracking/useTrackingRoot";
import { presenceCollections, useCollectionsRoot } from "../collections/useCollections";
import { useContributionCheck } from "../contrib/check";
import { useCommunityRoot } from "../views/profile/useCommunityRoot";
import { useSuwayomiRoot } from "../sources/useSuwayomiRoot";
import { useDownloadsRoot, type DownloadsApi } from "../downloads/useDownloadsRoot";
import type { EnqueueRequest } from "../downloads/model";
import { useDiscoverDownloads } from "../discover/queuePort";
import { useMusicSwitchRoot } from "../music/switch";
import { useProfileRoot } from "../profiles/useProfileRoot";
import { presenceReading, usePresenceReport } from "../profiles/presence";
import { useFollowNotices } from "../profiles/notices";
import { useProfileAnnouncements } from "../profiles/announcements";
import { usePagesHost } from "../views/pages/usePagesHost";
import { ROOM_OVERLAYS, useRoomRoot } from "./roomInReader";
import { useRailMarks } from "./rail/useRailMarks";
import { useShortcutKeys } from "./useShortcutKeys";
import { useStartup } from "./useStartup";
import { useViewNav } from "./useViewNav";
import { usePluginsNav } from "./usePluginsNav";
import { preloadView, VIEWS, viewDef } from "./views";

export const offeredView = (id: string) => VIEWS.some((v) => v.id === id);
/** LB and RB walk the rail as the user laid it out: the sections it shows, in its order. */
const railSections = () => railOrder(readLayout()).filter((id) => !!viewDef(id));

/** The catalogue as it is now, for features that read it at call time. */
function useCataloguePort(catalogue: CatalogueApi): CataloguePort {
  const live = useRef(catalogue);
  live.current = catalogue;
  return useMemo(
    () => ({
      list: () => live.current.list,
      feed: () => live.current.feed,
      updatedAt: (id) => live.current.feed.updates[id]?.chaptersUpdatedAt,
      updatedRecently: (id) => {
        const f = live.current.feed;
        return isRecent(f.updates[id]?.chaptersUpdatedAt, f.windowDays);
      },
    }),
    [],
  );
}

/** The queue's port for the catalogue, made before the queue: it reaches the queue through `queue`. */
function useQueuePort(open: Pick<OpenPorts, "openDownloads">) {
  const queue = useRef<DownloadsApi | null>(null);
  const port = useMemo<QueuePort>(
    () => ({
      downloadMissing: (r, quiet) => queue.current?.actions.organizeMissing(r, quiet) ?? Promise.resolve(false),
      showDownloads: open.openDownloads,
    }),
    [open.openDownloads],
  );
  return { queue, port };
}

const flowDownloads = (d: DownloadsApi): FlowDownloads => ({
  items: d.items,
  enqueue: (r) => d.queue.enqueue(r as EnqueueRequest),
});

export function useFeatureRoots() {
  const { confirmDialog, askConfirm, closeConfirm } = useConfirmState();
  const toasts = useToasts();
  useThemeFollowers();
  const version = useStartup();
  const beforeOpen = useRef<(id: string) => void>(() => {});
  const nav = useViewNav(beforeOpen);
  const { state, active, openView, openSettings } = nav;
  const [addLibraryOpen, setAddLibraryOpen] = useState(false);
  const [rankings, setRankings] = useState<string | null>(null);
  const open = useMemo<OpenPorts>(
    () => ({
      openView,
      openDownloads: () => openView("downloads"),
      openDiscover: () => {
        if (viewDef("discover")) openView("discover");
      },
      openProfile: () => {
        if (viewDef("profile")) openView("profile");
      },
      openRankings: (board) => setRankings(board ?? "chapters"),
      openAddLibrary: () => setAddLibraryOpen(true),
    }),
    [openView],
  );
  const plugins = usePluginsNav(openView);
  const { account, signInShown, hideSignIn, onLinked } = useAccountRoot(toasts.push);
  const userId = account.user?.id ?? null;
  useSuwayomiRoot({
    toasts,
    openPlugins: plugins.openPlugins,
    pluginsShown: state.halves.a === "plugins" || state.halves.b === "plugins",
    userId,
  });
  const queuePort = useQueuePort(open);
  const catalogue = useCatalogueRoot(queuePort.port);
  const cataloguePort = useCataloguePort(catalogue);
  const catalogueList = catalogue.list;
  useContributionCheck(userId, toasts.push, catalogue.refresh);
  const joinCatalogue = useCallback((list: LibrarySeries[]) => mergeCatalogue(list, catalogueList), [catalogueList]);
  const library = useLibrary({ setView: openView, askConfirm, toast: toasts.push, join: joinCatalogue });
  const { openSeries, setOpenSeries, showSeries, cur } = useOpenSeries(library, nav, toasts);
  const orgDefaults = useOrganizeRoot(openSeries);
  const { api: updates, dialog: updateDialog } = useUpdates(version, (m) => toasts.push(m, "info"));
  const news = useNewsRoot(!!account.user);
  const collections = useCollectionsRoot(userId);
  const profile = useProfileRoot({
    userId,
    catalogue: catalogue.list,
    collections: collections.data,
    version,
    toast: toasts.push,
  });
  useFollowNotices(userId, toasts.push, profile.openReader, profile.reload);
  const badgeParty = useProfileAnnouncements(profile.me, toasts.push, open.openProfile);
  useEffect(startEffectsAudio, []);
  useKeyringNotice(toasts.push);
  const newsBanners = useMemo(() => newsBannerEntries(news.banners, news.hideBanner), [news.banners, news.hideBanner]);
  const banner = useBanner(updates, state.halves, (m) => toasts.push(m, "info"), newsBanners);
  const strip = useMemo(
    () =>
      banner.entries.length > 0
        ? createElement(BannerStrip, { entries: banner.entries, onDismiss: banner.dismiss })
        : null,
    [banner.entries, banner.dismiss],
  );
  // The library's spotlight draws the strip while it shows; the root draws it everywhere else.
  const [promoHosted, setPromoHosted] = useState(false);
  const optimize = useOptimizeRoot({
    toast: toasts.push,
    askConfirm,
    library: library.source,
    openSeries,
    halves: state.halves,
  });
  beforeOpen.current = optimize.beforeOpen;
  useSharingRoot({ roots: library.folders.roots, series: library.source });
  useTranslationQueueRoot();
  const rootInfo = library.folders.rootInfo;
  const isWebdav = useCallback((root: string | undefined) => !!root && rootInfo[root]?.fs === "webdav", [rootInfo]);
  const covers = useCoverMap(library.source, isWebdav);
  const pagesHost = usePagesHost({ library, toasts, askConfirm });
  const libraryView = useLibraryState({ library, covers, askConfirm, toasts, showSeries });
  // The rail's Library entry starts at the top of all folders.
  const openFromRail = useCallback(
    (id: string) => {
      if (id === "library") {
        libraryView.scroll.current = 0;
        library.folders.setSelectedRoot(null);
      }
      openView(id);
    },
    [openView, libraryView.scroll, library.folders],
  );
  const downloadDefaults = (): DownloadDefaults => ({
    format: orgDefaults.orgFormat || "cbz",
    nameTemplate: orgDefaults.orgNameTemplate === undefined ? null : effectiveTemplate(orgDefaults.orgNameTemplate),
  });
  const downloads = useDownloadsRoot({
    toasts,
    library,
    openView,
    catalogue: cataloguePort.list,
    catalogueVersion: catalogue.list,
    feedVersion: catalogue.feed,
    followed: follows,
    updatedAt: cataloguePort.updatedAt,
    updatedRecently: cataloguePort.updatedRecently,
    openDiscover: open.openDiscover,
    withPlan: (s) => catalogue.withPlan(s as CatalogueSeries),
    orgDefaults: downloadDefaults,
  });
  queuePort.queue.current = downloads;
  const discoverDownloads = useDiscoverDownloads(downloads, library.series, downloadDefaults);
  const flows = useFlowsRoot({
    library: library.series,
    catalogue: catalogue.list,
    orgDefaults,
    toast: toasts.push,
    downloads: flowDownloads(downloads),
  });
  const releaseDownloads = useMemo<ReleaseDownloads>(
    () => ({
      items: downloads.items,
      queueNewChapters: downloads.actions.queueNewChapters,
      completeVolumesOnly: downloads.actions.completeVolumesOnly,
    }),
    [downloads.items, downloads.actions],
  );
  const releases = useReleaseTracker({
    library: library.series,
    catalogue,
    signedInId: userId,
    downloads: releaseDownloads,
    covers: (s) => coverChoice(s, s.path ? covers[s.path] : undefined).coverImage,
    toast: toasts.push,
    openView,
  });
  const shareShown = state.halves.a === "share" || state.halves.b === "share";
  const readerFocused = state.halves[state.focused] === "reader";

  useGamepad({
    toasts,
    activeView: active,
    sections: railSections,
    openView,
    openSettings: () => openSettings("controller"),
  });

  const setReaderRemote = useRemoteCommands({
    activeView: active,
    library: library.source,
    showSeries,
    toast: (m) => toasts.push(m),
  });
  // The reader controller lives here for the whole run; it acts only while a half shows the reader.
  const reader = useRootReader({
    openSeries,
    library,
    view: inReader(state) ? "reader" : active,
    activeView: active,
    openView,
    showSeries,
    setReaderRemote,
    toast: toasts.push,
    preloadReader: () => preloadView("reader"),
    overlays: ROOM_OVERLAYS,
  });
  const room = useRoomRoot({ ctl: reader.ctl, library: library.source, downloads, openView, toasts });
  const roomJoin = room.join;
  const shownCollections = useMemo(
    () => presenceCollections(collections.data, library.series),
    [collections.data, library.series],
  );
  usePresence({
    view: active,
    series: openSeries,
    reader: reader.place.reader,
    volume: reader.place.volume,
    activeDownloads: downloads.pending,
    collections: shownCollections,
    onFirstConnect: () => announceFirstConnection(toasts, () => openSettings("discord")),
  });
  const readingTitle = inReader(state) ? (reader.series?.title ?? null) : null;
  const profileReading = useMemo(() => presenceReading(readingTitle, catalogueList), [readingTitle, catalogueList]);
  usePresenceReport(userId, profileReading);
  const controlTargets = useMemo(() => [downloads.controlTarget], [downloads.controlTarget]);
  const { matcher } = downloads.actions;
  const findOnSource = useCallback(
    (sourceId: string, series: { id?: string | number; title: string }) => matcher.find(sourceId, series),
    [matcher],
  );
  useRemoteRoot({
    library: library.source,
    catalogue: cataloguePort.list,
    flows,
    optimize: optimize.state,
    controlTargets,
    findOnSource,
  });
  const musicOn = useMusicSwitchRoot();
  const readerFullscreen = reader.state.readerFullscreen;
  const { ctl: readerCtl } = reader;
  const share = useShareRoot({
    roots: library.folders.roots,
    toasts,
    shareShown,
    readerFocused,
    reloadReaderChapters: readerCtl.reloadReaderChapters,
    openView,
  });
  const railMarks = useRailMarks(optimize.busy, flows.busy, share.running, downloads.pending);
  const seriesInputs = useSeriesInputs({
    cur,
    covers,
    library,
    readerCtl,
    openView,
    askConfirm,
    toasts,
    setOpenSeries,
    openSendTarget: share.openSendTarget,
    downloads,
    roomJoin,
    requestPlans: catalogue.requestPlans,
  });
  const fullscreen = readerFullscreen && inReader(state);
  useTrackingRoot({
    library: library.series,
    catalogue: catalogue.list,
    openSeries: cur,
    volumes: seriesInputs?.volumes,
  });

  useShortcutKeys(active, openFromRail);
  const { openReader: openProfileCard, closeReader: closeProfileCard } = profile;
  const setReaderCard = useCallback(
    (name: string | null) => (name ? openProfileCard(name) : closeProfileCard()),
    [openProfileCard, closeProfileCard],
  );
  const profileCard: ProfileCardPort = { readerCard: profile.readerCard, setReaderCard };
  const community = useCommunityRoot({
    account,
    openRankings: open.openRankings,
    ownName: profile.me?.username || null,
    ...profileCard,
    catalogue: catalogue.list,
    activeView: active,
    openView,
    discoverOffered: offeredView("discover"),
  });

  const newOnOpen = useMarkersOnShow([state.halves.a, state.halves.b]);

  const userName = community.api.userPage?.name;
  const title = useCallback((id: string) => viewTitle(id, openSeries?.title, userName), [openSeries, userName]);
  const navRoot = useStableRecord<NavRoot>({
    openView,
    openInOtherHalf: nav.openInOtherHalf,
    closeHalf: nav.closeHalf,
    swapHalves: nav.swapHalves,
    halves: state.halves,
    focused: state.focused,
    activeView: active,
    settingsSection: nav.settingsSection,
    openSettings,
    openAddLibrary: open.openAddLibrary,
    openPlugins: plugins.openPlugins,
    pluginsRequest: plugins.pluginsRequest,
    acknowledgePlugins: plugins.acknowledgePlugins,
    newOnOpen,
  });
  const frameRoot = useStableRecord<FrameRoot>({ version, askConfirm, promo: strip, onPromoHosted: setPromoHosted });
  const libraryRoot = useStableRecord<LibraryRoot>({
    library,
    libraryView,
    covers,
    openSeries,
    showSeries,
    seriesInputs,
  });
  const features: FeatureValues = {
    nav: navRoot,
    frame: frameRoot,
    library: libraryRoot,
    account,
    profile,
    catalogue,
    releases,
    news,
    collections,
    community: community.api,
    updates,
    optimize: optimize.state,
    share,
    flows,
    discoverQueue: discoverDownloads,
    downloads,
    pages: pagesHost.api,
    roomJoin,
    orgDefaults,
  };

  return {
    features,
    reader,
    nav,
    title,
    fullscreen,
    openFromRail,
    railMarks,
    /** The banner strip where no view's spotlight hosts it. */
    strip: promoHosted ? null : strip,
    musicOn,
    confirm: { dialog: confirmDialog, close: closeConfirm },
    addLibrary: { shown: addLibraryOpen, close: () => setAddLibraryOpen(false) },
    signIn: { shown: signInShown, hide: hideSignIn, onLinked },
    badgeParty,
    openProfile: open.openProfile,
    rankings: {
      board: rankings,
      ownName: profile.me?.username ?? "",
      close: () => setRankings(null),
      openReader: community.api.openReader,
    },
    dialogs: {
      update: updateDialog,
      pages: pagesHost.overlay,
      downloads: downloads.dialogs,
      community: community.dialogs,
      room: room.root,
    },
  };
}

export type FeatureRoots = ReturnType<typeof useFeatureRoots>;
