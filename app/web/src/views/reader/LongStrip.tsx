// The long strip: one image per page of the chapter in a vertical column, loaded lazily past the seek page,
// reporting the page in view as the reader scrolls.
import { useEffect, useRef, useState, type RefObject } from "react";
import { imageSrc as pageImage } from "../../api/pages";
import type { Seek } from "../../reader/types";

export const SEEK_TRIES = 12;
export const SEEK_RETRY_MS = 100;
/** The page in view is the last one whose top is above this share of the visible height. */
export const TRACK_AT = 0.3;

export interface LongStripProps {
  stripRef: RefObject<HTMLDivElement | null>;
  pages: string[];
  seek: Seek;
  widthPx: number;
  loading: boolean;
  error: string;
  alt: (i: number) => string;
  onPage: (page: number) => void;
  onZoomStep: (up: boolean) => void;
  clicks: { onClick(e: { detail: number }): void; onDoubleClick(e: { clientX: number; clientY: number }): void };
}

/** The page whose top is the last at or above `line` (tops in page order). */
export function pageAtLine(tops: number[], line: number): number {
  let found = 0;
  for (let i = 0; i < tops.length; i++) {
    if (tops[i] <= line) found = i;
    else break;
  }
  return found;
}

export function LongStrip(p: LongStripProps) {
  const [loaded, setLoaded] = useState<Set<number>>(() => new Set());
  const seeking = useRef(false);
  const onPage = useRef(p.onPage);
  onPage.current = p.onPage;
  const zoomStep = useRef(p.onZoomStep);
  zoomStep.current = p.onZoomStep;

  useEffect(() => setLoaded(new Set()), [p.pages]);

  // Seek: put the seek page's top at the top, again every 100 ms while earlier images load, until the
  // reader touches the strip.
  useEffect(() => {
    const el = p.stripRef.current;
    if (!el || p.seek.nonce === 0) return;
    const page = p.seek.page;
    let tries = 0;
    let timer: ReturnType<typeof setTimeout> | null = null;
    const stop = () => {
      seeking.current = false;
      if (timer) clearTimeout(timer);
      timer = null;
    };
    const attempt = () => {
      const img = el.querySelector<HTMLElement>(`[data-page="${page}"]`);
      el.scrollTop = page === 0 || !img ? 0 : img.offsetTop;
      tries++;
      if (page > 0 && tries < SEEK_TRIES) timer = setTimeout(attempt, SEEK_RETRY_MS);
      else stop();
    };
    seeking.current = true;
    attempt();
    const opts = { passive: true } as const;
    el.addEventListener("wheel", stop, opts);
    el.addEventListener("pointerdown", stop, opts);
    el.addEventListener("touchstart", stop, opts);
    return () => {
      stop();
      el.removeEventListener("wheel", stop);
      el.removeEventListener("pointerdown", stop);
      el.removeEventListener("touchstart", stop);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- a seek acts once per request (or when the strip grows); its page is read when it arrives
  }, [p.seek.nonce, p.pages.length]);

  // Tracking, at most once per frame; a seek in progress reports nothing (its pages are not being read).
  useEffect(() => {
    const el = p.stripRef.current;
    if (!el) return;
    let frame = 0;
    const onScroll = () => {
      if (frame || seeking.current) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        if (seeking.current) return;
        const imgs = el.querySelectorAll<HTMLElement>("[data-page]");
        const tops = Array.from(imgs, (i) => i.offsetTop);
        if (tops.length) onPage.current(pageAtLine(tops, el.scrollTop + TRACK_AT * el.clientHeight));
      });
    };
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      zoomStep.current(e.deltaY < 0);
    };
    el.addEventListener("scroll", onScroll, { passive: true });
    el.addEventListener("wheel", onWheel, { passive: false });
    return () => {
      cancelAnimationFrame(frame);
      el.removeEventListener("scroll", onScroll);
      el.removeEventListener("wheel", onWheel);
    };
  }, [p.stripRef]);

  return (
    <div
      ref={p.stripRef}
      className="pln-strip-scroll"
      onClick={p.clicks.onClick}
      onDoubleClick={p.clicks.onDoubleClick}
    >
      <div className="pln-strip" style={{ width: `min(98vw, ${p.widthPx}px)` }}>
        {p.pages.length === 0 ? (
          <div className="pln-strip-empty">{p.loading ? "Loading…" : "No pages"}</div>
        ) : (
          p.pages.map((src, i) => (
            <img
              key={src}
              data-page={i}
              className="pln-strip-img"
              src={pageImage(src)}
              alt={p.alt(i)}
              loading={i <= p.seek.page ? "eager" : "lazy"}
              draggable={false}
              style={loaded.has(i) ? undefined : { minHeight: "60vh" }}
              onLoad={() => setLoaded((s) => (s.has(i) ? s : new Set(s).add(i)))}
            />
          ))
        )}
      </div>
      {p.error && (
        <div className="pln-page-veil" role="alert">
          {p.error}
        </div>
      )}
    </div>
  );
}
