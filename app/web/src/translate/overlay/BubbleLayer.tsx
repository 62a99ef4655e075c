// The translated bubbles of one page, drawn over its image: the layer follows the image it is placed after
// (its size and place inside the zoom layer), so zoom and pan move both together.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type CSSProperties } from "react";
import { loadSyllables, type SyllableSplit } from "./syllables";
import { layoutPage, type BubbleLayout, type Measure, type TypesetBubble } from "./typeset";
import "./overlay.css";

let canvas: CanvasRenderingContext2D | null | undefined;

/** Text measured on a shared canvas; zero sizes where there is none (the layouts then fall back). */
export const canvasMeasure: Measure = (font, text) => {
  if (canvas === undefined) {
    try {
      canvas = document.createElement("canvas").getContext("2d");
    } catch {
      canvas = null;
    }
  }
  if (!canvas) return { width: 0, ascent: 0, descent: 0 };
  canvas.font = font;
  const m = canvas.measureText(text);
  return {
    width: m.width,
    ascent: m.actualBoundingBoxAscent ?? 0,
    descent: m.actualBoundingBoxDescent ?? 0,
    fontAscent: m.fontBoundingBoxAscent,
    fontDescent: m.fontBoundingBoxDescent,
  };
};

interface Place {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The image right before `el`, in the offset coordinates of their common parent. */
function usePlaceOfPrevious() {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<Place | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    const img = el?.previousElementSibling as HTMLImageElement | null;
    if (!el || !img) return;
    const read = () =>
      setPlace((was) => {
        const now = { left: img.offsetLeft, top: img.offsetTop, width: img.offsetWidth, height: img.offsetHeight };
        return was && Object.entries(now).every(([k, v]) => was[k as keyof Place] === v) ? was : now;
      });
    read();
    img.addEventListener("load", read);
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(read) : null;
    observer?.observe(img);
    return () => {
      img.removeEventListener("load", read);
      observer?.disconnect();
    };
  }, []);
  return { ref, place };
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
  const { ref, place } = usePlaceOfPrevious();
  const split = useSyllables(lang);
  const layouts = useMemo(
    () =>
      place && place.width > 0 && place.height > 0
        ? layoutPage(bubbles, { measure: canvasMeasure, stage: place, lang, split })
        : [],
    [bubbles, place, lang, split],
  );
  return (
    <div
      ref={ref}
      className="pln-tr-layer"
      data-testid="translation-layer"
      style={
        place
          ? { left: px(place.left), top: px(place.top), width: px(place.width), height: px(place.height) }
          : undefined
      }
    >
      {layouts.map(({ bubble, layout }) => (
        <Bubble key={bubble} l={layout} />
      ))}
    </div>
  );
}
