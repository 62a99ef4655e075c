// Every volume cover of the series, one at a time: left and right arrows step, Escape closes the viewer
// (and only the viewer, not the panel under it).
import { useEffect, useState } from "react";
import { imageSrc } from "../../api/pages";
import type { Volume } from "../../discover/planModel";
import { volLabel } from "../../discover/seriesText";

interface Props {
  plan: Volume[];
  covers: Record<string, string>;
  start: number;
  onClose: () => void;
}

export function VolumeViewer({ plan, covers, start, onClose }: Props) {
  const [at, setAt] = useState(Math.max(0, start));
  const n = plan.length;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
      else if (e.key === "ArrowRight") setAt((i) => Math.min(n - 1, i + 1));
      else if (e.key === "ArrowLeft") setAt((i) => Math.max(0, i - 1));
      else return;
      e.preventDefault();
      e.stopPropagation();
    };
    // Ahead of the panel's own Escape.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [n, onClose]);
  const v = plan[at];
  if (!v) return null;
  const cover = covers[String(v.n)];
  return (
    <div className="pln-dviewer" role="dialog" aria-label={`Vol. ${volLabel(v.n)}`} onClick={onClose}>
      <div className="pln-dviewer-box" onClick={(e) => e.stopPropagation()}>
        <button
          type="button"
          className="pln-btn"
          aria-label="Previous volume"
          disabled={at === 0}
          onClick={() => setAt(at - 1)}
        >
          ‹
        </button>
        <figure>
          {cover ? <img src={imageSrc(cover)} alt="" /> : <div className="pln-dviewer-none">No cover</div>}
          <figcaption>
            VOL. {volLabel(v.n)} · {at + 1} of {n}
          </figcaption>
        </figure>
        <button
          type="button"
          className="pln-btn"
          aria-label="Next volume"
          disabled={at === n - 1}
          onClick={() => setAt(at + 1)}
        >
          ›
        </button>
      </div>
    </div>
  );
}
