// The program's home: every series as cover cards or rows, with search, filters, sorting, selection and
// bulk actions. The root derives the list; this view draws it and reports choices back.
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { pickSpotlight } from "../../browse/pickSpotlight";
import { SpotlightCarousel } from "../shared/SpotlightCarousel";
import { reducedMotion } from "../../theme/settings";
import { SelectionBar, SelectionButton, SelectionDivider } from "../../controls/SelectionBar";
import { scrollParent } from "../../browse/scrollParent";
import { useHeroBox } from "../../browse/useHeroBox";
import { useStickyToolbar } from "../../browse/useStickyToolbar";
import { VirtualGrid } from "./VirtualGrid";
import { readText } from "../../store/storage";
import { ROOT_KEY } from "../../store/keys";
import { useFrame, useLibraryRoot, useNav } from "../../frameState/context";
import { LibraryToolbar } from "./LibraryToolbar";
import { SeriesCard, SeriesRow } from "./SeriesCard";
import type { Card } from "../../browse/useLibraryState";
import "../../browse/browse.css";
import "./library.css";

const cardKey = (c: Card) => c.id;

function EmptyState({
  query,
  scanning,
  hasFolder,
  onAddFolder,
}: {
  query: string;
  scanning: boolean;
  hasFolder: boolean;
  onAddFolder: () => void;
}) {
  const q = query.trim();
  if (q)
    return (
      <div className="pln-empty">
        <h2>No matches for “{q}”</h2>
        <p>Try a different title, author, or genre. Search also looks through alternate titles.</p>
      </div>
    );
  return (
    <div className="pln-empty">
      <h2>{scanning ? "Scanning your folder…" : hasFolder ? "No series found here" : "Your library is empty"}</h2>
      <p>
        {scanning
          ? "Reading chapter files locally."
          : "Pick the folder where your manga lives. Each subfolder becomes a series; Pagelin counts the chapters locally."}
      </p>
      {!scanning && (
        <button type="button" className="pln-btn pln-btn-accent" onClick={onAddFolder}>
          Choose folder…
        </button>
      )}
    </div>
  );
}

