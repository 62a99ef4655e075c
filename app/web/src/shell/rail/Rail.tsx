// The navigation rail: the sections in the user's layout, drawers, the library's folders and scan status,
// collapsing to icons with an animated width.
import { lazy, Suspense, useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from "react";
import { createPortal } from "react-dom";
import { anyPluginNews } from "../../notify/changelogs";
import { newViews, useMarkersVersion } from "../../notify/markers";
import { NotificationsButton } from "../../views/notify/NotificationsPanel";
import { useTranslationQueue } from "../../translate/queue";
import { TranslationQueueList } from "../../views/notify/TranslationQueueList";
import { UpdatesList } from "../../views/releases/UpdatesList";
import { NewsList } from "../../views/news/NewsList";
import { CommunityLinks } from "./CommunityLinks";
import { AccountButton } from "./AccountButton";
import { useAccount, useCommunity, useLibraryRoot, useNav, useNews, useReleases } from "../../frameState/context";
import { useToasts } from "../../controls/toasts";
import { useWindowEvent } from "../../transport/windowEvents";
import { useSiteConfigured } from "../../site/siteStatus";
import { isDrawer, readLayout, type Drawer, type Entry, type RailLayout } from "../../frameState/railLayout";
import {
  COLLAPSED_WIDTH,
  EXPANDED_WIDTH,
  readFoldersShown,
  readOpenDrawers,
  scanLine,
  writeFoldersShown,
  writeOpenDrawers,
} from "./railState";
import { FolderList } from "./FolderList";
import { RailMenu, type MenuState } from "./RailMenu";
import { DrawerRow, offered, SectionRow, type RailMarks, type RowContext } from "./RailRows";
import { RailFlyout } from "./RailFlyout";
import { useAnimatedWidth, useExpanded, useFlyoutDismiss } from "./useRailMotion";
import { useRailSizing } from "./useRailSizing";

// The rail's two dialogs load their code when first opened.
const CustomizeDialog = lazy(() => import("./CustomizeDialog").then((m) => ({ default: m.CustomizeDialog })));
const LibrarySeriesDialog = lazy(() =>
  import("../../views/addLibrary/LibrarySeriesDialog").then((m) => ({ default: m.LibrarySeriesDialog })),
);

interface RailProps {
  /** Opens a section in the focused half. */
  open: (id: string) => void;
  /** The content's horizontal offset while the width animates (0 when it rests). */
  onShift?: (px: number) => void;
  marks?: Record<string, RailMarks>;
}

export function Rail({ open: openSection, onShift, marks = {} }: RailProps) {
  const nav = useNav();
  const { library } = useLibraryRoot();
  const releases = useReleases();
  const news = useNews();
  const account = useAccount();
  const community = useCommunity();
  const toasts = useToasts();
  // Without a site there is nothing to sign in to; `offered` leaves out the site's views.
  const site = useSiteConfigured();
  const folders = library.folders;
  const readerShown = nav.halves.a === "reader" || nav.halves.b === "reader";
  const split = nav.halves.b !== null;
  const [expanded] = useExpanded(readerShown);
  const translations = useTranslationQueue();
  const target = expanded ? EXPANDED_WIDTH : COLLAPSED_WIDTH;
  const width = useAnimatedWidth(target);
  const [layout, setLayout] = useState<RailLayout>(readLayout);
  const [openDrawers, setOpenDrawers] = useState<string[]>(readOpenDrawers);
  const [flyout, setFlyout] = useState<{ id: string; top: number } | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [customize, setCustomize] = useState(false);
  const [foldersShown, setFoldersShown] = useState(readFoldersShown);
  const [chooseFor, setChooseFor] = useState<string | null>(null);
  const navRef = useRef<HTMLElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const flyoutRef = useRef<HTMLDivElement>(null);

  useEffect(() => onShift?.(width - target), [width, target, onShift]);
  useWindowEvent("pagelin:rail-layout", () => {
    setLayout(readLayout());
    setFlyout(null);
  });
  useWindowEvent("pagelin:rail-customize", () => setCustomize(true));
  useEffect(() => setFlyout(null), [expanded, nav.activeView]);
  useFlyoutDismiss(flyout?.id ?? null, () => setFlyout(null), flyoutRef, navRef);
  const closeMenu = useCallback(() => setMenu(null), []);

  const visible = (e: Entry) => (isDrawer(e) ? e.items.some(offered) : offered(e));
  const rowCount = (["top", "bottom"] as const).reduce(
    (n, z) =>
      n +
      layout[z]
        .filter(visible)
        .reduce(
          (k, e) =>
            k + 1 + (isDrawer(e) && expanded && openDrawers.includes(e.id) ? e.items.filter(offered).length : 0),
          0,
        ),
    0,
  );

  // Row sizing and the automatic folding of the folder list follow the rail's height.
  const { sizing, listShown, setAutoFolded, userOpened } = useRailSizing(navRef, listRef, {
    rowCount,
    listWanted: expanded && foldersShown,
    roots: folders.roots.length,
    scanning: folders.scanning,
  });

  const markersVersion = useMarkersVersion();
  // Re-read on every mark: the version is what changes.
  const fresh = useMemo(() => {
    const views = newViews();
    if (anyPluginNews()) views.add("plugins");
    return views;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [markersVersion]);

  const ctx: RowContext = {
    expanded,
    isActive: (id) => {
      if (id === "library")
        return (nav.activeView === "library" && !folders.selectedRoot) || nav.activeView === "series";
      return nav.activeView === id;
    },
    markOf: (id) => {
      const m = { ...marks[id] };
      if (fresh.has(id)) m.isNew = true;
      if (id === "library" && folders.scanning) {
        m.spinning = true;
        m.spinTitle = `Library — ${folders.scanStatus || "scanning your folders…"}`;
      }
      return m;
    },
    onOpen: (id, e: MouseEvent) => {
      setFlyout(null);
      if (e.altKey) nav.openInOtherHalf(() => nav.openView(id));
      else openSection(id);
    },
    onMenu: (id, x, y) => setMenu({ id, x, y }),
  };

  const toggleDrawer = (d: Drawer, button: HTMLElement) => {
    if (!expanded) {
      const navTop = navRef.current?.getBoundingClientRect().top ?? 0;
      const rowTop = button.getBoundingClientRect().top - navTop;
      setFlyout((f) => (f?.id === d.id ? null : { id: d.id, top: rowTop }));
      return;
    }
    const next = openDrawers.includes(d.id) ? openDrawers.filter((x) => x !== d.id) : [...openDrawers, d.id];
    setOpenDrawers(next);
    writeOpenDrawers(next);
  };

  const zone = (z: "top" | "bottom") => (
    <div className="pln-rail-zone">
      {layout[z].filter(visible).map((e) => (
        <div key={isDrawer(e) ? e.id : e} className="pln-rail-entry">
          {isDrawer(e) ? (
            <DrawerRow
              drawer={e}
              ctx={ctx}
              isOpen={expanded && openDrawers.includes(e.id)}
              flyoutOpen={flyout?.id === e.id}
              onToggle={(button) => toggleDrawer(e, button)}
            />
          ) : (
            <SectionRow id={e} ctx={ctx} />
          )}
          {e === "library" && expanded && folders.roots.length > 0 && (
            <button
              type="button"
              className="pln-rail-caret"
              aria-expanded={listShown}
              title={listShown ? "Hide libraries" : "Show libraries"}
              aria-label={listShown ? "Hide libraries" : "Show libraries"}
              onClick={() => {
                const next = !listShown;
                userOpened.current = next;
                setAutoFolded(null);
                setFoldersShown(next);
                writeFoldersShown(next);
              }}
            >
              {folders.roots.length} {listShown ? "▾" : "▸"}
            </button>
          )}
          {e === "library" && listShown && (
            <FolderList
              listRef={listRef}
              folders={folders}
              libraryShown={nav.activeView === "library"}
              openLibrary={() => nav.openView("library")}
              addLibrary={nav.openAddLibrary}
              chooseSeries={setChooseFor}
            />
          )}
        </div>
      ))}
    </div>
  );

  const flyoutDrawer = flyout
    ? layout.top.concat(layout.bottom).find((e): e is Drawer => isDrawer(e) && e.id === flyout.id)
    : undefined;

  return (
    <div className="pln-rail-slot" style={{ width: target }}>
      <nav
        ref={navRef}
        className={`pln-rail${expanded ? "" : " pln-rail-collapsed"}${sizing.tight ? " pln-rail-tight" : ""}`}
        aria-label="Sections"
        data-gamepad-zone="rail"
        style={{ width, ["--rail-row" as string]: `${sizing.height}px`, ["--rail-gap" as string]: `${sizing.gap}px` }}
      >
        {zone("top")}
        <div className="pln-rail-fill" />
        {expanded && folders.scanning && (
          <div className="pln-rail-scan" data-rail-extra="" role="status">
            <span>{scanLine(folders.scanStatus)}</span>
            <button
              type="button"
              className="pln-rail-stop"
              title="Stop the scan — what it found so far stays"
              onClick={folders.stopScan}
            >
              Stop
            </button>
          </div>
        )}
        {zone("bottom")}
        <NotificationsButton
          expanded={expanded}
          background={{ count: translations.jobs.length, list: <TranslationQueueList /> }}
          updates={{
            count: releases.updates.length,
            render: () => <UpdatesList entries={releases.updates} download={releases.download} />,
          }}
          news={{
            unread: news.unread,
            count: news.items.length,
            render: () => <NewsList items={news.items} markRead={news.markRead} />,
          }}
        />
        {(site || account.user) && (
          <AccountButton
            account={account}
            expanded={expanded}
            openSettings={nav.openSettings}
            openProfile={offered("profile") ? () => nav.openView("profile") : undefined}
            openRankings={community?.openRankings}
          />
        )}
        <CommunityLinks tight={sizing.tight} />
      </nav>
      {/* Beside the rail, not in it: the rail clips what overflows its width. */}
      {flyoutDrawer && (
        <RailFlyout drawer={flyoutDrawer} rowTop={flyout!.top} ctx={ctx} panelRef={flyoutRef} navRef={navRef} />
      )}
      {menu && (
        <RailMenu
          menu={menu}
          split={split}
          onClose={closeMenu}
          openInOtherHalf={(id) => nav.openInOtherHalf(() => nav.openView(id))}
          customize={() => setCustomize(true)}
        />
      )}
      {customize &&
        createPortal(
          <Suspense fallback={null}>
            <CustomizeDialog layout={layout} offered={offered} onClose={() => setCustomize(false)} />
          </Suspense>,
          document.body,
        )}
      {chooseFor &&
        createPortal(
          <Suspense fallback={null}>
            <LibrarySeriesDialog
              root={chooseFor}
              setLibrarySeries={folders.setLibrarySeries}
              onClose={() => setChooseFor(null)}
              onFailure={(m) => toasts.push(m, "error")}
            />
          </Suspense>,
          document.body,
        )}
    </div>
  );
}
