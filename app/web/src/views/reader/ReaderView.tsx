// The reader view: the page display framed by the top and bottom bars, the page buttons, the counter and
// the pop-overs. It draws the controller's state and hands choices back to it.
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { DropdownSelect } from "../../controls/DropdownSelect";
import {
  bookPosition,
  currentVolume,
  fallbackChapter,
  neighbourLabel,
  neighbourVolumes,
  pad2,
  pageLabel,
  pageTag,
  volumeLabel,
  volumePages,
} from "../../reader/labels";
import { bgColours, readBookAnim, readPinBars, writeBookAnim, writePinBars } from "../../reader/prefs";
import { SwipePager, wheelPixels } from "../../reader/swipePager";
import type { ReaderMode } from "../../reader/types";
import { chapterSrcs } from "../../reader/url";
import { useReader } from "../../reader/useReaderController";
import { BookView } from "./BookView";
import { LongStrip } from "./LongStrip";
import { PageBox } from "./PageBox";
import { SecondsPicker, SettingsPanel, ShortcutList, Popover } from "./Panels";
import { Scrubber } from "./Scrubber";
import { useClickOrDouble, useZoom } from "./useZoom";
import "./reader.css";

export const BARS_CLOSE_MS = 3500;
const EDGE_SHARE = 0.12;

type Pop = "settings" | "shortcuts" | "autoturn" | null;

/** The same list as long as its entries are the same, so the book and the strip are not rebuilt. */
function useStableList(list: string[]): string[] {
  const key = list.join("\n");
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the joined entries stand for the list
  return useMemo(() => list, [key]);
}

