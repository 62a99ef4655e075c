// One page or a two-page spread, fitted, zoomed and panned, sliding in on a page turn.
import { Fragment, useLayoutEffect, useRef, type ReactNode, type RefObject } from "react";
import { imageSrc as pageImage } from "../../api/pages";
import type { ReaderDirection, ReaderFit } from "../../reader/types";
import type { ZoomController } from "../../reader/useZoom";

export interface PageBoxProps {
  boxRef: RefObject<HTMLDivElement | null>;
  imageSrc: string;
  imageSrc2: string;
  direction: ReaderDirection;
  fit: ReaderFit;
  loading: boolean;
  error: string;
  alt: string;
  /** Chapter and page shown, for the turn movement. */
  position: [number, number] | null;
  placeholder: string;
  zoom: ZoomController;
  clicks: { onClick(e: { detail: number }): void; onDoubleClick(e: { clientX: number; clientY: number }): void };
  /** A layer drawn over the image of a page URL, placed right after it inside the zoom layer. */
  over?: (src: string) => ReactNode;
}

const SLIDE_PX = 26;

export function PageBox(p: PageBoxProps) {
  const layer = useRef<HTMLDivElement>(null);
  const last = useRef<[number, number] | null>(null);
  const spread = !!p.imageSrc2;
  const width = p.fit === "width" && !spread;

  // The page slides in from 26 px aside: from the right when moving on in "ltr" (or back in "rtl").
  useLayoutEffect(() => {
    const prev = last.current;
    const cur = p.position;
    last.current = cur;
    if (!prev || !cur || (prev[0] === cur[0] && prev[1] === cur[1])) return;
    const forward = cur[0] > prev[0] || (cur[0] === prev[0] && cur[1] > prev[1]);
    const fromRight = forward === (p.direction === "ltr");
    p.boxRef.current?.scrollTo?.({ top: 0 });
    layer.current?.animate?.(
      [
        { translate: `${fromRight ? SLIDE_PX : -SLIDE_PX}px 0`, opacity: 0.45 },
        { translate: "0 0", opacity: 1 },
      ],
      { duration: 260, easing: "cubic-bezier(.2,.7,.2,1)" },
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- slides only when the page position changes, by value
  }, [p.position?.[0], p.position?.[1]]);

  const { z, x, y } = p.zoom.zoom;
  const images = [p.imageSrc, p.imageSrc2].filter(Boolean);
  if (p.direction === "rtl") images.reverse();

  return (
    <div
      ref={p.boxRef}
      className={`pln-page-box${spread ? " pln-spread" : ""}${width ? " pln-fit-width" : " pln-fit-page"}`}
      onClick={p.clicks.onClick}
      onDoubleClick={p.clicks.onDoubleClick}
    >
      <div
        ref={layer}
        className="pln-zoom-layer"
        style={{
          transform: `translate(${x}px, ${y}px) scale(${z})`,
          transition: p.zoom.dragging ? "none" : undefined,
        }}
      >
        {p.imageSrc ? (
          images.map((src) => (
            <Fragment key={src}>
              <img className="pln-page-img" src={pageImage(src)} alt={p.alt} draggable={false} />
              {p.over?.(src)}
            </Fragment>
          ))
        ) : p.error ? null : (
          <div className="pln-page-placeholder">
            <span className="pln-page-glyph" aria-hidden="true">
              ▤
            </span>
            <span>{p.placeholder}</span>
          </div>
        )}
      </div>
      {z > 1 && <div className="pln-pan-layer" {...p.zoom.dragHandlers} />}
      {(p.loading || p.error) && (
        <div className="pln-page-veil" role={p.error ? "alert" : "status"}>
          {p.error || "Loading page…"}
        </div>
      )}
    </div>
  );
}
