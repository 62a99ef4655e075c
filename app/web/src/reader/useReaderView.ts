// The reader view's own state: the bars, the pop-overs, book mode, the chosen zoom, the wheel pager, and
// the labels and positions the bars and the page area draw. The controller keeps everything else.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import {
  bookPosition,
  chapterNames,
  currentVolume,
  fallbackChapter,
  neighbourLabel,
  neighbourVolumes,
  pageLabel,
  volumePages,
} from "./labels";
import { bgColours, readBookAnim, readPinBars, writeBookAnim, writePinBars } from "./prefs";
import { SwipePager, wheelPixels } from "./swipePager";
import type { ReaderMode } from "./types";
import { chapterSrcs } from "./url";
import type { ReaderHandle } from "./useReaderController";
import { useClickOrDouble, useZoom } from "./useZoom";

export const BARS_CLOSE_MS = 3500;
export const EDGE_SHARE = 0.12;

export type Pop = "settings" | "shortcuts" | "autoturn" | "translate" | "learn" | "narrator" | "together" | null;

const EMPTY: string[] = [];

/** The same list as long as its entries are the same, so the book and the strip are not rebuilt. */
function useStableList(list: string[]): string[] {
  const key = list.join("\n");
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the joined entries stand for the list
  return useMemo(() => list, [key]);
}

/** The key goes to a text field or a selector, not to the reader. */
export function typingInto(e: KeyboardEvent): boolean {
  const t = e.target as HTMLElement | null;
  return !!t && (t.tagName === "INPUT" || t.tagName === "SELECT" || t.tagName === "TEXTAREA");
}