export default function LibraryView() {
  const { library, libraryView: st } = useLibraryRoot();
  const { openAddLibrary } = useNav();
  const { promo, onPromoHosted } = useFrame();
  const { folders } = library;
  const sticky = useStickyToolbar(12);
  const view = useRef<HTMLDivElement>(null);
  const [container, setContainer] = useState<HTMLElement | null>(null);
  const selecting = st.selection.size > 0;
  const excludedView = st.reading === "excluded";
  const hasFolder = library.series.length > 0 || !!readText(ROOT_KEY) || folders.roots.length > 0;

  // Every scroll of the view's container stores the new offset.
  const saved = st.scroll;
  useLayoutEffect(() => {
    const box = scrollParent(view.current);
    setContainer(box);
    if (!box) return;
    const onScroll = () => {
      saved.current = box.scrollTop;
    };
    box.addEventListener("scroll", onScroll, { passive: true });
    return () => box.removeEventListener("scroll", onScroll);
  }, [saved]);

  // After the first drawing, a new order, filter or layout brings the toolbar back to the top.
  const { scrollToToolbar } = sticky;
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    scrollToToolbar();
  }, [st.sort, st.reversed, st.status, st.genre, st.reading, st.viewMode, scrollToToolbar]);

  useEffect(() => {
    if (!selecting) return;
    const onKey = (e: KeyboardEvent) => e.key === "Escape" && st.clearSelection();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [selecting, st]);

  const render = useCallback(
    (c: Card) => {
      const Item = st.viewMode === "grid" ? SeriesCard : SeriesRow;
      return (
        <Item
          card={c}
          selected={!!c.path && st.selection.has(c.path)}
          selecting={selecting}
          onToggle={st.toggleSelect}
        />
      );
    },
    [st.viewMode, st.selection, selecting, st.toggleSelect],
  );

  // Series to continue first, then covered series picked from the shown list, up to 10.
  const plain = !excludedView && !st.query && st.reading === "all" && st.status === "all" && st.genre === "all";
  const slides = useMemo(() => {
    if (!plain) return [];
    const taken = new Set(st.continueSeries.map((s) => s.id));
    const pool = st.series.filter((s) => s.coverImage && !taken.has(s.id));
    return [...st.continueSeries, ...pickSpotlight(pool, 10 - st.continueSeries.length, "score")];
  }, [plain, st.series, st.continueSeries]);

  const heroBox = useHeroBox(container, view.current, [slides.length > 0, folders.scanning, excludedView, !!st.query]);
  const hero = slides.length > 0 && heroBox ? heroBox : null;
  // The spotlight hosts the banner strip while it shows.
  const hosting = !!hero;
  useEffect(() => {
    onPromoHosted?.(hosting);
  }, [hosting, onPromoHosted]);
  useEffect(() => () => onPromoHosted?.(false), [onPromoHosted]);

  // The saved offset is restored once the spotlight is in place: restored before it, the browser's scroll
  // anchoring would move the view down by the spotlight's height when it appears.
  // The grid may not have its whole height yet (it is laid out from the measured width): the offset is then
  // followed as the view grows, until it is reached, the user scrolls, or two seconds have passed.
  const restored = useRef(false);
  const stopRestoring = useRef<(() => void) | null>(null);
  useLayoutEffect(() => {
    if (restored.current || !container) return;
    if (slides.length > 0 && !heroBox && container.clientWidth > 0) return;
    restored.current = true;
    const target = saved.current;
    container.scrollTop = target;
    const content = view.current;
    if (container.scrollTop >= target - 1 || !content || typeof ResizeObserver === "undefined") return;
    const follow = new ResizeObserver(() => {
      saved.current = target;
      container.scrollTop = target;
      if (container.scrollTop >= target - 1) stop();
    });
    const timer = setTimeout(() => stop(), 2000);
    const stop = () => {
      follow.disconnect();
      clearTimeout(timer);
      for (const kind of ["wheel", "touchstart", "keydown", "pointerdown"] as const)
        container.removeEventListener(kind, stop);
      stopRestoring.current = null;
    };
    for (const kind of ["wheel", "touchstart", "keydown", "pointerdown"] as const)
      container.addEventListener(kind, stop, { passive: true });
    follow.observe(content);
    stopRestoring.current = stop;
  }, [container, heroBox, slides.length, saved]);
  useEffect(() => () => stopRestoring.current?.(), []);

  const withPath = st.series.filter((s) => s.path).length;
  const allSelected = withPath > 0 && st.series.every((s) => !s.path || st.selection.has(s.path));
  const grid = st.viewMode === "grid";

  return (
    <div ref={view} className="pln-view pln-library">
      <h1 className="pln-sr-only">Library</h1>
      {folders.scanning && folders.scanStatus && (
        <p className="pln-scan-line" role="status">
          <span className="pln-pulse" aria-hidden="true" /> {folders.scanStatus}
        </p>
      )}
      {excludedView && !st.query && (
        <p className="pln-info-line">
          These series are hidden from your library. Select any and choose <b>Add back to library</b> to restore them.
          Files were never removed from disk.
        </p>
      )}
      {excludedView ? (
        <h2 className="pln-lib-heading">Excluded series</h2>
      ) : (
        st.query && <h2 className="pln-lib-heading">Search results</h2>
      )}
      <div ref={sticky.sentinelRef} className="pln-tb-sentinel" aria-hidden="true" />
      <LibraryToolbar st={st} shownCount={st.series.length} sticky={sticky} overHero={!!hero} />
      {hero && (
        <SpotlightCarousel
          slides={slides}
          box={hero}
          scrollRoot={container}
          promo={promo}
          reducedMotion={reducedMotion()}
        />
      )}
      {st.series.length > 0 ? (
        <div className={`pln-lib-list${selecting ? " pln-selecting" : ""}`}>
          <VirtualGrid
            key={st.viewMode}
            items={st.series}
            getKey={cardKey}
            renderItem={render}
            minColWidth={grid ? 178 : 320}
            columns={grid ? 0 : st.viewMode === "list2" ? 2 : 1}
            gap={grid ? 24 : 8}
            estimateRowHeight={grid ? undefined : () => 84}
          />
        </div>
      ) : (
        <EmptyState query={st.query} scanning={folders.scanning} hasFolder={hasFolder} onAddFolder={openAddLibrary} />
      )}
      {selecting && (
        <SelectionBar count={st.selection.size} noun="series" onClear={st.clearSelection}>
          {!allSelected && (
            <>
              <SelectionButton label={`Select all ${withPath}`} onClick={st.selectAll} />
              <SelectionDivider />
            </>
          )}
          {excludedView ? (
            <SelectionButton label="Add back to library" tone="primary" onClick={st.bulkRestore} />
          ) : (
            <>
              <SelectionButton label="Mark read" icon="✓" onClick={st.bulkMarkRead} />
              <SelectionButton label="Mark unread" icon="○" onClick={st.bulkMarkUnread} />
              <SelectionButton
                label="Exclude"
                icon="⊘"
                title="Hide these from your library (files stay on disk)"
                onClick={() => void st.bulkExclude()}
              />
              <SelectionDivider />
              <SelectionButton label="Delete" icon="🗑" tone="danger" onClick={() => void st.bulkDelete()} />
            </>
          )}
        </SelectionBar>
      )}
    </div>
  );
}
