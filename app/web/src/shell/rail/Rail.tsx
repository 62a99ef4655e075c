// The navigation rail: the sections in the user's layout, drawers, the library's folders and scan status,
// collapsing to icons with an animated width.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";
import { LibrarySeriesDialog } from "../../library/LibrarySeriesDialog";
import { anyPluginNews } from "../../notify/changelogs";
import { newViews, useMarkersVersion } from "../../notify/markers";
import { NotificationsButton } from "../../notify/NotificationsPanel";
import { rootName } from "../../library/roots";
import { reducedMotion } from "../../theme/settings";
import { useRoot } from "../../frameState/context";
import { isMac } from "../../controls/platform";
import { useToasts } from "../../controls/toasts";
import { viewDef } from "../../frameState/viewCatalogue";
import { emitWindowEvent, useWindowEvent } from "../../transport/windowEvents";
import { CustomizeDialog } from "./CustomizeDialog";
import {
  isDrawer,
  readLayout,
  RAIL_SECTIONS,
  type Drawer,
  type Entry,
  type RailLayout,
} from "../../frameState/railLayout";
import {
  COLLAPSED_WIDTH,
  easeOutCubic,
  EXPANDED_WIDTH,
  MAX_FRAME_MS,
  readFoldersShown,
  readOpenDrawers,
  rowSizing,
  scanLine,
  WIDTH_MS,
  writeFoldersShown,
  writeOpenDrawers,
} from "./railState";
import { badgeText } from "../../controls/format";

const offered = (id: string) => !!viewDef(id);
const sectionTitle = (id: string) => RAIL_SECTIONS.find((s) => s.id === id)?.title ?? id;
const sectionLabelOf = (id: string) => RAIL_SECTIONS.find((s) => s.id === id)?.label ?? id;
const altWord = isMac ? "⌥" : "Alt";

/** What a section row shows besides its label; the features fill this in as they land. */
export interface RailMarks {
  spinning?: boolean;
  spinTitle?: string;
  live?: boolean;
  isNew?: boolean;
  badge?: number;
}

interface MenuState {
  id: string;
  x: number;
  y: number;
}

/** Typing into a field keeps Ctrl+B for the field. */
const typing = (el: Element | null) =>
  !!el &&
  (el.tagName === "INPUT" ||
    el.tagName === "TEXTAREA" ||
    el.tagName === "SELECT" ||
    (el as HTMLElement).isContentEditable);

/** The rail's expanded flags: one for the reader (reset on leaving it) and one for every other view. */
function useExpanded(readerShown: boolean): [boolean, () => void] {
  const [flags, setFlags] = useState({ reader: false, other: true });
  const wasReader = useRef(readerShown);
  useEffect(() => {
    if (wasReader.current && !readerShown) setFlags((f) => ({ ...f, reader: false }));
    wasReader.current = readerShown;
  }, [readerShown]);
  const expanded = readerShown ? flags.reader : flags.other;
  const toggle = useCallback(() => {
    const key = wasReader.current ? "reader" : "other";
    setFlags((f) => ({ ...f, [key]: !f[key] }));
  }, []);
  useEffect(() => emitWindowEvent("pagelin:rail-state", expanded), [expanded]);
  useWindowEvent("pagelin:rail-toggle", toggle);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const mod = isMac ? e.metaKey : e.ctrlKey;
      if (!mod || e.altKey || e.shiftKey || (e.key !== "b" && e.key !== "B") || typing(document.activeElement)) return;
      e.preventDefault();
      toggle();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [toggle]);
  return [expanded, toggle];
}

/** The width drawn this frame, easing towards the target; at once with reduced motion. */
function useAnimatedWidth(target: number): number {
  const [width, setWidth] = useState(target);
  const shown = useRef(target);
  useEffect(() => {
    if (shown.current === target) return;
    if (reducedMotion() || typeof requestAnimationFrame === "undefined") {
      shown.current = target;
      setWidth(target);
      return;
    }
    const from = shown.current;
    let elapsed = 0;
    let last = performance.now();
    let frame = requestAnimationFrame(function tick(now) {
      elapsed += Math.min(MAX_FRAME_MS, Math.max(0, now - last));
      last = now;
      const t = Math.min(1, elapsed / WIDTH_MS);
      shown.current = t >= 1 ? target : from + (target - from) * easeOutCubic(t);
      setWidth(shown.current);
      if (t < 1) frame = requestAnimationFrame(tick);
    });
    return () => cancelAnimationFrame(frame);
  }, [target]);
  return width;
}

