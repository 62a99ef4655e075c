// The front end's frame: title bar, navigation rail, one view or two side by side, the confirmation dialog
// and toasts.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { setCloseToTray } from "../api/shell";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { useConfirmState } from "../controls/confirm";
import { installGlobalTooltips } from "../controls/globalTooltips";
import { useThemeFollowers } from "../theme/useTheme";
import { announceFirstConnection, usePresence } from "../presence/usePresence";
import { useGamepad } from "../gamepad/useGamepad";
import { GamepadHints } from "../gamepad/HintStrip";
import { OnScreenKeyboard } from "../gamepad/OnScreenKeyboard";
import { isDesktop, loadShellModule } from "./bridge";
import { DropdownSelect } from "../controls/DropdownSelect";
import type { LibrarySeries } from "../library/types";
import { useLibrary } from "../library/useLibrary";
import { pushThumbLimit } from "../api/pages";
import { coverChoice, useCoverMap } from "../covers/useCoverMap";
import { useLibraryState } from "../views/library/useLibraryState";
import { useBackendEvent } from "./command";
import { deleteSeriesFlow, markSeriesRead, setSeriesOverrides } from "../library/seriesActions";
import { withDisplay } from "../library/series";
import { useVolumeRows } from "../views/series/useVolumeRows";
import { RootContext, type RootApi, type SeriesInputs } from "./context";
import { HalfView } from "./HalfView";
import { routeRemoteCommand, type ReaderRemote, type RemoteCommand } from "./remoteCommands";
import { handleShortcut } from "./shortcuts";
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
} from "./viewState";
import { readFlag } from "./storage";
import { SysMeter } from "./SysMeter";
import { ToastProvider, useToasts } from "./toasts";
import { SPLIT_PICKER_ORDER, VIEWS, viewDef, viewTitle } from "./views";
import { OpeningOverlay } from "../views/reader/OpeningOverlay";
import { ReaderContext } from "../reader/useReaderController";
import { useRootReader } from "../reader/useRootReader";

export { ViewBoundary } from "./HalfView";

export const DEFAULT_VERSION = "0.11.0";

const AddLibraryDialog = lazy(() => import("../views/addLibrary/AddLibraryDialog"));

function windowAction(action: "minimize" | "toggleMaximize" | "close") {
  if (!isDesktop) return;
  loadShellModule("window")
    .then((w) => w[action]())
    .catch(() => {});
}

function SplitPicker({ left, pick }: { left: string; pick: (id: string) => void }) {
  const options = SPLIT_PICKER_ORDER.filter((id) => viewDef(id)).map((id) => ({
    value: id,
    label: viewTitle(id),
    disabled: id === left,
  }));
  return (
    <DropdownSelect
      value={null}
      options={options}
      onChange={(v) => pick(String(v))}
      placeholder="Open beside"
      ariaLabel="Open a view in the right half"
      size="sm"
      align="right"
    />
  );
}

function TitleBar({ title, picker }: { title: string; picker: ReactNode }) {
  return (
    <header className="pln-titlebar" data-pagelin-drag-region="">
      <div className="pln-logo" data-pagelin-drag-region="">
        <span className="pln-logo-name">pagelin</span>
        <span className="pln-logo-sub">desktop</span>
        <span className="pln-logo-beta">beta</span>
      </div>
      <span className="pln-titlebar-sep" data-pagelin-drag-region="">
        ·
      </span>
      <span className="pln-titlebar-title" data-pagelin-drag-region="">
        {title}
      </span>
      <div className="pln-titlebar-right" data-pagelin-drag-region="">
        {picker}
        <SysMeter />
        <button type="button" className="pln-winbtn" title="Minimize" onClick={() => windowAction("minimize")}>
          –
        </button>
        <button type="button" className="pln-winbtn" title="Maximize or restore" onClick={() => windowAction("toggleMaximize")}>
          ▢
        </button>
        <button type="button" className="pln-winbtn pln-winbtn-close" title="Close" onClick={() => windowAction("close")}>
          ✕
        </button>
      </div>
    </header>
  );
}

