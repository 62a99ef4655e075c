// The reader's page area: the long strip, the book or the page box, the page buttons, the counter, the
// auto-turn line, and the features' layers over the pages.
import type { ReactNode } from "react";
import { NO_OVERLAYS } from "../../reader/overlays";
import { pageTag } from "../../reader/labels";
import type { ReaderHandle } from "../../reader/useReaderController";
import type { ReaderViewState } from "../../reader/useReaderView";
import { BookView } from "./BookView";
import { LongStrip } from "./LongStrip";
import { PageBox } from "./PageBox";

interface Props {
  handle: ReaderHandle;
  view: ReaderViewState;
  /** A layer over each page image of the page box. */
  over?: (src: string) => ReactNode;
  /** What the next-page button says it does (a room may make it mean "ready"). */
  nextTitle?: string;
  /** A card over the whole page area. */
  card?: ReactNode;
}

export function PageArea({ handle, view, over, nextTitle = "Next page", card }: Props) {
  const { ctl, state: s, series } = handle;
  const { refs, labels, scrub, area } = view;
  const { strip, zoom, clicks } = area;
  const r = s.reader;
  const position = r ? { chapter: r.chapter_index, page: r.page_index } : null;
  return (
    <div className="pln-reader-area">
      {strip ? (
        <LongStrip
          stripRef={refs.stripRef}
          pages={area.webtoonPages}
          seek={s.webtoonSeek}
          widthPx={900 * (area.pct / 100) * s.readerZoom}
          loading={s.readerLoading}
          error={s.readerError}
          alt={(i) => `${labels.title} — ${labels.chapterLabel} — Page ${i + 1} / ${r?.total_pages ?? 0}`}
          onPage={ctl.reportWebtoonPage}
          onZoomStep={(up) =>
            ctl.setReaderZoom((z) => Math.min(3, Math.max(0.5, Math.round((z + (up ? 0.25 : -0.25)) * 100) / 100)))
          }
          clicks={clicks}
        />
      ) : area.bookActive && r ? (
        <div ref={refs.zoomBox} className="pln-book-wrap">
          <BookView
            pages={area.bookPages}
            seek={area.bookSeek}
            direction={s.readerDirection}
            alt={labels.alt}
            zoom={zoom}
            clicks={clicks}
            setNav={(nav) => (ctl.bookNav = nav)}
            onTurn={area.onBookTurn}
            onVisible={area.onBookVisible}
            over={over}
            onNextChapter={ctl.nextReaderChapter}
            onPrevChapter={ctl.prevReaderChapter}
            canNextChapter={labels.canNextChapter}
            canPrevChapter={labels.canPrevChapter}
          />
        </div>
      ) : (
        <PageBox
          boxRef={refs.zoomBox}
          imageSrc={area.imageSrc}
          imageSrc2={area.imageSrc2}
          direction={s.readerDirection}
          fit={s.readerFit}
          loading={s.readerLoading}
          error={s.readerError}
          alt={labels.alt}
          position={r ? [r.chapter_index, r.page_index] : null}
          placeholder={s.readerLoading ? "Loading" : pageTag(r ? r.page_index : s.page - 1)}
          zoom={zoom}
          clicks={clicks}
          over={over}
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
            title={nextTitle}
            aria-label={nextTitle}
            onClick={ctl.nextReaderPage}
          >
            ›
          </button>
        </>
      )}
      {scrub.total > 0 && (
        <div className="pln-page-counter" aria-hidden="true">
          {scrub.current} / {scrub.total}
        </div>
      )}
      {s.autoTurn && (
        <div
          key={`${r?.chapter_index}-${r?.page_index}-${s.autoTurnTick}`}
          className="pln-autoturn-line"
          style={{ animationDuration: `${s.autoTurnSecs}s` }}
        />
      )}
      {(handle.overlays ?? NO_OVERLAYS).map(({ id, Layer }) => (
        <Layer key={id} ctl={ctl} state={s} series={series} position={position} barsShown={view.frame.showBars} />
      ))}
      {card}
    </div>
  );
}
