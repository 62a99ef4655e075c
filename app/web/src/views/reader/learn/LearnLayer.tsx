// The bubbles Learn found on one page, as buttons laid over its picture (each grown by 4 px), with a star for
// the saved words they hold. The layer follows the image it is placed after, through zoom and resizes.
import { useMemo } from "react";
import type { OcrBox } from "../../../api/learn";
import { usePlaceOfPrevious, type Place } from "../../../reader/imagePlace";
import { savedWordsIn, type SavedIndex } from "../../../learn/words";
import "../../../learn/learn.css";

interface Props {
  bubbles: readonly OcrBox[];
  /** "picked": frames stay clear until hovered or picked. */
  quiet: boolean;
  picked: OcrBox | null;
  /** The saved words to mark, when marking is on. */
  saved: SavedIndex | null;
  onPick: (box: OcrBox) => void;
}

const GROW = 4;
const px = (n: number) => `${n}px`;
const placeStyle = (p: Place) => ({ left: px(p.left), top: px(p.top), width: px(p.width), height: px(p.height) });

export function LearnLayer({ bubbles, quiet, picked, saved, onPick }: Props) {
  const { ref, box, picture } = usePlaceOfPrevious();
  const marks = useMemo(() => bubbles.map((b) => (saved ? savedWordsIn(b.text, saved) : [])), [bubbles, saved]);
  return (
    <div ref={ref} className="pln-learn-layer" style={box ? placeStyle(box) : undefined}>
      {picture &&
        bubbles.map((b, i) => {
          const words = marks[i];
          const isOn = picked === b;
          const place = {
            left: picture.left + b.x * picture.width - GROW,
            top: picture.top + b.y * picture.height - GROW,
            width: b.w * picture.width + 2 * GROW,
            height: b.h * picture.height + 2 * GROW,
          };
          if (![place.left, place.top, place.width, place.height].every(Number.isFinite) || place.width <= 0)
            return null;
          return (
            <button
              key={i}
              type="button"
              className={`reader-learn-bubble${quiet ? " is-quiet" : ""}${isOn ? " is-on" : ""}`}
              style={placeStyle(place)}
              aria-label={`Learn: ${b.text}${words.length ? ` — saved: ${words.join(", ")}` : ""}`}
              title={words.length ? `Words you saved: ${words.join(", ")}` : "Look up this bubble's words"}
              onClick={(e) => {
                e.stopPropagation();
                onPick(b);
              }}
              onDoubleClick={(e) => e.stopPropagation()}
            >
              {words.length > 0 && (
                <span className="reader-learn-saved" aria-hidden="true">
                  {`★${words.length > 1 ? words.length : ""}`}
                </span>
              )}
            </button>
          );
        })}
    </div>
  );
}
