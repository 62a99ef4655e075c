// The front end's frame: title bar, navigation rail, one view or two side by side, the confirmation dialog
// and toasts.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { appVersion, setCloseToTray } from "../api/shell";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { useConfirmState } from "../controls/confirm";
import { installGlobalTooltips } from "../controls/globalTooltips";
import { useThemeFollowers } from "../theme/useTheme";
import { announceFirstConnection, usePresence } from "../presence/usePresence";
import { useGamepad } from "../gamepad/useGamepad";
import { GamepadHints } from "../gamepad/HintStrip";
import { OnScreenKeyboard } from "../gamepad/OnScreenKeyboard";
import { isDesktop } from "../transport/desktop";
import type { LibrarySeries } from "../library/types";
import { useLibrary } from "../library/useLibrary";
import { pushThumbLimit } from "../api/pages";
import { coverChoice, useCoverMap } from "../covers/useCoverMap";
import { useLibraryState } from "../browse/useLibraryState";
import { useBackendEvent } from "../transport/events";
import { deleteSeriesFlow, markSeriesRead, setSeriesOverrides } from "../library/seriesActions";
import { withDisplay } from "../library/series";
import { useVolumeRows } from "../library/useVolumeRows";
import { RootContext, type RootApi, type SeriesInputs } from "../frameState/context";
import { HalfView } from "./HalfView";
import { routeRemoteCommand, type ReaderRemote, type RemoteCommand } from "../reader/remoteCommands";
import { handleShortcut } from "../frameState/shortcuts";
import { clampRatio, readSplitRatio } from "./split";
import { SplitDivider } from "./SplitDivider";
import {
  activeView,
  closeHalf as navClose,
  focusHalf as navFocus,
  INITIAL_VIEW_STATE,
  inReader,
  isSplit,
  openInOtherHalf as navOpenInOtherHalf,
  openView as navOpen,
  PLACEHOLDER,
  swapHalves as navSwap,
  type Half,
  type ViewState,
} from "../frameState/viewState";
import { readFlag } from "../store/storage";
import { CLOSE_TO_TRAY_KEY, START_MINIMIZED_KEY } from "../store/keys";
import { ToastProvider, useToasts } from "../controls/toasts";
import { viewTitle } from "../frameState/viewCatalogue";
import { VIEWS, preloadView, viewDef } from "./views";
import { Rail } from "./rail/Rail";
import { TitleBar, windowAction } from "./titlebar/TitleBar";
import { OpeningOverlay } from "../views/reader/OpeningOverlay";
import { ReaderContext } from "../reader/useReaderController";
import { useRootReader } from "../reader/useRootReader";
import { useUpdates } from "../updates/useUpdates";
import { BannerStrip } from "../updates/BannerStrip";
import { bannerEntries, visibleEntries } from "../updates/bannerEntries";
import { useMarkersOnShow } from "../notify/markers";
import { WelcomeTour } from "../notify/WelcomeTour";
import { OrganizeHost } from "../views/organize/OrganizeHost";
import { usePagesHost } from "../views/pages/usePagesHost";
import { configureOrganize, organizeState } from "../organize/useOrganize";
import { logActivity } from "../notify/activity";
import { logActivity as logRemoteActivity } from "../opds/activityLog";
import { useSharingRoot } from "../opds/useSharingRoot";
import { useJobQueue } from "../jobs/jobQueue";
import { OptimizeState } from "../optimize/optimizeState";
import { useFlowEngine } from "../flows/useFlowEngine";
import type { EngineInputs } from "../flows/engine";
import { getDownloadRoot } from "../library/roots";
import { readJson } from "../store/storage";
import { PREFERRED_SOURCES_KEY } from "../store/keys";

export { ViewBoundary } from "./HalfView";

export const DEFAULT_VERSION = __PAGELIN_VERSION__;

const offeredView = (id: string) => VIEWS.some((v) => v.id === id);

const AddLibraryDialog = lazy(() => import("../views/addLibrary/AddLibraryDialog"));

// Until online sources land, a flow's download step has no queue to hand its series to.
const NO_DOWNLOADS: EngineInputs["downloads"] = {
  items: [],
  enqueue: () => {
    throw new Error("Connect Suwayomi (Plugins) to fetch the missing chapters.");
  },
};

function preferredSources(): string[] {
  const v = readJson(PREFERRED_SOURCES_KEY);
  return Array.isArray(v) ? v.map(String) : [];
}

