// The front end's frame: title bar, navigation rail, one view or two side by side, the confirmation dialog
// and toasts. Each feature gives it one hook; the overlays sit in their slots below the views.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { useConfirmState } from "../controls/confirm";
import { ToastProvider, useToasts } from "../controls/toasts";
import { useThemeFollowers } from "../theme/useTheme";
import { announceFirstConnection, usePresence } from "../presence/usePresence";
import { useKeyringNotice } from "../account/keyringNotice";
import { useGamepad } from "../gamepad/useGamepad";
import { GamepadHints } from "../views/gamepad/HintStrip";
import { OnScreenKeyboard } from "../views/gamepad/OnScreenKeyboard";
import { useLibrary } from "../library/useLibrary";
import { useCoverMap } from "../covers/useCoverMap";
import { useLibraryState } from "../browse/useLibraryState";
import { RootContext, type RootApi } from "../frameState/context";
import { useOpenSeries, useSeriesInputs } from "../frameState/useOpenSeries";
import { inReader } from "../frameState/viewState";
import { viewTitle } from "../frameState/viewCatalogue";
import { ReaderContext } from "../reader/useReaderController";
import { useRootReader } from "../reader/useRootReader";
import { ROOM_OVERLAYS, useRoomRoot } from "./roomInReader";
import { useRemoteCommands } from "../reader/useRemoteCommands";
import { useUpdates } from "../views/updates/useUpdates";
import { BannerStrip } from "../views/updates/BannerStrip";
import { useBanner } from "../updates/useBanner";
import { useMarkersOnShow } from "../notify/markers";
import { WelcomeTour } from "../views/notify/WelcomeTour";
import { useOrganizeRoot } from "../organize/useOrganize";
import { useSharingRoot } from "../opds/useSharingRoot";
import { useShareRoot } from "../share/useShareRoot";
import { useTranslationQueueRoot } from "../translate/useTranslationQueueRoot";
import { useOptimizeRoot } from "../optimize/useOptimizeRoot";
import { useFlowsRoot } from "../flows/useFlowsRoot";
import { useRemoteRoot } from "../remote/useRemoteRoot";
import { useAccountRoot } from "../account/useAccount";
import { useCatalogueRoot } from "../catalog/useCatalogue";
import { mergeCatalogue } from "../catalog/matching";
import type { LibrarySeries } from "../library/types";
import { useReleaseTracker } from "../releases/useReleaseTracker";
import { useNewsRoot } from "../news/useNews";
import { newsBannerEntries } from "../news/newsBanners";
import { useTrackingRoot } from "../tracking/useTrackingRoot";
import { presenceCollections, useCollectionsRoot } from "../collections/useCollections";
import { useContributionCheck } from "../contrib/check";
import { useCommunityRoot } from "../views/profile/useCommunityRoot";
import { coverChoice } from "../covers/useCoverMap";
import { OpeningOverlay } from "../views/reader/OpeningOverlay";
import { OrganizeHost } from "../views/organize/OrganizeHost";
import { usePagesHost } from "../views/pages/usePagesHost";
import { VIEWS, preloadView, viewDef } from "./views";
import { railOrder, readLayout } from "../frameState/railLayout";
import { Rail } from "./rail/Rail";
import { TitleBar } from "./titlebar/TitleBar";
import { useRailMarks } from "./rail/useRailMarks";
import { useShortcutKeys } from "./useShortcutKeys";
import { useStableRecord } from "./useStableRecord";
import { useStartup } from "./useStartup";
import { useViewNav } from "./useViewNav";
import { usePluginsNav } from "./usePluginsNav";
import { useSuwayomiRoot } from "../sources/useSuwayomiRoot";
import { useDownloadsRoot, type DownloadsApi } from "../downloads/useDownloadsRoot";
import { useDiscoverDownloads } from "../discover/queuePort";
import type { CatalogueDownloads } from "../catalog/useCatalogue";
import { isRecent } from "../catalog/updates";
import type { CatalogueSeries } from "../catalog/types";
import { follows } from "../releases/follows";
import type { EnqueueRequest } from "../downloads/model";
import { effectiveTemplate } from "../organize/names";
import { Halves } from "./Halves";
import { useMusicRoot } from "../music/useMusic";
import { useProfileRoot } from "../profiles/useProfileRoot";
import { presenceReading, usePresenceReport } from "../profiles/presence";
import { useFollowNotices } from "../profiles/notices";
import { useProfileAnnouncements } from "../profiles/announcements";
import { startEffectsAudio } from "../controls/effectsAudio";
import { FloatingPlayer } from "../views/music/FloatingPlayer";
import { VideoTile } from "../views/music/VideoTile";