export function useReaderView({ ctl, state: s, series, volumes, notify }: ReaderHandle) {
  const r = s.reader;
  const mode = s.readerMode;
  const strip = mode === "webtoon";
  const next = mode === "double" ? s.readerNext : null;
  const chapters = s.readerChapters;

  const [barsOpen, setBarsOpen] = useState(false);
  const [pinned, setPinnedState] = useState(readPinBars);
  const [pop, setPopState] = useState<Pop>(null);
  const [bookOn, setBookOn] = useState(readBookAnim);
  const [pct, setPct] = useState(100);
  const [edge, setEdge] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const zoomBox = useRef<HTMLDivElement>(null);
  const stripRef = useRef<HTMLDivElement>(null);
  const zoom = useZoom(zoomBox, () => setPct(100));
  const bookActive = bookOn && !strip;

  // Book mode needs the two-page layout: opening with another layout turns it off.
  useEffect(() => {
    if (bookOn && mode !== "double") {
      setBookOn(false);
      writeBookAnim(false);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when the view opens
  }, []);

  const setBook = useCallback(
    (on: boolean) => {
      if (on === bookOn) return;
      const refused = on ? ctl.refusedBook() : null;
      if (refused) return notify(refused);
      setBookOn(on);
      writeBookAnim(on);
      if (on && ctl.getState().readerMode !== "double") {
        ctl.setReadingMode("double");
        notify("Switched to two pages — book mode shows a two-page spread.");
      }
      if (!on) ctl.resyncReaderPage();
    },
    [bookOn, ctl, notify],
  );

  const chooseLayout = useCallback(
    (m: ReaderMode) => {
      const refused = ctl.refusedLayout(m);
      if (refused) return notify(refused);
      if (bookOn && m !== "double") {
        setBookOn(false);
        writeBookAnim(false);
        notify("Book mode turned off — it only works with the two-page layout.");
        ctl.setReadingMode(m);
        ctl.resyncReaderPage();
        return;
      }
      ctl.setReadingMode(m);
    },
    [bookOn, ctl, notify],
  );

  useEffect(() => {
    ctl.viewChoices = { chooseLayout, setBook: (v) => setBook(v === null ? !bookOn : v), bookActive };
  }, [ctl, chooseLayout, setBook, bookOn, bookActive]);
  useEffect(
    () => () => {
      ctl.viewChoices = null;
      ctl.bookNav = null;
    },
    [ctl],
  );

  // The scroll container the controller scrolls with the keys and auto-turn.
  useEffect(() => {
    ctl.scrollEl = strip ? stripRef.current : zoomBox.current;
  });

  // A pop-over belongs to its bar: choosing one keeps the bars open, and the bars hiding closes it.
  const setPop = useCallback((p: Pop | ((was: Pop) => Pop)) => {
    setPopState(p);
    setBarsOpen(true);
  }, []);
  const barsWereOpen = useRef(barsOpen);
  useEffect(() => {
    if (barsWereOpen.current && !barsOpen && !pinned) setPopState(null);
    barsWereOpen.current = barsOpen;
  }, [barsOpen, pinned]);

  // Bars close by themselves 3.5 s after opening, unless a pop-over is open.
  useEffect(() => {
    if (!barsOpen || pop) return;
    const t = setTimeout(() => setBarsOpen(false), BARS_CLOSE_MS);
    return () => clearTimeout(t);
  }, [barsOpen, pop]);

  // "?" toggles the shortcut list.
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "?" || e.altKey || e.ctrlKey || e.metaKey || !ctl.acceptsKeys()) return;
      if (typingInto(e)) return;
      e.preventDefault();
      setPop((p) => (p === "shortcuts" ? null : "shortcuts"));
    };
    // An open selector takes its Escape for itself.
    const onEscape = (e: KeyboardEvent) => {
      if (e.key === "Escape" && rootRef.current?.querySelector('[aria-expanded="true"]')) e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keydown", onEscape, true);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keydown", onEscape, true);
    };
  }, [ctl, setPop]);

  // A chosen zoom percentage survives page turns; a double-click zoom does not.
  const imageSrc = r?.src ?? "";
  const imageSrc2 = next?.src ?? "";
  useEffect(() => {
    if (!strip) zoom.zoomCenter(pct / 100);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- re-applies the chosen zoom on a page turn only
  }, [imageSrc, imageSrc2]);

  const onZoomPercent = (v: number) => {
    setPct(v);
    if (!strip) zoom.zoomCenter(v / 100);
  };

  const clicks = useClickOrDouble(
    () => setBarsOpen((o) => !o),
    (x, y) => {
      if (!strip) zoom.toggleAt(x, y);
    },
  );

  // The trackpad swipe pager and Ctrl + wheel zoom, on the whole view.
  const live = useRef({ strip, zoomed: zoom.zoom.z > 1, rtl: s.readerDirection === "rtl", zoom });
  live.current = { strip, zoomed: zoom.zoom.z > 1, rtl: s.readerDirection === "rtl", zoom };
  useEffect(() => {
    const el = rootRef.current;
    if (!el) return;
    const pager = new SwipePager();
    const onWheel = (e: WheelEvent) => {
      const l = live.current;
      const target = e.target as Element | null;
      if (e.ctrlKey) {
        if (!l.strip && zoomBox.current?.contains(target)) {
          e.preventDefault();
          l.zoom.wheel(e);
        }
        return;
      }
      if (l.strip || target?.closest?.("[data-pln-popover]")) return;
      const { dx, dy } = wheelPixels(e, el.clientWidth);
      const consumed = pager.wheel(
        { dx, dy, time: e.timeStamp },
        {
          zoomed: l.zoomed,
          rtl: l.rtl,
          pan: (x, y) => l.zoom.panBy(x, y),
          turn: (forward) => (forward ? ctl.nextReaderPage() : ctl.prevReaderPage()),
        },
      );
      if (consumed) e.preventDefault();
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => el.removeEventListener("wheel", onWheel);
  }, [ctl]);

  // Page lists: the whole volume when it is known, else the chapter.
  const vol = useMemo(() => volumePages(r, chapters, volumes), [r, chapters, volumes]);
  const chapterList = useStableList(r ? chapterSrcs(r.src, r.total_pages) : []);
  const bookPages = useStableList(vol?.pages ?? chapterList);
  const webtoonPages = strip ? chapterList : EMPTY;
  const bookSeek =
    vol && r
      ? { page: (vol.offsets.get(r.chapter_index) ?? 0) + r.page_index, nonce: s.webtoonSeek.nonce }
      : s.webtoonSeek;
  const volPos = vol && !strip ? vol : null;

  // The book's pages in view, for the layers drawn over them.
  const [bookVisible, setBookVisible] = useState<number[]>([]);
  const onBookVisible = useCallback(
    (indices: number[]) => setBookVisible((was) => (was.join() === indices.join() ? was : indices)),
    [],
  );
  const bookInView = useMemo(
    () => (bookActive ? bookVisible.map((i) => bookPages[i]).filter(Boolean) : EMPTY),
    [bookActive, bookVisible, bookPages],
  );

  const onBookTurn = (i: number) => {
    if (vol) {
      const at = bookPosition(vol, i);
      ctl.reportBookPage(at.chapter, at.page);
    } else ctl.reportWebtoonPage(i);
  };

  // Labels.
  const title = series?.title ?? "";
  // The chapter on screen: the page's, else the one that failed to open (it stays named and chosen).
  const at = r ? r.chapter_index : s.readerErrorChapter;
  const chapterCount = r ? r.total_chapters : chapters.length;
  const wholeVolumes = !!series?.volumeArchives;
  const names = useMemo(() => chapterNames(chapters, wholeVolumes), [chapters, wholeVolumes]);
  const chapterOptions = useMemo(
    () => chapters.map((c) => ({ value: c.index, label: names.get(c.index) ?? c.label })),
    [chapters, names],
  );
  const chapterLabel =
    (at !== null ? names.get(at) : undefined) ?? r?.chapter_label ?? (series ? fallbackChapter(series) : "");
  const label = r ? pageLabel(r, next) : "";
  const volume = at !== null ? currentVolume(volumes, at) : volumes[0];
  const { prev: prevVol, next: nextVol } = neighbourVolumes(volumes, volume);
  const current = volPos ? volPos.current : r ? r.page_index + 1 : at !== null ? 0 : s.page;
  const total = volPos ? volPos.total : r ? r.total_pages : 0;

  const seek = (f: number) => {
    if (strip) {
      const el = stripRef.current;
      if (el) el.scrollTop = f * (el.scrollHeight - el.clientHeight);
    } else if (volPos) ctl.seekReaderVolumeFraction(f);
    else ctl.seekReaderFraction(f);
  };

  const colours = bgColours(s.readerBg);
  const style = {
    ...(colours.around ? { "--reader-bg": colours.around } : {}),
    ...(colours.page ? { "--reader-page-bg": colours.page } : {}),
  } as CSSProperties;

  const onPointerMove = (e: { clientX: number }) => {
    const b = rootRef.current?.getBoundingClientRect();
    if (!b || b.width === 0) return;
    const f = (e.clientX - b.left) / b.width;
    const near = f < EDGE_SHARE || f > 1 - EDGE_SHARE;
    if (near !== edge) setEdge(near);
  };

  const setPinned = (on: boolean) => {
    setPinnedState(on);
    writePinBars(on);
  };

  return {
    refs: { rootRef, zoomBox, stripRef },
    frame: { pinned, showBars: barsOpen || pinned, edge, style, onPointerMove },
    pops: { pop, setPop, pinned, setPinned, pct, onZoomPercent, bookActive, chooseLayout, setBook, strip },
    labels: {
      title,
      chapterLabel,
      alt: `${title} — ${chapterLabel} — ${label}`,
      volume,
      prevVol,
      nextVol,
      chapterIndex: at,
      canPrevChapter: at !== null && at > 0,
      canNextChapter: at !== null && at + 1 < chapterCount,
      prevChapterLabel: at !== null ? neighbourLabel(names.get(at - 1)) : undefined,
      nextChapterLabel: at !== null ? neighbourLabel(names.get(at + 1)) : undefined,
      chapterOptions,
    },
    scrub: {
      volPos,
      current,
      total,
      fraction: volPos ? volPos.current / volPos.total : r ? (r.page_index + 1) / Math.max(1, r.total_pages) : 0,
      ticks: volPos
        ? volPos.chapters.slice(1).map((c) => ({
            at: (volPos.offsets.get(c.index) ?? 0) / volPos.total,
            label: c.label || `Chapter ${c.index + 1}`,
          }))
        : [],
      seek,
    },
    area: {
      strip,
      bookActive,
      pct,
      zoom,
      clicks,
      imageSrc,
      imageSrc2,
      webtoonPages,
      bookPages,
      bookSeek,
      onBookTurn,
      onBookVisible,
      bookInView,
    },
  };
}

export type ReaderViewState = ReturnType<typeof useReaderView>;