function Rail({ active, open }: { active: string; open: (id: string) => void }) {
  const top = VIEWS.filter((v) => v.id !== "settings" && v.rail !== false);
  const bottom = VIEWS.filter((v) => v.id === "settings");
  const row = (v: (typeof VIEWS)[number]) => (
    <button
      key={v.id}
      type="button"
      className={`pln-rail-row${active === v.id ? " pln-active" : ""}`}
      aria-current={active === v.id ? "page" : undefined}
      title={v.title}
      data-tip-side="right"
      onClick={() => open(v.id)}
    >
      <span className="pln-rail-icon" aria-hidden="true">
        {v.icon}
      </span>
      <span className="pln-rail-label">{v.label}</span>
    </button>
  );
  return (
    <nav className="pln-rail" aria-label="Sections">
      <div className="pln-rail-zone">{top.map(row)}</div>
      <div className="pln-rail-zone">{bottom.map(row)}</div>
    </nav>
  );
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
  const { confirmDialog, askConfirm, closeConfirm } = useConfirmState();
  const toasts = useToasts();
  useThemeFollowers();

  const openView = useCallback((id: string) => setState(navOpen(live.current, id)), [setState]);
  const openInOtherHalf = useCallback((go: () => void) => navOpenInOtherHalf(() => live.current, setState, go), [setState]);
  const closeHalf = useCallback((h: Half) => setState(navClose(live.current, h)), [setState]);
  const swapHalves = useCallback(() => setState(navSwap(live.current)), [setState]);
  const focusHalf = useCallback((h: Half) => setState(navFocus(live.current, h)), [setState]);
  const showSeries = useCallback(
    (series: LibrarySeries, view: "series" | "reader" = "series") => {
      setOpenSeries(series);
      // Until this build offers a series view, a series opens straight in the reader.
      openView(view === "series" && !viewDef("series") ? "reader" : view);
    },
    [openView],
  );

  const library = useLibrary({ setView: openView, askConfirm, toast: toasts.push });
  const rootInfo = library.folders.rootInfo;
  const isWebdav = useCallback((root: string | undefined) => !!root && rootInfo[root]?.fs === "webdav", [rootInfo]);
  const covers = useCoverMap(library.source, isWebdav);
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

  // The open series as the list holds it now: marks and rescans change the record, not its identity.
  const cur = useMemo(() => {
    if (!openSeries) return null;
    const { source } = library;
    return source.find((s) => s.id === openSeries.id) ?? (openSeries.path ? source.find((s) => s.path === openSeries.path) : undefined) ?? null;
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
    setState(other === "library" ? navClose(s, half) : { ...s, halves: { ...s.halves, [half]: "library" }, focused: half });
    toasts.push("That series is no longer on disk — it was removed from the library.", "info");
  }, [openSeries, cur, seriesOnScreen, library.loaded, library.folders.scanning, setState, toasts]);


  const active = activeView(state);
  const activeRef = useRef(active);
  activeRef.current = active;
  // Reader position, volume, downloads and collections join in as those features land.
  usePresence({ view: active, series: openSeries, reader: null, volume: null, activeDownloads: 0, collections: [],
    onFirstConnect: () => announceFirstConnection(toasts, () => openView("settings")) });
  useGamepad({ toasts, activeView: active, sections: VIEWS.map((v) => v.id), openView, openSettings: () => openView("settings") });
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
      loadShellModule("app")
        .then((a) => a.getVersion())
        .then((v) => typeof v === "string" && v && setVersion(v))
        .catch(() => {});
      setCloseToTray(readFlag("pagelin.system.closeToTray", true));
      if (readFlag("pagelin.system.startMinimized", false)) windowAction("minimize");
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
    const onKey = (e: KeyboardEvent) => void handleShortcut(e, { activeView: activeRef.current, openView, offered });
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [openView]);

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
      openAddLibrary,
      seriesInputs,
    }),
    [version, askConfirm, openView, openInOtherHalf, closeHalf, swapHalves, state, active, library, libraryView, covers, openSeries, showSeries,
      readerFullscreen, setReaderFullscreen, setReaderRemote, openAddLibrary, seriesInputs],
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
        {!fullscreen && (
          <TitleBar
            title={title(active)}
            picker={<SplitPicker left={state.halves.a} pick={(id) => openInOtherHalf(() => openView(id))} />}
          />
        )}
        <div className="pln-body">
          {!fullscreen && <Rail active={active} open={openFromRail} />}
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
      {reader.opening && <OpeningOverlay name={reader.opening} />}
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
      {confirmDialog && <ConfirmDialog key={confirmDialog.id} request={confirmDialog.request} onClose={closeConfirm} />}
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