interface RailProps {
  /** Opens a section in the focused half. */
  open: (id: string) => void;
  /** The content's horizontal offset while the width animates (0 when it rests). */
  onShift?: (px: number) => void;
  marks?: Record<string, RailMarks>;
}

export function Rail({ open: openSection, onShift, marks = {} }: RailProps) {
  const root = useRoot();
  const toasts = useToasts();
  const folders = root.library.folders;
  const readerShown = root.halves.a === "reader" || root.halves.b === "reader";
  const split = root.halves.b !== null;
  const [expanded] = useExpanded(readerShown);
  const target = expanded ? EXPANDED_WIDTH : COLLAPSED_WIDTH;
  const width = useAnimatedWidth(target);
  const [layout, setLayout] = useState<RailLayout>(readLayout);
  const [openDrawers, setOpenDrawers] = useState<string[]>(readOpenDrawers);
  const [flyout, setFlyout] = useState<{ id: string; top: number } | null>(null);
  const [menu, setMenu] = useState<MenuState | null>(null);
  const [customize, setCustomize] = useState(false);
  const [foldersShown, setFoldersShown] = useState(readFoldersShown);
  const [autoFolded, setAutoFolded] = useState<{ at: number } | null>(null);
  const userOpened = useRef(false);
  const [sizing, setSizing] = useState({ height: 42, gap: 6, tight: false });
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
  useEffect(() => setFlyout(null), [expanded, root.activeView]);

  // Flyout: closes on a press outside it and its row, and on Escape (focus back on the drawer button).
  useEffect(() => {
    if (!flyout) return;
    const onDown = (e: MouseEvent) => {
      const t = e.target as Node;
      if (flyoutRef.current?.contains(t)) return;
      if ((t as Element).closest?.(`[data-drawer="${flyout.id}"]`)) return;
      setFlyout(null);
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      setFlyout(null);
      navRef.current?.querySelector<HTMLElement>(`[data-drawer="${flyout.id}"]`)?.focus();
    };
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [flyout]);

  useEffect(() => {
    if (!menu) return;
    const close = () => setMenu(null);
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && close();
    const onDown = (e: MouseEvent) => !(e.target as Element).closest?.(".pln-rail-menu") && close();
    document.addEventListener("mousedown", onDown);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onDown);
      document.removeEventListener("keydown", onKey);
    };
  }, [menu]);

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
  const listShown = expanded && foldersShown && !autoFolded;

  // Row sizing and the automatic folding of the folder list follow the rail's height.
  useLayoutEffect(() => {
    const nav = navRef.current;
    if (!nav) return;
    const measure = () => {
      const extras = [...nav.querySelectorAll<HTMLElement>("[data-rail-extra]")].reduce(
        (h, el) => h + el.offsetHeight,
        0,
      );
      const available = nav.clientHeight - extras - 16;
      setSizing((s) => {
        const next = rowSizing(available, rowCount, s.tight);
        return next.height === s.height && next.gap === s.gap && next.tight === s.tight ? s : next;
      });
      const list = listRef.current;
      if (list && !userOpened.current && nav.scrollHeight > nav.clientHeight + 1)
        setAutoFolded({ at: nav.clientHeight + list.offsetHeight + 4 });
      else if (!list) setAutoFolded((f) => (f && nav.clientHeight >= f.at ? null : f));
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(measure);
    ro.observe(nav);
    return () => ro.disconnect();
  }, [rowCount, listShown, folders.roots.length, folders.scanning]);

  const open = (id: string, e: ReactMouseEvent) => {
    if (e.altKey) root.openInOtherHalf(() => root.openView(id));
    else openSection(id);
  };

  const isActive = (id: string) => {
    if (id === "library")
      return (root.activeView === "library" && !folders.selectedRoot) || root.activeView === "series";
    return root.activeView === id;
  };

  const markersVersion = useMarkersVersion();
  // Re-read on every mark: the version is what changes.
  const fresh = useMemo(() => {
    const views = newViews();
    if (anyPluginNews()) views.add("plugins");
    return views;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [markersVersion]);
  const markOf = (id: string): RailMarks => {
    const m = { ...marks[id] };
    if (fresh.has(id)) m.isNew = true;
    if (id === "library" && folders.scanning) {
      m.spinning = true;
      m.spinTitle = `Library — ${folders.scanStatus || "scanning your folders…"}`;
    }
    return m;
  };

  const markers = (m: RailMarks): ReactNode => (
    <>
      {m.spinning ? (
        <span className="pln-rail-spin" aria-hidden="true" />
      ) : m.live ? (
        <span className="pln-rail-live" title="Pagelin Share — on: your other devices can find this one" />
      ) : m.isNew && !m.badge ? (
        <span className="pln-rail-new" aria-label="New" title="Something new here" />
      ) : null}
      {!!m.badge && <span className="pln-rail-badge">{badgeText(m.badge)}</span>}
    </>
  );

  const sectionRow = (id: string, indent = false, forceLabel = false) => {
    const def = viewDef(id)!;
    const m = markOf(id);
    return (
      <button
        key={id}
        type="button"
        className={`pln-rail-row${isActive(id) ? " pln-active" : ""}${indent ? " pln-rail-indent" : ""}`}
        aria-current={isActive(id) ? "page" : undefined}
        aria-label={expanded || forceLabel ? undefined : sectionLabelOf(id)}
        title={m.spinning && m.spinTitle ? m.spinTitle : sectionTitle(id)}
        data-tip-side="right"
        data-section={id}
        onClick={(e) => {
          setFlyout(null);
          open(id, e);
        }}
        onContextMenu={(e) => {
          e.preventDefault();
          setMenu({ id, x: e.clientX, y: e.clientY });
        }}
      >
        <span className="pln-rail-icon" aria-hidden="true">
          {def.icon}
        </span>
        {(expanded || forceLabel) && <span className="pln-rail-label">{sectionLabelOf(id)}</span>}
        {markers(m)}
      </button>
    );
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

  const drawerRow = (d: Drawer) => {
    const items = d.items.filter(offered);
    const isOpen = expanded && openDrawers.includes(d.id);
    const merged = items
      .map(markOf)
      .reduce<RailMarks>((acc, m) => ({ spinning: acc.spinning || m.spinning, isNew: acc.isNew || m.isNew }), {});
    return (
      <div key={d.id} className="pln-rail-drawer">
        <button
          type="button"
          className="pln-rail-row pln-rail-drawer-row"
          data-drawer={d.id}
          aria-expanded={expanded ? isOpen : flyout?.id === d.id}
          aria-label={expanded ? undefined : d.name}
          title={d.name}
          onClick={(e) => toggleDrawer(d, e.currentTarget)}
        >
          <span className="pln-rail-icon" aria-hidden="true">
            ▸
          </span>
          {expanded && <span className="pln-rail-label">{d.name}</span>}
          {!isOpen && markers(merged)}
        </button>
        {isOpen && items.map((id) => sectionRow(id, true))}
      </div>
    );
  };

  const zone = (z: "top" | "bottom") => (
    <div className="pln-rail-zone">
      {layout[z].filter(visible).map((e) => (
        <div key={isDrawer(e) ? e.id : e} className="pln-rail-entry">
          {isDrawer(e) ? drawerRow(e) : sectionRow(e)}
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
          {e === "library" && listShown && folderList()}
        </div>
      ))}
    </div>
  );

  const folderList = () => (
    <div className="pln-rail-folders" ref={listRef}>
      {folders.roots.map((r, i) => {
        const info = folders.rootInfo[r];
        const offline = !!info?.network && info.online === false;
        return (
          <div
            key={r}
            className={`pln-rail-folder${folders.selectedRoot === r && root.activeView === "library" ? " pln-active" : ""}`}
          >
            <button
              type="button"
              className="pln-rail-folder-name"
              title={r}
              onClick={() => {
                folders.setSelectedRoot(r);
                root.openView("library");
              }}
            >
              {info?.network && (
                <span className="pln-rail-folder-kind" aria-label={offline ? "Offline" : "Network"}>
                  {offline ? "⊘" : "⇄"}
                </span>
              )}
              <span className="pln-rail-folder-label">{rootName(r)}</span>
              {i === 0 && <span className="pln-rail-first">1st</span>}
            </button>
            <button
              type="button"
              className="pln-rail-folder-btn"
              title="Choose series"
              aria-label="Choose series"
              onClick={() => setChooseFor(r)}
            >
              ☰
            </button>
            {offline && (
              <button
                type="button"
                className="pln-rail-folder-btn"
                title="Reconnect this network library"
                aria-label="Reconnect this network library"
                onClick={() => void folders.reconnectRoot(r)}
              >
                ↻
              </button>
            )}
            <button
              type="button"
              className="pln-rail-folder-btn"
              title="Remove folder (keeps the files on disk)"
              aria-label="Remove folder (keeps the files on disk)"
              onClick={() => void folders.removeLibraryFolder(r)}
            >
              ✕
            </button>
          </div>
        );
      })}
      <button type="button" className="pln-rail-add" disabled={folders.scanning} onClick={root.openAddLibrary}>
        {folders.scanning ? "Scanning…" : "Add library"}
      </button>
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
        <NotificationsButton expanded={expanded} />
        {flyoutDrawer && (
          <div
            ref={flyoutRef}
            className="pln-rail-flyout"
            role="menu"
            aria-label={flyoutDrawer.name}
            style={{ top: flyoutTop(flyout!.top, flyoutRef.current, navRef.current) }}
          >
            <div className="pln-rail-flyout-head">{flyoutDrawer.name}</div>
            {flyoutDrawer.items.filter(offered).map((id) => sectionRow(id, false, true))}
          </div>
        )}
      </nav>
      {menu &&
        createPortal(
          <div
            key={`${menu.x},${menu.y}`}
            className="pln-rail-menu pln-menu"
            role="menu"
            ref={keepInView}
            style={{ left: menu.x, top: menu.y }}
          >
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                const id = menu.id;
                setMenu(null);
                root.openInOtherHalf(() => root.openView(id));
              }}
            >
              <span>{split ? "Open in the right half" : "Open on the right"}</span>
              <span className="pln-menu-hint">{altWord}+click</span>
            </button>
            <button
              type="button"
              role="menuitem"
              onClick={() => {
                setMenu(null);
                setCustomize(true);
              }}
            >
              Customize sidebar…
            </button>
          </div>,
          document.body,
        )}
      {customize &&
        createPortal(
          <CustomizeDialog layout={layout} offered={offered} onClose={() => setCustomize(false)} />,
          document.body,
        )}
      {chooseFor &&
        createPortal(
          <LibrarySeriesDialog
            root={chooseFor}
            setLibrarySeries={folders.setLibrarySeries}
            onClose={() => setChooseFor(null)}
            onFailure={(m) => toasts.push(m, "error")}
          />,
          document.body,
        )}
    </div>
  );
}

/** Moves a menu opened at the pointer back inside the window, 8 px from its edges. */
function keepInView(el: HTMLElement | null) {
  if (!el) return;
  const r = el.getBoundingClientRect();
  el.style.left = `${Math.max(8, Math.min(r.left, window.innerWidth - r.width - 8))}px`;
  el.style.top = `${Math.max(8, Math.min(r.top, window.innerHeight - r.height - 8))}px`;
}

/** The flyout's top follows its row, kept 8 px inside the rail. */
function flyoutTop(rowTop: number, panel: HTMLElement | null, nav: HTMLElement | null): number {
  const max = (nav?.clientHeight ?? Infinity) - (panel?.offsetHeight ?? 0) - 8;
  return Math.max(8, Math.min(rowTop, max));
}
