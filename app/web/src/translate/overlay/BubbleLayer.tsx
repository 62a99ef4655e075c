// The translated bubbles of one page, drawn over its image: the layer follows the image it is placed after
// (its size and place inside the zoom layer), so zoom and pan move both together.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { loadSyllables, type SyllableSplit } from "./syllables";
import { canvasMeasure } from "./canvasMeasure";
import { layoutPage, type BubbleLayout, type TypesetBubble } from "./typeset";
import "./overlay.css";

interface Place {
  left: number;
  top: number;
  width: number;
  height: number;
}

const samePlace = (a: Place | null, b: Place) =>
  !!a && a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;

/** Where `object-position` puts the picture along one axis: 0 at the start, 1 at the end. */
function share(token: string | undefined): number {
  if (!token) return 0.5;
  if (token === "left" || token === "top") return 0;
  if (token === "right" || token === "bottom") return 1;
  const pct = /^(-?\d+(?:\.\d+)?)%$/.exec(token);
  return pct ? Number(pct[1]) / 100 : 0.5;
}

/** The picture inside its element: an element wider or taller than its picture letterboxes it
 *  (object-fit: contain) where object-position says. */
export function pictureIn(box: Place, natural: { width: number; height: number }, position = ""): Place {
  if (!(natural.width > 0 && natural.height > 0) || !(box.width > 0 && box.height > 0))
    return { ...box, left: 0, top: 0 };
  const scale = Math.min(box.width / natural.width, box.height / natural.height);
  const width = natural.width * scale;
  const height = natural.height * scale;
  const [px, py] = position.trim().split(/\s+/);
  return { left: (box.width - width) * share(px), top: (box.height - height) * share(py), width, height };
}

/** The page image before the layer (the nearest earlier image sibling, so layers may follow each other): its
 *  element's box in the parent and its picture inside that box. */
export function usePlaceOfPrevious() {
  const ref = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<Place | null>(null);
  const [picture, setPicture] = useState<Place | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    let img = el?.previousElementSibling ?? null;
    while (img && !(img instanceof HTMLImageElement)) img = img.previousElementSibling;
    if (!el || !(img instanceof HTMLImageElement)) return;
    const read = () => {
      const now = { left: img.offsetLeft, top: img.offsetTop, width: img.offsetWidth, height: img.offsetHeight };
      setBox((was) => (samePlace(was, now) ? was : now));
      const position = typeof getComputedStyle === "function" ? getComputedStyle(img).objectPosition : "";
      const pic = pictureIn(now, { width: img.naturalWidth, height: img.naturalHeight }, position);
      setPicture((was) => (samePlace(was, pic) ? was : pic));
    };
    read();
    img.addEventListener("load", read);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(read) : null;
    observer?.observe(img);
    return () => {
      img.removeEventListener("load", read);
      observer?.disconnect();
    };
  }, []);
  return { ref, box, picture };
}

function useSyllables(lang: string): SyllableSplit | null {
  const [split, setSplit] = useState<{ lang: string; split: SyllableSplit | null } | null>(null);
  useEffect(() => {
    let current = true;
    void loadSyllables(lang).then((s) => current && setSplit({ lang, split: s }));
    return () => {
      current = false;
    };
  }, [lang]);
  return split?.lang === lang ? split.split : null;
}

const px = (n: number) => `${n}px`;
const rectStyle = (r: [number, number, number, number]): CSSProperties => ({
  left: px(r[0]),
  top: px(r[1]),
  width: px(r[2]),
  height: px(r[3]),
});

function Bubble({ l }: { l: BubbleLayout }) {
  const text: CSSProperties = {
    fontFamily: l.family,
    fontSize: px(l.size),
    fontWeight: l.weight,
    color: l.colour,
    lineHeight: l.lineHeight,
    letterSpacing: l.letterSpacing ? `${l.letterSpacing}em` : undefined,
    transform: l.skew ? `skewX(${l.skew}deg)` : undefined,
  };
  return (
    <>
      {l.fill && (
        <div
          className="pln-tr-fill"
          style={{
            ...rectStyle(l.fill.rect),
            background: l.fill.colour,
            maskImage: `url("${l.fill.mask}")`,
            WebkitMaskImage: `url("${l.fill.mask}")`,
          }}
        />
      )}
      {l.lines.map((line, i) => (
        <div key={i} className="pln-tr-line" style={{ ...rectStyle(line.rect), ...text }} title={l.title}>
          {line.text}
        </div>
      ))}
      {l.box && (
        <div
          className={`pln-tr-box${l.label ? " pln-tr-label" : ""}${l.dark ? " pln-tr-dark" : ""}`}
          style={{ ...rectStyle(l.box), ...text, background: l.label ? l.background : undefined }}
          title={l.title}
        >
          {l.text}
        </div>
      )}
    </>
  );
}

export function BubbleLayer({ bubbles, lang }: { bubbles: readonly TypesetBubble[]; lang: string }) {
  const { ref, box, picture } = usePlaceOfPrevious();
  const split = useSyllables(lang);
  const layouts = useMemo(
    () =>
      picture && picture.width > 0 && picture.height > 0
        ? layoutPage(bubbles, { measure: canvasMeasure, stage: picture, lang, split })
        : [],
    [bubbles, picture, lang, split],
  );
  return (
    <div ref={ref} className="pln-tr-layer" data-testid="translation-layer" style={box ? placeStyle(box) : undefined}>
      {picture && (
        <div className="pln-tr-stage" style={placeStyle(picture)}>
          {layouts.map(({ bubble, layout }) => (
            <Bubble key={bubble} l={layout} />
          ))}
        </div>
      )}
    </div>
  );
}

const placeStyle = (p: Place) => rectStyle([p.left, p.top, p.width, p.height]);