function App() {
  const [state, setStateRaw] = useState<ViewState>(INITIAL_VIEW_STATE);
  const live = useRef(state);
  const setState = useCallback((s: ViewState) => {
    live.current = s;
    setStateRaw(s);
  }, []);
  const [version, setVersion] = useState(DEFAULT_VERSION);
  const [ratio, setRatio] = useState(readSplitRatio);
  const [openSeries, setOpenSeries] = useState<LibrarySeries | null>(null);
  const [keptDiscover, setKeptDiscover] = useState<{ a: boolean; b: boolean }>({ a: false, b: false });
  const readerRemote = useRef<ReaderRemote | null>(null);
  const [addLibraryOpen, setAddLibraryOpen] = useState(false);
  const openAddLibrary = useCallback(() => setAddLibraryOpen(true), []);
  const mainRef = useRef<HTMLElement>(null);
  const [mainWidth, setMainWidth] = useState(0);
  const [railShift, setRailShift] = useState(0);
  const [settingsSection, setSettingsSection] = useState<{ id: string } | null>(null);
  const { confirmDialog, askConfirm, closeConfirm } = useConfirmState();
  const toasts = useToasts();
  useThemeFollowers();
  // The Organize state reads the open series for its volume plan.
  const openSeriesRef = useRef(openSeries);
  openSeriesRef.current = openSeries;
  useEffect(() => configureOrganize({ openSeries: () => openSeriesRef.current }), []);
  const { api: updates, dialog: updateDialog } = useUpdates(version, (m) => toasts.push(m, "info"));
  const [bannerTick, setBannerTick] = useState(0);

  // The Optimize state lives as long as the window: its runs, results and settings outlast the view.
  const toastRef = useRef(toasts.push);
  toastRef.current = toasts.push;
  const [optimize] = useState(
    () =>
      new OptimizeState({
        toast: (text, kind) => toastRef.current(text, kind),
        askConfirm,
        logActivity: (kind, title, detail) => {
          logActivity(kind, { title, detail });
          logRemoteActivity(kind, title, detail);
        },
      }),
  );
  const optimizeBusy = useSyncExternalStore(optimize.subscribe, () => optimize.busy);
  const jobs = useJobQueue();
  const currentSeries = useRef<LibrarySeries | null>(null);

  const openView = useCallback(
    (id: string) => {
      // However the view is reached, a first visit starts on the current series.
      if (id === "optimize") optimize.seedFromSeries(currentSeries.current);
      setState(navOpen(live.current, id));
    },
    [setState, optimize],
  );
  const openInOtherHalf = useCallback(
    (go: () => void) => navOpenInOtherHalf(() => live.current, setState, go),
    [setState],
  );
  const closeHalf = useCallback((h: Half) => setState(navClose(live.current, h)), [setState]);
  const swapHalves = useCallback(() => setState(navSwap(live.current)), [setState]);
  const focusHalf = useCallback((h: Half) => setState(navFocus(live.current, h)), [setState]);
  const showSeries = useCallback(
    (series: LibrarySeries, view: "series" | "reader" = "series") => {
      setOpenSeries(series);
      openView(view);
    },
    [openView],
  );

  const library = useLibrary({ setView: openView, askConfirm, toast: toasts.push });
  useSharingRoot({ roots: library.folders.roots, series: library.source });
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
  const sourceRef = useRef(library.source);
  sourceRef.current = library.source;
  currentSeries.current = openSeries ?? library.source.find((s) => !!s.path) ?? null;
  useEffect(() => optimize.setLibrary(library.source), [optimize, library.source]);
  useEffect(() => optimize.setCurrentSeries(openSeries), [optimize, openSeries]);
  const optimizeShown = [state.halves.a, state.halves.b].some((v) => v === "optimize" || v === "share");
  useEffect(() => optimize.setVisible(optimizeShown), [optimize, optimizeShown]);
  const railMarks = useMemo(
    () => ({
      optimize: { spinning: optimizeBusy || jobs.some((j) => j.kind === "optimize") },
      pages: { spinning: jobs.some((j) => j.kind === "page_edit"), spinTitle: "Saving page edits" },
    }),
    [optimizeBusy, jobs],
  );

  const openSettings = useCallback(
    (section?: string) => {
      setSettingsSection(section ? { id: section } : null);
      openView("settings");
    },
    [openView],
  );

  // The open series as the list holds it now: marks and rescans change the record, not its identity.
  const cur = useMemo(() => {
    if (!openSeries) return null;
    const { source } = library;
    return (
      source.find((s) => s.id === openSeries.id) ??
      (openSeries.path ? source.find((s) => s.path === openSeries.path) : undefined) ??
      null
    );
  }, [openSeries, library]);
  const volumes = useVolumeRows(cur, library.seriesVolumes, library.setSeriesVolumes);
  const seriesOnScreen = state.halves.a === "series" || state.halves.b === "series";

  // A series that left the library (deleted or gone from disk) takes its view with it.
  useEffect(() => {
    if (!openSeries || cur || !seriesOnScreen || !library.loaded || library.folders.scanning) return;
    setOpenSeries(null);
    const s = live.current;
    const half: Half = s.halves.a === "series" ? "a" : "b";
    const other = s.halves[half === "a" ? "b" : "a"];
    setState(
      other === "library" ? navClose(s, half) : { ...s, halves: { ...s.halves, [half]: "library" }, focused: half },
    );
    toasts.push("That series is no longer on disk — it was removed from the library.", "info");
  }, [openSeries, cur, seriesOnScreen, library.loaded, library.folders.scanning, setState, toasts]);

  const { orgFormat, orgNameTemplate } = organizeState().get();
  const orgDefaults = useMemo(() => ({ orgFormat, orgNameTemplate }), [orgFormat, orgNameTemplate]);
  const flows = useFlowEngine({
    downloads: NO_DOWNLOADS,
    catalog: [],
    library: library.source.map((s) => ({
      title: s.title,
      path: s.path,
      catalogId: (s.catalogId as string | number | null | undefined) ?? null,
    })),
    preferredSources: preferredSources(),
    orgDefaults,
    downloadRoot: getDownloadRoot(),
    onToast: (m, kind) => void toasts.push(m, kind),
  });

  const active = activeView(state);
  const activeRef = useRef(active);
  activeRef.current = active;
  // Reader position, volume, downloads and collections join in as those features land.
  usePresence({
    view: active,
    series: openSeries,
    reader: null,
    volume: null,
    activeDownloads: 0,
    collections: [],
    onFirstConnect: () => announceFirstConnection(toasts, () => openSettings("discord")),
  });
  useGamepad({
    toasts,
    activeView: active,
    sections: VIEWS.map((v) => v.id),
    openView,
    openSettings: () => openSettings("controller"),
  });
  const split = isSplit(state);

  const setReaderRemote = useCallback((r: ReaderRemote | null) => {
    readerRemote.current = r;
  }, []);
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
  });
  const readerFullscreen = reader.state.readerFullscreen;
  const { ctl: readerCtl } = reader;

  const seriesInputs = useMemo<SeriesInputs | null>(() => {
    if (!cur) return null;
    const { setSource, folders } = library;
    return {
      cur: { ...withDisplay(cur), ...coverChoice(cur, cur.path ? covers[cur.path] : undefined) },
      volumes,
      rescanning: folders.scanning,
      goLibrary: () => openView("library"),
      goReader: () => readerCtl.goReader(),
      onOpenChapter: (i) => readerCtl.openReaderAt(i),
      onOpenVolume: (start) => readerCtl.openReaderVolume(start),
      onMarkRead: () => cur.path && markSeriesRead([cur.path], true, library.source, setSource),
      onMarkUnread: () => cur.path && markSeriesRead([cur.path], false, library.source, setSource),
      onSetVolOverrides: (o) => setSeriesOverrides(cur, o, setSource),
      onRescan: () => void folders.rescanOne(cur),
      onDelete: () =>
        void deleteSeriesFlow([cur], {
          askConfirm,
          roots: folders.roots,
          setSource,
          toast: toasts.push,
          after: () => {
            if (folders.roots[0]) void folders.refreshLibBytes(folders.roots[0]);
            setOpenSeries(null);
            openView("library");
          },
        }),
    };
  }, [cur, covers, volumes, library, readerCtl, openView, askConfirm, toasts]);
  const setReaderFullscreen = useCallback(
    (on: boolean) => {
      if (on !== readerCtl.getState().readerFullscreen) readerCtl.setFullscreenReader();
    },
    [readerCtl],
  );
  const fullscreen = readerFullscreen && inReader(state);

  useEffect(() => {
    // Start-up actions, each independent of the others.
    pushThumbLimit();
    if (isDesktop) {
      appVersion()
        .then((v) => typeof v === "string" && v && setVersion(v))
        .catch(() => {});
      setCloseToTray(readFlag(CLOSE_TO_TRAY_KEY, true));
      if (readFlag(START_MINIMIZED_KEY, false)) windowAction("minimize");
    }
    if (!navigator.webdriver) return installGlobalTooltips();
  }, []);

  useBackendEvent<RemoteCommand>("remote:command", (cmd) =>
    routeRemoteCommand(cmd, {
      activeView: activeRef.current,
      openSeriesById: (id) => {
        const found = sourceRef.current.find((s) => s.id === id);
        if (found) showSeries(found, "reader");
        return !!found;
      },
      reader: readerRemote.current,
      toast: (m) => toasts.push(m),
    }),
  );

  useEffect(() => {
    const offered = new Set(VIEWS.map((v) => v.id));
    // Number keys enter views the way the rail does, so 1 also starts the library at the top.
    const onKey = (e: KeyboardEvent) =>
      void handleShortcut(e, { activeView: activeRef.current, openView: openFromRail, offered });
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openFromRail]);

  useEffect(() => {
    const el = mainRef.current;
    if (!el) return;
    const measure = () => setMainWidth(el.getBoundingClientRect().width);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  useEffect(() => {
    if (!viewDef("discover")) return;
    for (const h of ["a", "b"] as const)
      if (state.halves[h] === "discover" && !keptDiscover[h]) setKeptDiscover((k) => ({ ...k, [h]: true }));
  }, [state, keptDiscover]);

  useEffect(() => {
    if (active !== "settings" && !(state.halves.a === "settings" || state.halves.b === "settings"))
      setSettingsSection(null);
  }, [active, state]);

  const promotions =
    state.halves.a === "library" ||
    state.halves.a === "discover" ||
    state.halves.b === "library" ||
    state.halves.b === "discover";
  const { pending: pendingUpdate, offer: offerUpdate } = updates;
  const banner = useMemo(
    () =>
      visibleEntries(
        bannerEntries(pendingUpdate, () => void offerUpdate(pendingUpdate!).then((m) => toasts.push(m, "info"))),
        promotions,
      ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [pendingUpdate, offerUpdate, promotions, bannerTick],
  );

  const newOnOpen = useMarkersOnShow([state.halves.a, state.halves.b]);

  const title = useCallback((id: string) => viewTitle(id, openSeries?.title), [openSeries]);
  const api = useMemo<RootApi>(
    () => ({
      version,
      askConfirm,
      openView,
      openInOtherHalf,
      closeHalf,
      swapHalves,
      halves: state.halves,
      focused: state.focused,
      activeView: active,
      library,
      libraryView,
      covers,
      openSeries,
      showSeries,
      readerFullscreen,
      setReaderFullscreen,
      setReaderRemote,
      settingsSection,
      openSettings,
      openAddLibrary,
      newOnOpen,
      seriesInputs,
      updates,
      flows,
      orgDefaults,
      optimize,
      pages: pagesHost.api,
    }),
    [
      pagesHost.api,
      flows,
      orgDefaults,
      updates,
      version,
      askConfirm,
      openView,
      openInOtherHalf,
      closeHalf,
      swapHalves,
      state,
      active,
      library,
      libraryView,
      covers,
      openSeries,
      showSeries,
      readerFullscreen,
      setReaderFullscreen,
      setReaderRemote,
      settingsSection,
      openSettings,
      openAddLibrary,
      newOnOpen,
      seriesInputs,
      optimize,
    ],
  );

  const shown = clampRatio(ratio, mainWidth);
  const halfProps = (h: Half) => {
    const view = state.halves[h]!;
    const widthShare = !split || fullscreen ? undefined : h === "a" ? shown : 1 - shown;
    return {
      half: h,
      view,
      title: title(view),
      split,
      focused: state.focused === h,
      fullscreen,
      keepDiscover: keptDiscover[h],
      style: widthShare === undefined ? undefined : { flexBasis: `${widthShare * 100}%` },
      onFocus: () => focusHalf(h),
      onSwap: swapHalves,
      onClose: () => closeHalf(h),
    };
  };

  return (
    <RootContext.Provider value={api}>
      <ReaderContext.Provider value={reader}>
        <div className={`pln-app${fullscreen ? " pln-reader-fullscreen" : ""}`}>
          {!fullscreen && <TitleBar title={title(active)} />}
          <div className="pln-body">
            {!fullscreen && (
              <Rail
                open={openFromRail}
                onShift={setRailShift}
                marks={{ ...railMarks, flows: { spinning: flows.busy, spinTitle: "A flow is running" } }}
              />
            )}
            <div
              className="pln-main-column"
              style={railShift && !fullscreen ? { transform: `translateX(${railShift}px)` } : undefined}
            >
              {!fullscreen && banner.length > 0 && (
                <BannerStrip entries={banner} onDismiss={() => setBannerTick((t) => t + 1)} />
              )}
              <main ref={mainRef} className={`pln-main${split ? " pln-main-split" : ""}`}>
                <HalfView {...halfProps("a")} />
                {split && state.halves.b !== PLACEHOLDER && (
                  <>
                    {!fullscreen && <SplitDivider ratio={shown} setRatio={setRatio} container={mainRef} />}
                    <HalfView {...halfProps("b")} />
                  </>
                )}
              </main>
            </div>
          </div>
        </div>
        {reader.opening && <OpeningOverlay name={reader.opening} />}
        <WelcomeTour
          paused={inReader(state) || !!reader.opening || !reader.filesChecked}
          hasFolder={library.folders.roots.length > 0}
          offered={offeredView}
          openView={openView}
          chooseFolder={library.folders.chooseFolder}
          onError={toasts.error}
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
        <GamepadHints activeView={active} />
        <OnScreenKeyboard />
        {updateDialog}
        <OrganizeHost toasts={toasts} openTitle={openSeries?.title ?? null} />
        {pagesHost.overlay}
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