export { ViewBoundary } from "./HalfView";
export { DEFAULT_VERSION } from "./useStartup";

const offeredView = (id: string) => VIEWS.some((v) => v.id === id);
/** LB and RB walk the rail as the user laid it out: the sections it shows, in its order. */
const railSections = () => railOrder(readLayout()).filter((id) => !!viewDef(id));

const AddLibraryDialog = lazy(() => import("../views/addLibrary/AddLibraryDialog"));
const SignInOverlay = lazy(() => import("../views/signIn/SignInOverlay"));
const RankingsDialog = lazy(() =>
  import("../views/social/RankingsDialog").then((m) => ({ default: m.RankingsDialog })),
);
const BadgeCelebration = lazy(() =>
  import("../views/badges/BadgeCelebration").then((m) => ({ default: m.BadgeCelebration })),
);

function App() {
  const { confirmDialog, askConfirm, closeConfirm } = useConfirmState();
  const toasts = useToasts();
  useThemeFollowers();
  const version = useStartup();
  const beforeOpen = useRef<(id: string) => void>(() => {});
  const nav = useViewNav(beforeOpen);
  const { state, active, openView, openSettings } = nav;
  const [addLibraryOpen, setAddLibraryOpen] = useState(false);
  const openAddLibrary = useCallback(() => setAddLibraryOpen(true), []);
  const [railShift, setRailShift] = useState(0);
  const plugins = usePluginsNav(openView);
  const { account, signInShown, hideSignIn, onLinked } = useAccountRoot(toasts.push);
  useSuwayomiRoot({
    toasts,
    openPlugins: plugins.openPlugins,
    pluginsShown: state.halves.a === "plugins" || state.halves.b === "plugins",
    userId: account.user?.id ?? null,
  });
  // The catalogue hands Organize's missing chapters to the download queue, which is made below.
  const downloadsRef = useRef<DownloadsApi | null>(null);
  const catalogueDownloads = useMemo<CatalogueDownloads>(
    () => ({
      downloadMissing: (r, quiet) => downloadsRef.current?.actions.organizeMissing(r, quiet) ?? Promise.resolve(false),
      showDownloads: () => openView("downloads"),
    }),
    [openView],
  );
  const catalogue = useCatalogueRoot(catalogueDownloads);
  const catalogueRef = useRef(catalogue.list);
  catalogueRef.current = catalogue.list;
  const catalogueFeed = useRef(catalogue.feed);
  catalogueFeed.current = catalogue.feed;
  const catalogueList = catalogue.list;
  useContributionCheck(account.user?.id ?? null, toasts.push, catalogue.refresh);
  const joinCatalogue = useCallback((list: LibrarySeries[]) => mergeCatalogue(list, catalogueList), [catalogueList]);
  const library = useLibrary({ setView: openView, askConfirm, toast: toasts.push, join: joinCatalogue });
  const { openSeries, setOpenSeries, showSeries, cur } = useOpenSeries(library, nav, toasts);
  const orgDefaults = useOrganizeRoot(openSeries);
  const { api: updates, dialog: updateDialog } = useUpdates(version, (m) => toasts.push(m, "info"));
  const news = useNewsRoot(!!account.user);
  const collections = useCollectionsRoot(account.user?.id ?? null);
  const profile = useProfileRoot({
    userId: account.user?.id ?? null,
    catalogue: catalogue.list,
    collections: collections.data,
    version,
    toast: toasts.push,
  });
  const openProfile = useCallback(() => {
    if (viewDef("profile")) openView("profile");
  }, [openView]);
  useFollowNotices(account.user?.id ?? null, toasts.push, profile.openReader, profile.reload);
  const badgeParty = useProfileAnnouncements(profile.me, toasts.push, openProfile);
  useEffect(startEffectsAudio, []);
  useKeyringNotice(toasts.push);
  const newsBanners = useMemo(() => newsBannerEntries(news.banners, news.hideBanner), [news.banners, news.hideBanner]);
  const banner = useBanner(updates, state.halves, (m) => toasts.push(m, "info"), newsBanners);
  const strip = useMemo(
    () => (banner.entries.length > 0 ? <BannerStrip entries={banner.entries} onDismiss={banner.dismiss} /> : null),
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
  const downloadDefaults = () => ({
    format: orgDefaults.orgFormat || "cbz",
    nameTemplate: orgDefaults.orgNameTemplate === undefined ? null : effectiveTemplate(orgDefaults.orgNameTemplate),
  });
  const downloads = useDownloadsRoot({
    toasts,
    library,
    openView,
    catalogue: () => catalogueRef.current,
    catalogueVersion: catalogue.list,
    feedVersion: catalogue.feed,
    followed: follows,
    updatedAt: (id) => catalogueFeed.current.updates[id]?.chaptersUpdatedAt,
    updatedRecently: (id) => {
      const f = catalogueFeed.current;
      return isRecent(f.updates[id]?.chaptersUpdatedAt, f.windowDays);
    },
    // Discover is offered only once it is built; until then the toast alone answers.
    openDiscover: () => {
      if (viewDef("discover")) openView("discover");
    },
    withPlan: (s) => catalogue.withPlan(s as CatalogueSeries),
    orgDefaults: downloadDefaults,
  });
  downloadsRef.current = downloads;
  const discoverDownloads = useDiscoverDownloads(downloads, library.series, downloadDefaults);
  const flows = useFlowsRoot({
    library: library.series,
    catalogue: catalogue.list,
    orgDefaults,
    toast: toasts.push,
    downloads: { items: downloads.items, enqueue: (r) => downloads.queue.enqueue(r as EnqueueRequest) },
  });
  const trackerDownloads = useMemo(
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
    signedInId: account.user?.id ?? null,
    downloads: trackerDownloads,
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
  const roomJoin = useRoomRoot({ ctl: reader.ctl, library: library.source, downloads, openView, toasts });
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
  usePresenceReport(account.user?.id ?? null, profileReading);
  const controlTargets = useMemo(() => [downloads.controlTarget], [downloads.controlTarget]);
  const { matcher } = downloads.actions;
  const findOnSource = useCallback(
    (sourceId: string, series: { id?: string | number; title: string }) => matcher.find(sourceId, series),
    [matcher],
  );
  const remoteCatalogue = useCallback(() => catalogueRef.current, []);
  useRemoteRoot({
    library: library.source,
    catalogue: remoteCatalogue,
    flows,
    optimize: optimize.state,
    controlTargets,
    findOnSource,
  });
  const musicOn = useMusicRoot();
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
  const setProfileCard = useCallback(
    (name: string | null) => (name ? openProfileCard(name) : closeProfileCard()),
    [openProfileCard, closeProfileCard],
  );
  const [rankings, setRankings] = useState<string | null>(null);
  const openRankings = useCallback((board?: string) => setRankings(board ?? "chapters"), []);
  const community = useCommunityRoot({
    account,
    openRankings,
    ownName: profile.me?.username || null,
    readerCard: profile.readerCard,
    setReaderCard: setProfileCard,
    catalogue: catalogue.list,
    activeView: active,
    openView,
    discoverOffered: offeredView("discover"),
  });

  const newOnOpen = useMarkersOnShow([state.halves.a, state.halves.b]);

  const userName = community.api.userPage?.name;
  const title = useCallback((id: string) => viewTitle(id, openSeries?.title, userName), [openSeries, userName]);
  const api = useStableRecord<RootApi>({
    version,
    account,
    profile,
    catalogue,
    releases,
    news,
    collections,
    community: community.api,
    askConfirm,
    openView,
    openInOtherHalf: nav.openInOtherHalf,
    closeHalf: nav.closeHalf,
    swapHalves: nav.swapHalves,
    halves: state.halves,
    focused: state.focused,
    activeView: active,
    library,
    libraryView,
    covers,
    openSeries,
    showSeries,
    readerFullscreen,
    setReaderFullscreen: reader.setFullscreen,
    setReaderRemote,
    settingsSection: nav.settingsSection,
    openSettings,
    openAddLibrary,
    openPlugins: plugins.openPlugins,
    pluginsRequest: plugins.pluginsRequest,
    acknowledgePlugins: plugins.acknowledgePlugins,
    newOnOpen,
    seriesInputs,
    updates,
    flows,
    downloads,
    discoverDownloads,
    orgDefaults,
    optimize: optimize.state,
    share,
    pages: pagesHost.api,
    roomJoin,
    promo: strip,
    onPromoHosted: setPromoHosted,
  });

  return (
    <RootContext.Provider value={api}>
      <ReaderContext.Provider value={reader}>
        <div className={`pln-app${fullscreen ? " pln-reader-fullscreen" : ""}`}>
          {!fullscreen && <TitleBar title={title(active)} />}
          <div className="pln-body">
            {!fullscreen && <Rail open={openFromRail} onShift={setRailShift} marks={railMarks} />}
            <div
              className="pln-main-column"
              style={railShift && !fullscreen ? { transform: `translateX(${railShift}px)` } : undefined}
            >
              {!fullscreen && !promoHosted && strip}
              <Halves nav={nav} fullscreen={fullscreen} title={title} />
            </div>
          </div>
        </div>
        {musicOn && !fullscreen && <FloatingPlayer />}
        {musicOn && <VideoTile />}
        {reader.opening && <OpeningOverlay name={reader.opening} />}
        <WelcomeTour
          paused={inReader(state) || !!reader.opening || !reader.filesChecked}
          hasFolder={library.folders.roots.length > 0}
          offered={offeredView}
          openView={openView}
          chooseFolder={library.folders.chooseFolder}
          onError={toasts.error}
          signIn={account.showSignIn}
        />
        {addLibraryOpen && (
          <Suspense fallback={null}>
            <AddLibraryDialog
              onClose={() => setAddLibraryOpen(false)}
              chooseFolder={library.folders.chooseFolder}
              addLibraryFolder={library.folders.addLibraryFolder}
            />
          </Suspense>
        )}
        {signInShown && (
          <Suspense fallback={null}>
            <SignInOverlay account={account} onClose={hideSignIn} onLinked={onLinked} />
          </Suspense>
        )}
        {badgeParty.celebrate.length > 0 && (
          <Suspense fallback={null}>
            <BadgeCelebration badges={badgeParty.celebrate} onDone={badgeParty.done} onSeeBadges={openProfile} />
          </Suspense>
        )}
        <GamepadHints activeView={active} />
        <OnScreenKeyboard />
        {updateDialog}
        <OrganizeHost toasts={toasts} />
        {pagesHost.overlay}
        {downloads.dialogs}
        {community.dialogs}
        {rankings && (
          <Suspense fallback={null}>
            <RankingsDialog
              board={rankings}
              ownName={profile.me?.username ?? ""}
              onClose={() => setRankings(null)}
              openProfile={(name) => {
                setRankings(null);
                community.api.openReader(name);
              }}
            />
          </Suspense>
        )}
        {confirmDialog && (
          <ConfirmDialog key={confirmDialog.id} request={confirmDialog.request} onClose={closeConfirm} />
        )}
      </ReaderContext.Provider>
    </RootContext.Provider>
  );
}

export function Root() {
  return (
    <ToastProvider>
      <App />
    </ToastProvider>
  );
}
