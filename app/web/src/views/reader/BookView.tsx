// Book mode: the pages as a flipping book, two side by side when there is room.
import { PageFlip } from "page-flip";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import type { BookNav, ReaderDirection, Seek } from "../../reader/types";
import { imageSrc as pageImage } from "../../api/pages";
import type { ZoomController } from "../../reader/useZoom";
import { driveFlip, withoutOwnLoop, type FlipFrames } from "../../reader/flipRender";

export interface BookViewProps {
  pages: string[];
  seek: Seek;
  direction: ReaderDirection;
  alt: string;
  zoom: ZoomController;
  clicks: { onClick(e: { detail: number }): void; onDoubleClick(e: { clientX: number; clientY: number }): void };
  setNav: (nav: BookNav | null) => void;
  onTurn: (index: number) => void;
  onVisible: (indices: number[]) => void;
  onNextChapter: () => void;
  onPrevChapter: () => void;
  canNextChapter: boolean;
  canPrevChapter: boolean;
  /** A layer drawn over the image of a page URL, inside the book's page. */
  over?: (src: string) => ReactNode;
}

/** The pages in view: in a spread the even index at or below the current one and the next one. */
export function visiblePages(current: number, count: number, spread: boolean): number[] {
  if (!spread) return [current];
  const left = current - (current % 2);
  return left + 1 < count ? [left, left + 1] : [left];
}

/** What a forward / backward flip does at the book's current index. */
export function flipAction(dir: "next" | "prev", index: number, count: number, spread: boolean): "flip" | "chapter" {
  if (dir === "next") return index >= count - (spread ? 2 : 1) ? "chapter" : "flip";
  // In a spread the first two pages lie open together: both count as the start.
  return index <= (spread ? 1 : 0) ? "chapter" : "flip";
}

export function BookView(p: BookViewProps) {
  const host = useRef<HTMLDivElement>(null);
  const book = useRef<PageFlip | null>(null);
  const frames = useRef<FlipFrames | null>(null);
  /** The page the reader is at; a flip that keeps it in view (the book settling on a spread) moves nothing. */
  const at = useRef(0);
  const props = useRef(p);
  props.current = p;
  const [pageEls, setPageEls] = useState<HTMLElement[]>([]);
  const [shown, setShown] = useState<number[]>([]);

  useEffect(() => {
    const el = host.current;
    if (!el || p.pages.length === 0) return;
    const block = document.createElement("div");
    block.className = "pln-book-block";
    el.appendChild(block);
    const pages = p.pages.map((src, i) => {
      const page = document.createElement("div");
      page.className = `pln-book-page ${i % 2 === 0 ? "pln-book-even" : "pln-book-odd"}`;
      const img = document.createElement("img");
      img.src = pageImage(src);
      img.alt = props.current.alt;
      img.draggable = false;
      page.appendChild(img);
      return page;
    });
    const start = Math.max(0, Math.min(p.seek.page, p.pages.length - 1));
    at.current = start;
    const flip = new PageFlip(block, {
      startPage: start,
      size: "stretch",
      // The book takes the reading area's height as well as its width (see .pln-book-block): sized from the
      // width alone, a spread of portrait pages grew taller than the area and was cut at top and bottom.
      autoSize: false,
      width: 483,
      height: 690,
      minWidth: 260,
      maxWidth: 1400,
      minHeight: 360,
      maxHeight: 2000,
      drawShadow: true,
      maxShadowOpacity: 0.5,
      flippingTime: 600,
      usePortrait: true,
      showCover: false,
      mobileScrollSupport: false,
      swipeDistance: 20,
      showPageCorners: false,
      disableFlipByClick: true,
    });
    withoutOwnLoop(() => flip.loadFromHTML(pages));
    const drawn = driveFlip(flip);
    const kick = drawn.kick;
    frames.current = drawn;
    book.current = flip;
    setPageEls(pages);
    const spread = () => flip.getOrientation() === "landscape";
    const report = () => {
      const visible = visiblePages(flip.getCurrentPageIndex(), flip.getPageCount(), spread());
      setShown(visible);
      props.current.onVisible(visible);
    };
    flip.on("flip", (e) => {
      report();
      const i = Number(e.data);
      if (visiblePages(i, flip.getPageCount(), spread()).includes(at.current)) return;
      at.current = i;
      props.current.onTurn(i);
    });
    flip.on("changeOrientation", report);
    // A fold under the pointer or a flip changes the state; the first layout comes with "init".
    for (const event of ["flip", "changeOrientation", "changeState", "init"] as const) flip.on(event, kick);
    kick();
    report();
    props.current.setNav({
      isBook: true,
      flipNext() {
        const q = props.current;
        if (flipAction("next", flip.getCurrentPageIndex(), flip.getPageCount(), spread()) === "chapter") {
          if (q.canNextChapter) q.onNextChapter();
          return;
        }
        try {
          flip.flipNext("top");
        } catch {
          flip.turnToPage(flip.getCurrentPageIndex() + (spread() ? 2 : 1));
        }
        kick();
      },
      flipPrev() {
        const q = props.current;
        if (flipAction("prev", flip.getCurrentPageIndex(), flip.getPageCount(), spread()) === "chapter") {
          if (q.canPrevChapter) q.onPrevChapter();
          return;
        }
        try {
          flip.flipPrev("top");
        } catch {
          flip.turnToPage(Math.max(0, flip.getCurrentPageIndex() - (spread() ? 2 : 1)));
        }
        kick();
      },
    });
    const resize =
      typeof ResizeObserver === "undefined"
        ? null
        : new ResizeObserver(() => {
            flip.update();
            kick();
          });
    resize?.observe(el);
    return () => {
      resize?.disconnect();
      drawn.stop();
      frames.current = null;
      props.current.setNav(null);
      book.current = null;
      setPageEls([]);
      flip.destroy();
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the book is rebuilt for new pages only; its callbacks read the latest props through a ref
  }, [p.pages]);

  // A new seek turns to its page without animation when the book is elsewhere.
  useEffect(() => {
    const flip = book.current;
    if (!flip) return;
    const target = Math.max(0, Math.min(p.seek.page, flip.getPageCount() - 1));
    at.current = target;
    if (
      visiblePages(flip.getCurrentPageIndex(), flip.getPageCount(), flip.getOrientation() === "landscape").includes(
        target,
      )
    )
      return;
    flip.turnToPage(target);
    frames.current?.kick();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a seek acts once per request; its page is read when it arrives
  }, [p.seek.nonce]);

  const { z, x, y } = p.zoom.zoom;
  return (
    <div
      className={`pln-book${p.direction === "rtl" ? " pln-book-rtl" : ""}`}
      onClick={p.clicks.onClick}
      onDoubleClick={p.clicks.onDoubleClick}
      onPointerDownCapture={(e) => {
        if (e.button !== 0 && z <= 1) e.stopPropagation();
      }}
      onMouseDownCapture={(e) => {
        if (e.button !== 0 && z <= 1) e.stopPropagation();
      }}
      onContextMenu={(e) => e.preventDefault()}
    >
      <div
        className="pln-zoom-layer"
        style={{ transform: `translate(${x}px, ${y}px) scale(${z})`, transition: p.zoom.dragging ? "none" : undefined }}
      >
        <div ref={host} className="pln-book-host" />
      </div>
      {shown.map((i) => {
        const el = pageEls[i];
        const src = p.pages[i];
        return el && src && p.over ? createPortal(p.over(src), el, src) : null;
      })}
      {z > 1 && <div className="pln-pan-layer" {...p.zoom.dragHandlers} />}
    </div>
  );
}