export default function ReaderView() {
  const { ctl, state: s, series, volumes, notify } = useReader();
  const r = s.reader;
  const mode = s.readerMode;
  const strip = mode === "webtoon";
  const next = mode === "double" ? s.readerNext : null;
  const chapters = s.readerChapters;

  const [barsOpen, setBarsOpen] = useState(false);
  const [pinned, setPinned] = useState(readPinBars);
  const [pop, setPop] = useState<Pop>(null);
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
    // Only when the view opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only when the view opens
  }, []);

  const setBook = useCallback(
    (on: boolean) => {
      if (on === bookOn) return;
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
      const t = e.target as HTMLElement | null;
      if (t && (t.tagName === "INPUT" || t.tagName === "SELECT" || t.tagName === "TEXTAREA")) return;
      e.preventDefault();
      setPop((p) => (p === "shortcuts" ? null : "shortcuts"));
      setBarsOpen(true);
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
  }, [ctl]);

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

  const onBookTurn = (i: number) => {
    if (vol) {
      const at = bookPosition(vol, i);
      ctl.reportBookPage(at.chapter, at.page);
    } else ctl.reportWebtoonPage(i);
  };

  // Labels.
  const title = series?.title ?? "";
  const chapterLabel = r?.chapter_label ?? (series ? fallbackChapter(series) : "");
  const label = r ? pageLabel(r, next) : "";
  const alt = `${title} — ${chapterLabel} — ${label}`;
  const volume = r ? currentVolume(volumes, r.chapter_index) : volumes[0];
  const { prev: prevVol, next: nextVol } = neighbourVolumes(volumes, volume);
  const canPrevChapter = !!r && r.chapter_index > 0;
  const canNextChapter = !!r && r.chapter_index + 1 < r.total_chapters;
  const prevChapterLabel = r ? neighbourLabel(chapters[r.chapter_index - 1]?.label) : undefined;
  const nextChapterLabel = r ? neighbourLabel(chapters[r.chapter_index + 1]?.label) : undefined;
  const current = volPos ? volPos.current : r ? r.page_index + 1 : s.page;
  const total = volPos ? volPos.total : r ? r.total_pages : 0;
  const fraction = volPos ? volPos.current / volPos.total : r ? (r.page_index + 1) / Math.max(1, r.total_pages) : 0;
  const ticks = volPos
    ? volPos.chapters.slice(1).map((c) => ({
        at: (volPos.offsets.get(c.index) ?? 0) / volPos.total,
        label: c.label || `Chapter ${c.index + 1}`,
      }))
    : [];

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

  const secs = s.autoTurnSecs;
  const showBars = barsOpen || pinned;

  return (
    <div
      ref={rootRef}
      className={`pln-reader${pinned ? " pln-pinned" : ""}${showBars ? " pln-bars-open" : ""}${s.readerFullscreen ? " pln-fullscreen" : ""}${edge ? " pln-near-edge" : ""}`}
      style={style}
      onPointerMove={(e) => {
        const b = rootRef.current?.getBoundingClientRect();
        if (!b || b.width === 0) return;
        const f = (e.clientX - b.left) / b.width;
        const near = f < EDGE_SHARE || f > 1 - EDGE_SHARE;
        if (near !== edge) setEdge(near);
      }}
    >
      <div className="pln-bar-zone pln-bar-zone-top">
        <header className="pln-reader-bar pln-reader-top">
          <button type="button" className="pln-btn pln-btn-ghost" aria-label="Back to series" onClick={ctl.leaveReader}>
            ← Back
          </button>
          <div className="pln-reader-titles">
            <span className="pln-reader-series">{title}</span>
            <span className="pln-reader-chapter">{chapterLabel}</span>
          </div>
          <DropdownSelect
            size="sm"
            ariaLabel="Chapter"
            placeholder="Chapter"
            value={r?.chapter_index ?? null}
            options={chapters.map((c) => ({ value: c.index, label: c.label }))}
            onChange={(v) => ctl.chooseReaderChapter(Number(v))}
            maxWidth={260}
          />
          {volumes.length > 0 && (
            <DropdownSelect
              size="sm"
              ariaLabel="Volume"
              placeholder="Volume"
              value={volume?.n ?? null}
              options={volumes.map((v) => ({ value: v.n, label: volumeLabel(v.n) }))}
              onChange={(v) => ctl.chooseReaderVolume(v)}
            />
          )}
          <div className="pln-split-btn">
            <button
              type="button"
              className={`pln-btn${s.autoTurn ? " pln-btn-accent" : ""}`}
              aria-label={s.autoTurn ? "Stop auto-turn" : "Start auto-turn"}
              title={
                s.autoTurn ? `Auto-turning every ${secs}s — click to stop (P)` : `Auto-turn pages every ${secs}s (P)`
              }
              onClick={() => ctl.setAutoTurn((o) => !o)}
            >
              ▶ {secs}s
            </button>
            <button
              type="button"
              className="pln-btn"
              data-pln-opens=""
              aria-label="Choose auto-turn time"
              title="Choose the time per page"
              onClick={() => setPop((p) => (p === "autoturn" ? null : "autoturn"))}
            >
              ▾
            </button>
          </div>
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            data-pln-opens=""
            aria-label="Keyboard shortcuts"
            title="Keyboard shortcuts (?)"
            onClick={() => setPop((p) => (p === "shortcuts" ? null : "shortcuts"))}
          >
            ⌨
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            data-pln-opens=""
            aria-label="Reader settings"
            title="Reader settings"
            onClick={() => setPop((p) => (p === "settings" ? null : "settings"))}
          >
            ⚙
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            title="Fullscreen"
            aria-label="Toggle fullscreen"
            onClick={ctl.setFullscreenReader}
          >
            ⤢
          </button>
        </header>
      </div>

      <div className="pln-reader-area">
        {strip ? (
          <LongStrip
            stripRef={stripRef}
            pages={webtoonPages}
            seek={s.webtoonSeek}
            widthPx={900 * (pct / 100) * s.readerZoom}
            loading={s.readerLoading}
            error={s.readerError}
            alt={(i) => `${title} — ${chapterLabel} — Page ${i + 1} / ${r?.total_pages ?? 0}`}
            onPage={ctl.reportWebtoonPage}
            onZoomStep={(up) =>
              ctl.setReaderZoom((z) => Math.min(3, Math.max(0.5, Math.round((z + (up ? 0.25 : -0.25)) * 100) / 100)))
            }
            clicks={clicks}
          />
        ) : bookActive && r ? (
          <div ref={zoomBox} className="pln-book-wrap">
            <BookView
              pages={bookPages}
              seek={bookSeek}
              direction={s.readerDirection}
              alt={alt}
              zoom={zoom}
              clicks={clicks}
              setNav={(nav) => (ctl.bookNav = nav)}
              onTurn={onBookTurn}
              onVisible={() => {}}
              onNextChapter={ctl.nextReaderChapter}
              onPrevChapter={ctl.prevReaderChapter}
              canNextChapter={canNextChapter}
              canPrevChapter={canPrevChapter}
            />
          </div>
        ) : (
          <PageBox
            boxRef={zoomBox}
            imageSrc={imageSrc}
            imageSrc2={imageSrc2}
            direction={s.readerDirection}
            fit={s.readerFit}
            loading={s.readerLoading}
            error={s.readerError}
            alt={alt}
            position={r ? [r.chapter_index, r.page_index] : null}
            placeholder={s.readerLoading ? "Loading" : pageTag(r ? r.page_index : s.page - 1)}
            zoom={zoom}
            clicks={clicks}
          />
        )}
        {!strip && (
          <>
            <button
              type="button"
              className="pln-turn-btn pln-turn-prev"
              title="Previous page"
              aria-label="Previous page"
              onClick={ctl.prevReaderPage}
            >
              ‹
            </button>
            <button
              type="button"
              className="pln-turn-btn pln-turn-next"
              title="Next page"
              aria-label="Next page"
              onClick={ctl.nextReaderPage}
            >
              ›
            </button>
          </>
        )}
        {total > 0 && (
          <div className="pln-page-counter" aria-hidden="true">
            {current} / {total}
          </div>
        )}
        {s.autoTurn && (
          <div
            key={`${r?.chapter_index}-${r?.page_index}-${s.autoTurnTick}`}
            className="pln-autoturn-line"
            style={{ animationDuration: `${secs}s` }}
          />
        )}
      </div>

      <div className="pln-bar-zone pln-bar-zone-bottom">
        <footer className="pln-reader-bar pln-reader-bottom">
          {volumes.length > 0 && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              disabled={prevVol === undefined}
              title={prevVol === undefined ? "No previous volume" : `Previous volume — ${volumeLabel(prevVol)}`}
              onClick={() => prevVol !== undefined && ctl.chooseReaderVolume(prevVol)}
            >
              ⟪ {prevVol === undefined ? "Vol" : volumeLabel(prevVol)}
            </button>
          )}
          <button
            type="button"
            className="pln-btn pln-btn-ghost pln-neighbour"
            disabled={!canPrevChapter}
            title={
              canPrevChapter && prevChapterLabel ? `Previous chapter — ${prevChapterLabel}` : "No previous chapter"
            }
            onClick={ctl.prevReaderChapter}
          >
            ‹ {(canPrevChapter && prevChapterLabel) || "Ch"}
          </button>
          <span className="pln-scrub-num">{volPos ? current : pad2(current)}</span>
          <Scrubber
            label={volPos ? "Seek page in volume" : "Seek page"}
            value={current}
            total={total}
            fraction={fraction}
            ticks={ticks}
            onSeek={seek}
          />
          <span className="pln-scrub-num">{volPos ? total : pad2(total)}</span>
          <button
            type="button"
            className="pln-btn pln-btn-ghost pln-neighbour"
            disabled={!canNextChapter}
            title={canNextChapter && nextChapterLabel ? `Next chapter — ${nextChapterLabel}` : "No next chapter"}
            onClick={ctl.nextReaderChapter}
          >
            {(canNextChapter && nextChapterLabel) || "Ch"} ›
          </button>
          {volumes.length > 0 && (
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              disabled={nextVol === undefined}
              title={nextVol === undefined ? "No next volume" : `Next volume — ${volumeLabel(nextVol)}`}
              onClick={() => nextVol !== undefined && ctl.chooseReaderVolume(nextVol)}
            >
              {nextVol === undefined ? "Vol" : volumeLabel(nextVol)} ⟫
            </button>
          )}
        </footer>
      </div>

      {pop === "settings" && (
        <SettingsPanel
          state={s}
          book={bookActive}
          zoomPercent={pct}
          pinned={pinned}
          onLayout={chooseLayout}
          onDirection={ctl.setReadingDirection}
          onFit={ctl.setReaderFit}
          onZoomPercent={onZoomPercent}
          onBg={ctl.setReaderBg}
          onSpreadsSolo={ctl.toggleSpreadsSolo}
          onBook={setBook}
          onAutoTurn={(on) => ctl.setAutoTurn(on)}
          onAutoTurnSecs={ctl.setAutoTurnSecs}
          onPin={(on) => {
            setPinned(on);
            writePinBars(on);
          }}
          onClose={() => setPop(null)}
        />
      )}
      {pop === "shortcuts" && <ShortcutList strip={strip} onClose={() => setPop(null)} />}
      {pop === "autoturn" && (
        <Popover className="pln-reader-autoturn" label="Auto-turn · time per page" onClose={() => setPop(null)}>
          <h3>Auto-turn · time per page</h3>
          <SecondsPicker secs={secs} onPick={ctl.setAutoTurnSecs} />
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            onClick={() => {
              ctl.setAutoTurn((o) => !o);
              setPop(null);
            }}
          >
            {s.autoTurn ? "Stop auto-turn" : `Start · every ${secs}s`}
          </button>
        </Popover>
      )}
    </div>
  );
}

const EMPTY: string[] = [];
