// The translated bubbles of one page, drawn over its image: the layer follows the image it is placed after
// (its size and place inside the zoom layer), so zoom and pan move both together.
import { useEffect, useMemo, useState, type CSSProperties } from "react";
import { usePlaceOfPrevious, type Place } from "../../../reader/imagePlace";
import { loadSyllables, type SyllableSplit } from "../../../translate/overlay/syllables";
import { canvasMeasure } from "../../../translate/overlay/canvasMeasure";
import { layoutPage, type BubbleLayout, type TypesetBubble } from "../../../translate/overlay/typeset";
import "./overlay.css";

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
